/*
 * Turns a token buffer back into source text. Both public printers run one loop that appends each
 * token's spelling and picks the separator from the token before it. One takes a range and uses
 * spaces only; the other takes the whole buffer and breaks lines between top-level items.
 */
#include "testhost/printer.h"

#include <ostream>

namespace ds::testhost {

std::string_view delimiter_text(Delimiter delimiter, bool closing) {
  switch (delimiter) {
    case Delimiter::Parenthesis:
      return closing ? ")" : "(";
    case Delimiter::Brace:
      return closing ? "}" : "{";
    case Delimiter::Bracket:
      return closing ? "]" : "[";
    case Delimiter::None:
      break;
  }
  return closing ? "\u27E7" : "\u27E6";
}

std::string token_text(const TokenBuffer& tokens, TokenIndex index) {
  switch (tokens.kind(index)) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return std::string(tokens.text(index));
    case TokenKind::Punct:
      return std::string(1, tokens.punct(index));
    case TokenKind::Open:
      return std::string(delimiter_text(tokens.delimiter(index), false));
    case TokenKind::Close:
      return std::string(delimiter_text(tokens.delimiter(index), true));
  }
  return {};
}

namespace {

std::string print_tokens(const TokenBuffer& tokens, TokenRange range, bool item_per_line) {
  std::string out;
  bool glue_next = true;  // Nothing goes before the first token.
  bool item_ended = false;
  int depth = 0;
  for (TokenIndex i = range.begin; i < range.end; ++i) {
    // The separator waits for the next token, so the output never ends in one: a joint `=`, an
    // alone `>` and `x` print as `=> x`.
    if (!glue_next) out += item_ended ? '\n' : ' ';
    out += token_text(tokens, i);
    glue_next = tokens.is_punct(i) && tokens.spacing(i) == Spacing::Joint;
    TokenKind kind = tokens.kind(i);
    // Depth is updated before the test below, so the brace closing a top-level group already
    // counts as depth 0; in `{ a ; }` the `;` sits at depth 1 and breaks nothing.
    depth += kind == TokenKind::Open ? 1 : kind == TokenKind::Close ? -1 : 0;
    item_ended = item_per_line && depth == 0 &&
                 ((kind == TokenKind::Punct && tokens.punct(i) == ';') ||
                  (kind == TokenKind::Close && tokens.delimiter(i) == Delimiter::Brace));
  }
  return out;
}

}  // namespace

std::string print(const TokenBuffer& tokens, TokenRange range) {
  return print_tokens(tokens, range, false);
}

std::string print_items(const TokenBuffer& tokens) {
  return print_tokens(tokens, tokens.all(), true);
}

}  // namespace ds::testhost

namespace ds {

void PrintTo(TokenIndex index, std::ostream* out) {
  *out << "token " << index.index();
}

}  // namespace ds
