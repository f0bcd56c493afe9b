/*
 * Moves a cursor over a flat token buffer in which a delimited group is stepped over as one tree,
 * and turns mismatches into errors with a position. Lookups go through `next()`, and consuming
 * goes through `bump()`, which the `expect_` methods call only once their check has passed, so a
 * failed expectation leaves the cursor in place. Tokens left unread in a group are not returned as
 * a failure but recorded in the parser's state. Reserved words are recognised by a binary search
 * over a table built at compile time.
 */
#include "syntax/parser.h"

#include <cstdint>

namespace ds {

// The result is clamped to `end_`, so callers can compare it with `end_` alone, even when `i`
// started beyond it.
TokenIndex Parser::skip_invisible_from(TokenIndex i) const {
  while (i < end_ && tokens_->is_invisible_delimiter(i)) ++i;
  return i < end_ ? i : end_;
}

// Counts from the next visible token: `nth(0)` is `next()`. Running out of tokens stops the walk
// early instead of failing.
TokenIndex Parser::nth(unsigned n) const {
  TokenIndex i = next();
  for (unsigned k = 0; k < n && i < end_; ++k) i = after(i);
  return i;
}

// Extends the end over invisible closers whose openers lie at or after `begin`, so that the range
// from `begin` stays balanced. A closer whose partner comes before `begin` belongs to an enclosing
// group and stops the walk.
TokenIndex Parser::consumed_end(TokenIndex begin) const {
  TokenIndex end = pos_;
  while (end < end_ && tokens_->is_close(end) && tokens_->delimiter(end) == Delimiter::None &&
         tokens_->partner(end) >= begin) {
    ++end;
  }
  return end;
}

bool Parser::is_punct2(TokenIndex i, char a, char b) const {
  if (!is_punct(i, a) || tokens_->spacing(i) != Spacing::Joint) return false;
  // A joint punctuation is glued to the very next token, never through an
  // invisible group.
  return i + 1 < end_ && tokens_->is_punct(i + 1, b);
}

// A lifetime is two tokens, a joint quote and the identifier right behind it, which is why
// `expect_lifetime` bumps twice.
bool Parser::peek_lifetime() const {
  TokenIndex i = next();
  return is_punct(i, '\'') && tokens_->spacing(i) == Spacing::Joint && is_ident(i + 1);
}

Span Parser::span() const {
  TokenIndex i = next();
  if (i >= end_) return end_span_;
  return tokens_->is_open(i) ? tokens_->open_span(i) : tokens_->span(i);
}

// At the end of input there is no token to blame, so the message gains a prefix and points at
// `end_span_`: "unexpected end of input, expected `;`".
Error Parser::error(std::string_view message) const {
  if (at_end()) {
    String text = "unexpected end of input, ";
    text += message;
    return Error::at(end_span_, std::move(text));
  }
  return Error::at(span(), String(message));
}

// Steps over a whole tree and returns the index where it began. At the end it returns `end_` and
// stays there, so an extra call does no harm.
TokenIndex Parser::bump() {
  TokenIndex i = next();
  pos_ = i < end_ ? tokens_->tree_end(i) : end_;
  return i;
}

Result<TokenIndex> Parser::expect_punct(char c) {
  if (!peek_punct(c)) return error(concat({"expected `", std::string_view(&c, 1), "`"}));
  return bump();
}

Result<TokenIndex> Parser::expect_path_sep() {
  if (!peek_path_sep()) return error("expected `::`");
  TokenIndex first = bump();
  bump();
  return first;
}

Result<TokenIndex> Parser::expect_keyword(std::string_view word) {
  if (!peek_ident(word)) return error(concat({"expected `", word, "`"}));
  return bump();
}

// Reserved words are refused with a message that names the word; `expect_any_ident` lets them
// through.
Result<TokenIndex> Parser::expect_ident() {
  TokenIndex i = next();
  if (is_ident(i)) {
    std::string_view text = tokens_->text(i);
    if (is_reserved_word(text)) {
      return Error::at(tokens_->span(i),
                       concat({"expected identifier, found keyword `", text, "`"}));
    }
    return bump();
  }
  return error("expected identifier");
}

Result<TokenIndex> Parser::expect_any_ident() {
  if (!peek_ident()) return error("expected identifier");
  return bump();
}

Result<TokenIndex> Parser::expect_lifetime() {
  if (!peek_lifetime()) return error("expected lifetime");
  TokenIndex quote = bump();
  bump();
  return quote;
}

// `bump()` moves this parser past the whole group while its result still names the opener, from
// which the inner parser is made.
Parser Parser::enter_next_group() {
  return contents_of(bump());
}

// Finds the opener of the next non-empty invisible group, provided that no visible token comes
// first. Closers of invisible groups already read and empty groups, an opener directly followed by
// its closer, are passed over. `end_` means there is none.
TokenIndex Parser::fragment_start_slow() const {
  TokenIndex i = pos_;
  while (i < end_) {
    if (tokens_->is_close(i) && tokens_->delimiter(i) == Delimiter::None) {
      ++i;
    } else if (tokens_->is_open(i, Delimiter::None) && tokens_->partner(i) == i + 1) {
      i += 2;
    } else {
      break;
    }
  }
  if (i >= end_ || !tokens_->is_open(i, Delimiter::None)) return end_;
  return i;
}

void Parser::finish_group(const Parser& inner) const {
  // Only the first leftover is kept; later ones must not replace it.
  if (state_->leftover) return;
  auto left = find_leftover(*tokens_, {inner.pos_, inner.end_});
  if (!left) return;
  String message = "unexpected token";
  if (!left->inside_invisible) {
    // `inner.end_` is the index of the group's closing delimiter, which tells what was expected.
    // For a token inside an invisible group the closer is not what should have stood there, so the
    // hint is omitted.
    TokenIndex close = inner.end_;
    switch (tokens_->delimiter(close)) {
      case Delimiter::Parenthesis:
        message += ", expected `)`";
        break;
      case Delimiter::Brace:
        message += ", expected `}`";
        break;
      case Delimiter::Bracket:
        message += ", expected `]`";
        break;
      case Delimiter::None:
        break;
    }
  }
  state_->leftover = Error::at(tokens_->span(left->token), std::move(message));
}

// Lists what was looked for: one entry gives "expected a", two give "expected a or b", and three
// or more give "expected one of: a, b, c".
Error Lookahead::error() const {
  String message = count_ > 2 ? "expected one of: " : "expected ";
  for (unsigned k = 0; k < count_; ++k) {
    if (k > 0) message += count_ > 2 ? ", " : " or ";
    const Expected& expected = expected_[k];
    switch (expected.kind) {
      case Expected::Kind::Keyword:
        message += concat({"`", expected.word, "`"});
        break;
      case Expected::Kind::Punct:
        message += concat({"`", std::string_view(&expected.punct, 1), "`"});
        break;
      case Expected::Kind::Group:
        message += expected.delimiter == Delimiter::Parenthesis ? "parentheses"
                   : expected.delimiter == Delimiter::Brace     ? "curly braces"
                                                                : "square brackets";
        break;
    }
  }
  return parser_->error(message);
}

Error Parser::too_deep() const {
  return error(concat({"nesting too deep: more than ", decimal(kMaxNestingDepth), " levels"}));
}

// Finds the first token that is neither an invisible delimiter nor a closer, so a range holding
// only empty invisible groups counts as fully read.
Optional<Leftover> find_leftover(const TokenBuffer& tokens, TokenRange range) {
  bool inside_invisible = false;
  for (TokenIndex i = range.begin; i < range.end;) {
    if (tokens.is_open(i, Delimiter::None)) {
      if (tokens.partner(i) == i + 1) {
        i += 2;
      } else {
        inside_invisible = true;
        ++i;
      }
      continue;
    }
    if (tokens.is_close(i)) {
      ++i;
      continue;
    }
    return Leftover{i, inside_invisible};
  }
  return {};
}

namespace {

// A word of at most eight bytes as one number, its first byte lowest: no
// identifier holds a zero byte, so two words are equal when their numbers
// are.
constexpr std::uint64_t packed_word(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

// A word added here must fit in eight bytes and start with a character that the first check in
// `is_reserved_word` lets through, or it will never be found.
constexpr std::string_view kReservedWords[] = {
    "Self",   "_",        "abstract", "as",      "async",    "await", "become", "box",    "break",
    "const",  "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",
    "final",  "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",
    "match",  "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return",
    "self",   "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof",
    "unsafe", "unsized",  "use",      "virtual", "where",    "while", "yield"};
constexpr std::size_t kReservedCount = sizeof kReservedWords / sizeof kReservedWords[0];

// The reserved words as numbers, in ascending order for a binary search
// that compares numbers rather than texts (at -Og each text comparison is
// a call of `compare` and `memcmp`, for most identifiers of every item).
constexpr struct PackedReserved {
  std::uint64_t words[kReservedCount] = {};
  // An insertion sort: larger numbers move up one place until the new word fits. The order is not
  // alphabetical, because the last byte weighs most: "if" (0x6669) comes before "as" (0x7361).
  constexpr PackedReserved() {
    for (std::size_t i = 0; i < kReservedCount; ++i) {
      std::uint64_t word = packed_word(kReservedWords[i]);
      std::size_t at = i;
      for (; at > 0 && words[at - 1] > word; --at) words[at] = words[at - 1];
      words[at] = word;
    }
  }
} kPackedReserved;

}  // namespace

bool is_reserved_word(std::string_view text) {
  // Most identifiers are no keyword: rule those out by length and first
  // character before searching.
  if (text.empty() || text.size() > 8) return false;
  char first = text[0];
  // `S` is let through for `Self` and `_` for the lone underscore; the other reserved words start
  // with a lowercase letter.
  if (!(first >= 'a' && first <= 'z') && first != 'S' && first != '_') return false;
  std::uint64_t word = packed_word(text);
  std::size_t low = 0, high = kReservedCount;
  // The candidates are those from `low` up to but excluding `high`; when the two meet, the word is
  // not in the table.
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    std::uint64_t found = kPackedReserved.words[middle];
    if (found == word) return true;
    if (found < word) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

}  // namespace ds
