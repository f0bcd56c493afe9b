/*
 * Prints a token buffer as tab-separated text. list_tokens walks the buffer once from front to
 * back, keeping the nesting depth as it goes, and has one_line and describe turn a token's text
 * and location into fields of its line. Locations are looked up by token index, so they have to
 * run parallel to the tokens.
 */
#include "token_listing.h"

#include <string_view>

#include "testhost/printer.h"

namespace ds::tools {
namespace {

std::string_view kind_name(TokenKind kind) {
  switch (kind) {
    case TokenKind::Ident:
      return "ident";
    case TokenKind::Punct:
      return "punct";
    case TokenKind::Literal:
      return "literal";
    case TokenKind::Open:
      return "open";
    case TokenKind::Close:
      return "close";
  }
  return "?";
}

std::string_view delimiter_name(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis:
      return "parenthesis";
    case Delimiter::Brace:
      return "brace";
    case Delimiter::Bracket:
      return "bracket";
    case Delimiter::None:
      return "none";
  }
  return "?";
}

std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string describe(const Location& location, const std::vector<std::string>& files) {
  std::string position = testhost::to_string(location.position);
  switch (location.origin) {
    case Location::Origin::File:
      // Index 0 is shown without a name, and an index outside `files` falls back the same way,
      // which lets the default empty list work.
      if (location.file > 0 && location.file < files.size()) {
        return files[location.file] + ":" + position;
      }
      return position;
    case Location::Origin::Args:
      return "args:" + position;
    case Location::Origin::CallSite:
      break;
  }
  return "call-site";
}

std::string list_tokens(const LocatedTokens& located, const std::vector<std::string>& files) {
  const TokenBuffer& tokens = located.tokens;
  std::string out;
  unsigned depth = 0;
  for (TokenIndex i{0}; i < tokens.end(); ++i) {
    TokenKind kind = tokens.kind(i);
    // A closing token steps out before it is printed and an opening one steps in afterwards, so a
    // pair shows the same depth: `f(x)` gives 0, 0, 1, 0. The count is unsigned and relies on the
    // buffer's delimiters being balanced.
    if (kind == TokenKind::Close) --depth;
    std::string_view detail = "-";
    if (kind == TokenKind::Punct) {
      detail = tokens.spacing(i) == Spacing::Joint ? "joint" : "alone";
    } else if (kind == TokenKind::Open || kind == TokenKind::Close) {
      detail = delimiter_name(tokens.delimiter(i));
    }
    out += std::to_string(depth);
    out += '\t';
    out += kind_name(kind);
    out += '\t';
    out += one_line(testhost::token_text(tokens, i));
    out += '\t';
    out += detail;
    out += '\t';
    out += describe(located.locations[i.index()], files);
    out += '\n';
    if (kind == TokenKind::Open) ++depth;
  }
  return out;
}

}  // namespace ds::tools
