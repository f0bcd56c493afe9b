/*
 * Turns Rust source text into a flat token buffer with a source range for each token, in the shape
 * that procedural macros see: doc comments become `doc` attributes and a lifetime becomes a quote
 * and an identifier. `lex` normalizes the text and hands it to a `Lexer`, whose `step` consumes
 * one token, comment or whitespace character at a time until the text ends or an error stops it.
 * The cursor is a byte offset and a line and column that move together. Tokens and positions must
 * be appended in pairs, since later code matches them by index.
 */
#include "testhost/lexer.h"

#include <optional>

#include "testhost/literal.h"
#include "testhost/printer.h"

namespace ds::testhost {

std::string to_string(Position position) {
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

namespace {

// These two characters write the delimiters of a `Delimiter::None` group, for which Rust has no
// syntax, so that source text can contain one.
constexpr char32_t kInvisibleOpen = 0x27E6;
constexpr char32_t kInvisibleClose = 0x27E7;

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The non-ASCII part of Unicode's Pattern_White_Space, which is what the
// compiler skips between tokens.
bool is_unicode_whitespace(char32_t cp) {
  return cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029;
}

// Line ends are LF only once the source is read (see `lex`), so a CR left
// in a literal or doc comment stands alone, which the compiler refuses.
bool has_bare_cr(std::string_view text) {
  return text.find('\r') != std::string_view::npos;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class DocStyle { Outer, Inner };

// Good for one `run`, which moves the result out. It views the source without owning it, so the
// text must live until `run` returns.
class Lexer {
 public:
  Lexer(std::string_view source, const LexOptions& options) : source_(source), options_(options) {}

  Expected<LexedSource, LexError> run() {
    if (std::size_t bad = first_invalid_utf8(source_); bad != source_.size()) {
      // Moves the position up to the bad bytes for the message. `advance` looks at single bytes
      // and so needs no valid sequence.
      advance(bad);
      return LexError{"invalid UTF-8", position_};
    }
    if (std::size_t length = shebang_length(); length > 0) {
      out_.shebang = std::string(source_.substr(0, length));
      advance(length);
    }
    // Ends because each step without an error moves the cursor forward.
    while (offset_ < source_.size()) {
      if (auto error = step()) return *std::move(error);
    }
    if (!open_groups_.empty()) {
      // For `(a [b` this names the `[`, the delimiter whose partner would have to come next.
      const OpenGroup& innermost = open_groups_.back();
      return LexError{
          "unclosed delimiter `" + std::string(delimiter_text(innermost.delimiter, false)) + "`",
          innermost.start};
    }
    return std::move(out_);
  }

 private:
  struct OpenGroup {
    Delimiter delimiter;
    Position start;
  };

  // The byte `ahead` bytes past the cursor, or NUL past the end. Every
  // decision on ASCII structure can be taken on bytes, since the bytes of a
  // multi-byte UTF-8 sequence are all 0x80 or more.
  char at(std::size_t ahead = 0) const {
    // A NUL byte in the source reads the same as the end, so loops that must tell them apart also
    // test `offset_`.
    return offset_ + ahead < source_.size() ? source_[offset_ + ahead] : '\0';
  }

  // The source is valid UTF-8 (checked first), so decoding cannot fail inside it.
  std::optional<DecodedChar> char_at(std::size_t byte_offset) const {
    return decode_utf8(source_, byte_offset);
  }

  // Beyond ASCII, every character but whitespace and the two group marks counts as part of a name,
  // without a look at Unicode's identifier tables.
  bool is_ident_start_at(std::size_t byte_offset) const {
    auto decoded = char_at(byte_offset);
    if (!decoded) return false;
    char32_t cp = decoded->code_point;
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
    return !is_unicode_whitespace(cp) && cp != kInvisibleOpen && cp != kInvisibleClose;
  }

  bool is_ident_continue_at(std::size_t byte_offset) const {
    return is_ident_start_at(byte_offset) ||
           (byte_offset < source_.size() && is_ascii_digit(source_[byte_offset]));
  }

  // All cursor movement goes through here, which keeps offset and position in agreement. Columns
  // count characters: the continuation bytes of a UTF-8 sequence, `10xxxxxx` in binary, add
  // nothing, so a two-byte `é` moves the offset by 2 and the column by 1. The caller must not ask
  // for more bytes than are left.
  void advance(std::size_t bytes) {
    for (std::size_t end = offset_ + bytes; offset_ < end; ++offset_) {
      auto byte = static_cast<unsigned char>(source_[offset_]);
      if (byte == '\n') {
        ++position_.line;
        position_.column = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++position_.column;
      }
    }
  }

  void advance_char() {
    auto decoded = char_at(offset_);
    advance(decoded ? decoded->length : 1);
  }

  void eat_ident_continue() {
    while (is_ident_continue_at(offset_)) advance_char();
  }

  // Returns whether any decimal digit was eaten; underscores are eaten too.
  bool eat_digits(bool hex) {
    bool any = false;
    while (true) {
      char c = at();
      if (c == '_') {
        advance(1);
      } else if (hex ? is_hex_digit(c) : is_ascii_digit(c)) {
        any = true;
        advance(1);
      } else {
        return any;
      }
    }
  }

  // Must run before the literal is pushed, so that the `u8` of `1u8` is part of its text.
  void eat_suffix() {
    if (is_ident_start_at(offset_)) eat_ident_continue();
  }

  SourceRange range_from(Position start) const { return {start, position_}; }

  // Call it once for each pushed token, with the cursor already past that token, because the range
  // ends at the current position.
  void record(Position start) { out_.positions.push_back(range_from(start)); }

  std::string_view text_from(std::size_t begin) const {
    return source_.substr(begin, offset_ - begin);
  }

  // The length of a shebang line at the start (`#!` up to the end of the
  // line), or 0. As in the compiler, `#!` followed by `[` (after whitespace
  // and plain comments) starts an inner attribute instead.
  std::size_t shebang_length() const {
    // `#!/bin/sh` is a shebang, `#! [a]` is not. The scan only looks ahead for the `[`; the length
    // itself runs to the first newline and leaves that out, so later tokens keep their line
    // numbers.
    if (!source_.starts_with("#!")) return 0;
    std::size_t i = 2;
    while (i < source_.size()) {
      std::string_view rest = source_.substr(i);
      if (is_ascii_whitespace(rest[0])) {
        ++i;
      } else if (auto cp = char_at(i); cp && is_unicode_whitespace(cp->code_point)) {
        i += cp->length;
      } else if (rest.starts_with("//") && !rest.starts_with("//!") &&
                 !(rest.starts_with("///") && !rest.starts_with("////"))) {
        std::size_t newline = rest.find('\n');
        // Stops on the newline, which the next turn skips as whitespace.
        i = newline == std::string_view::npos ? source_.size() : i + newline;
      } else if (rest.starts_with("/*") && !rest.starts_with("/*!") &&
                 !(rest.starts_with("/**") && !rest.starts_with("/***") &&
                   !rest.starts_with("/**/"))) {
        i += plain_block_comment_length(rest);
      } else {
        // A doc comment ends the scan as well, since it isn't plain, and then no `[` is found.
        break;
      }
    }
    if (i < source_.size() && source_[i] == '[') return 0;
    std::size_t newline = source_.find('\n');
    return newline == std::string_view::npos ? source_.size() : newline;
  }

  // The length of the (nested) block comment at the start of `text`, all of
  // `text` when it is unterminated.
  static std::size_t plain_block_comment_length(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '/' && text[i + 1] == '*') {
        ++depth;
        ++i;
      } else if (text[i] == '*' && text[i + 1] == '/') {
        ++i;
        if (--depth == 0) return i + 1;
      }
    }
    return text.size();
  }

  // The order of the tests matters where one character can begin several things: comments are
  // recognized before `/` can be taken as punctuation, and a quote before the punctuation test.
  // Returns an error, or nothing when the cursor has moved on.
  std::optional<LexError> step() {
    const Position start = position_;
    const std::size_t begin = offset_;
    const char c = at();
    if (is_ascii_whitespace(c)) {
      advance(1);
      return std::nullopt;
    }
    // The cast is needed because `char` may be signed, and then a byte of 0x80 or more would
    // compare as negative.
    if (static_cast<unsigned char>(c) >= 0x80) {
      char32_t cp = char_at(offset_)->code_point;
      if (is_unicode_whitespace(cp)) {
        advance_char();
        return std::nullopt;
      }
      if (cp == kInvisibleOpen) return open(Delimiter::None);
      if (cp == kInvisibleClose) return close(Delimiter::None);
      return ident_or_prefixed(start, begin);
    }
    if (c == '/' && at(1) == '/') return line_comment(start, begin);
    if (c == '/' && at(1) == '*') return block_comment(start, begin);
    switch (c) {
      case '(':
        return open(Delimiter::Parenthesis);
      case '[':
        return open(Delimiter::Bracket);
      case '{':
        return open(Delimiter::Brace);
      case ')':
        return close(Delimiter::Parenthesis);
      case ']':
        return close(Delimiter::Bracket);
      case '}':
        return close(Delimiter::Brace);
      case '"':
        return quoted_string(start, begin, true);
      case '\'':
        return lifetime_or_char(start, begin);
      default:
        break;
    }
    if (is_ascii_digit(c)) return number(start, begin);
    if (is_ident_start_at(offset_)) return ident_or_prefixed(start, begin);
    if (is_punct_char(c)) {
      advance(1);
      char next = at();
      bool starts_punct_token =
          is_punct_char(next) && next != '\'' && !(next == '/' && (at(1) == '/' || at(1) == '*'));
      out_.tokens.push_punct(c, starts_punct_token ? Spacing::Joint : Spacing::Alone);
      record(start);
      return std::nullopt;
    }
    return LexError{"unknown start of token", start};
  }

  std::optional<LexError> open(Delimiter delimiter) {
    Position start = position_;
    // By character, because the marks of an invisible group take several bytes.
    advance_char();
    open_groups_.push_back({delimiter, start});
    out_.tokens.open_group(delimiter);
    record(start);
    return std::nullopt;
  }

  // The delimiter is checked before it is consumed, so `close_group` is reached just when the
  // innermost open group is of the same kind. `(a]` is refused, with both places in the message.
  std::optional<LexError> close(Delimiter delimiter) {
    Position start = position_;
    std::string text(delimiter_text(delimiter, true));
    if (open_groups_.empty()) return LexError{"unexpected closing delimiter `" + text + "`", start};
    const OpenGroup& innermost = open_groups_.back();
    if (innermost.delimiter != delimiter) {
      return LexError{"mismatched closing delimiter `" + text + "`: the `" +
                          std::string(delimiter_text(innermost.delimiter, false)) + "` at " +
                          to_string(innermost.start) + " needs `" +
                          std::string(delimiter_text(innermost.delimiter, true)) + "`",
                      start};
    }
    advance_char();
    open_groups_.pop_back();
    out_.tokens.close_group();
    record(start);
    return std::nullopt;
  }

  std::optional<LexError> line_comment(Position start, std::size_t begin) {
    std::optional<DocStyle> doc;
    // Exactly three slashes make a doc comment; `////` is a plain one. This has to be decided
    // before the cursor moves, since `at` counts from it.
    if (at(2) == '/' && at(3) != '/') doc = DocStyle::Outer;
    if (at(2) == '!') doc = DocStyle::Inner;
    while (offset_ < source_.size() && at() != '\n') advance_char();
    // Plain comments are dropped, so a stray CR in them does no harm.
    if (doc && has_bare_cr(text_from(begin))) {
      return LexError{"bare CR not allowed in doc-comment", start};
    }
    // Three bytes of marker are cut and the rest kept as written, so `/// hi` gives ` hi` with its
    // leading space.
    if (doc) emit_doc(*doc, source_.substr(begin + 3, offset_ - begin - 3), range_from(start));
    return std::nullopt;
  }

  std::optional<LexError> block_comment(Position start, std::size_t begin) {
    std::optional<DocStyle> doc;
    if (at(2) == '*' && at(3) != '*' && at(3) != '/') doc = DocStyle::Outer;
    if (at(2) == '!') doc = DocStyle::Inner;
    advance(2);
    std::size_t depth = 1;
    while (depth > 0) {
      if (offset_ >= source_.size()) return LexError{"unterminated block comment", start};
      if (at() == '/' && at(1) == '*') {
        ++depth;
        advance(2);
      } else if (at() == '*' && at(1) == '/') {
        --depth;
        advance(2);
      } else {
        advance_char();
      }
    }
    if (doc && has_bare_cr(text_from(begin))) {
      return LexError{"bare CR not allowed in block doc-comment", start};
    }
    if (doc) emit_doc(*doc, source_.substr(begin + 3, offset_ - begin - 5), range_from(start));
    return std::nullopt;
  }

  // Writes `#[doc = "text"]`, or `#![doc = "text"]` for the inner style, which makes six or seven
  // tokens. They all get the range of the whole comment, as none of them stands in the source.
  void emit_doc(DocStyle style, std::string_view text, SourceRange range) {
    TokenBuffer& tokens = out_.tokens;
    auto record_range = [&] { out_.positions.push_back(range); };
    tokens.push_punct('#', Spacing::Alone);
    record_range();
    if (style == DocStyle::Inner) {
      tokens.push_punct('!', Spacing::Alone);
      record_range();
    }
    tokens.open_group(Delimiter::Bracket);
    record_range();
    tokens.push_ident("doc");
    record_range();
    tokens.push_punct('=', Spacing::Alone);
    record_range();
    tokens.push_literal(options_.doc_comments == DocCommentForm::EscapedString
                            ? quote_string(text, SingleQuotes::Escape)
                            : raw_string_literal(text));
    record_range();
    tokens.close_group();
    record_range();
  }

  // A string with escapes; the cursor is on the opening quote. Only plain
  // strings have their escapes checked.
  std::optional<LexError> quoted_string(Position start, std::size_t begin, bool check_escapes) {
    advance(1);
    std::size_t body_begin = offset_;
    while (true) {
      if (offset_ >= source_.size()) return LexError{"unterminated double quote string", start};
      char c = at();
      if (c == '"') break;
      // Skips the backslash so that the next line takes the escaped character, and `\"` doesn't
      // end the string. A backslash as the last byte is taken by itself, and the next turn reports
      // the missing quote.
      if (c == '\\' && offset_ + 1 < source_.size()) advance(1);
      advance_char();
    }
    std::string_view body = source_.substr(body_begin, offset_ - body_begin);
    advance(1);
    if (has_bare_cr(body)) return LexError{"bare CR not allowed in string, use \\r instead", start};
    if (check_escapes && !unescape_string_body(body)) {
      return LexError{"invalid escape in string literal", start};
    }
    // `begin` may lie before the opening quote, at a `b` or `c`, so the recorded text runs from
    // the prefix to the end of the suffix.
    eat_suffix();
    push_literal(start, begin);
    return std::nullopt;
  }

  // The cursor is on `r` (after any `b` or `c`).
  std::optional<LexError> raw_string(Position start, std::size_t begin) {
    advance(1);
    std::size_t hashes = 0;
    while (at() == '#') {
      ++hashes;
      advance(1);
    }
    if (at() != '"') {
      return LexError{"invalid raw string literal: only `#` may come before the quote", start};
    }
    advance(1);
    // The string ends at a quote followed by as many `#` as it began with. In `r#"a"b"#` the fence
    // is `"#`, so the quote before `b` is content.
    const std::string fence = "\"" + std::string(hashes, '#');
    std::size_t closing = source_.find(fence, offset_);
    if (closing == std::string_view::npos) return LexError{"unterminated raw string", start};
    if (has_bare_cr(source_.substr(offset_, closing - offset_))) {
      return LexError{"bare CR not allowed in raw string", start};
    }
    // `closing` is an offset in the whole source, while `advance` wants a distance from the
    // cursor.
    advance(closing + fence.size() - offset_);
    eat_suffix();
    push_literal(start, begin);
    return std::nullopt;
  }

  // A character or byte literal; the cursor is on the opening quote. Scans
  // like the compiler does, so that an unterminated literal is found where it
  // finds it.
  std::optional<LexError> quoted_char(Position start, std::size_t begin, bool is_byte) {
    advance(1);
    std::size_t body_begin = offset_;
    auto first = char_at(offset_);
    // One character directly between quotes is taken without the scan below, which would stop at
    // `'/'` and report it as unterminated. An escape goes through the scan, because its character
    // after the backslash may be a quote.
    bool one_char = first && at(first->length) == '\'' && at() != '\\';
    if (one_char) {
      advance(first->length);
    } else {
      while (true) {
        char c = at();
        if (c == '\'') break;
        // A slash or a line end suggests that the closing quote was forgotten; going on could
        // swallow the following code up to some later quote.
        if (offset_ >= source_.size() || c == '/' || (c == '\n' && at(1) != '\'')) {
          return LexError{"unterminated character literal", start};
        }
        if (c == '\\') {
          advance(1);
          // A backslash at the very end: unterminated, found on the next turn.
          if (offset_ >= source_.size()) continue;
        }
        advance_char();
      }
    }
    std::string_view body = source_.substr(body_begin, offset_ - body_begin);
    advance(1);
    // The scan only finds the end. A body that is empty or has several characters gets this far
    // and is judged here.
    if (auto reason = char_body_error(body, is_byte)) return LexError{*reason, start};
    eat_suffix();
    push_literal(start, begin);
    return std::nullopt;
  }

  std::optional<LexError> lifetime_or_char(Position start, std::size_t begin) {
    // The character after the next one decides: `'a'` has a quote there and is a character, `'a,`
    // and `'ab` have none and are lifetimes. For `'é'` the quote is looked for after both bytes of
    // the letter.
    auto first = char_at(offset_ + 1);
    // A digit is let through too, so that `'1a` gets the message about lifetimes below instead of
    // one about a missing quote.
    bool can_be_lifetime = first && at(1 + first->length) != '\'' &&
                           (is_ident_start_at(offset_ + 1) || is_ascii_digit(at(1)));
    if (!can_be_lifetime) return quoted_char(start, begin, false);
    advance(1);
    std::size_t name_begin = offset_;
    if (at() == 'r' && at(1) == '#' && is_ident_start_at(offset_ + 2)) advance(2);
    if (is_ascii_digit(at())) return LexError{"lifetimes cannot start with a number", start};
    eat_ident_continue();
    if (at() == '\'') {
      // `'ab'`: a character literal with more than one character.
      advance(1);
      return LexError{"character literal may only contain one codepoint", start};
    }
    std::string_view name = text_from(name_begin);
    SourceRange range = range_from(start);
    // Two tokens from one piece of source, both with the range of the whole lifetime. Joint ties
    // the quote to the name.
    out_.tokens.push_punct('\'', Spacing::Joint);
    out_.positions.push_back(range);
    out_.tokens.push_ident(name);
    out_.positions.push_back(range);
    return std::nullopt;
  }

  // Tries the known prefixes first, as `b"` or `r#` would otherwise be refused as unknown below. A
  // raw identifier comes before a raw string because both can begin with `r#`; what follows tells
  // `r#a` from `r#"a"#`.
  std::optional<LexError> ident_or_prefixed(Position start, std::size_t begin) {
    const char c = at();
    if (c == 'r' && at(1) == '#' && is_ident_start_at(offset_ + 2)) {
      advance(2);
      eat_ident_continue();
      // The text keeps its `r#`, which separates a raw identifier from a keyword of the same name.
      out_.tokens.push_ident(text_from(begin));
      record(start);
      return std::nullopt;
    }
    if (c == 'r' && (at(1) == '#' || at(1) == '"')) return raw_string(start, begin);
    if (c == 'b' && at(1) == '\'') {
      advance(1);
      return quoted_char(start, begin, true);
    }
    if ((c == 'b' || c == 'c') && at(1) == '"') {
      advance(1);
      return quoted_string(start, begin, false);
    }
    if ((c == 'b' || c == 'c') && at(1) == 'r' && (at(2) == '"' || at(2) == '#')) {
      advance(1);
      return raw_string(start, begin);
    }
    eat_ident_continue();
    // Since Rust 2021 an identifier directly before a quote or `#` is a
    // reserved prefix.
    if (at() == '"' || at() == '\'' || at() == '#') {
      return LexError{"prefix `" + std::string(text_from(begin)) + "` is unknown", start};
    }
    out_.tokens.push_ident(text_from(begin));
    record(start);
    return std::nullopt;
  }

  // Mirrors the compiler's number scanning: a base prefix, digits, then for
  // a decimal start a fraction and an exponent, then any identifier as suffix.
  std::optional<LexError> number(Position start, std::size_t begin) {
    // A dot belongs to the number unless another dot or a name follows: `1..2` begins with the
    // literal `1`, and so does `1.max(2)`, while `1.` and `1.5e-3` are single literals.
    const char first = at();
    advance(1);
    if (first == '0' && (at() == 'b' || at() == 'o' || at() == 'x')) {
      bool hex = at() == 'x';
      advance(1);
      // Underscores don't count as digits, so `0x_` is refused like `0x`.
      if (!eat_digits(hex)) return LexError{"no valid digits found for number", start};
    } else {
      // The result can be ignored, since the first digit has already been taken.
      eat_digits(false);
    }
    // Non-decimal floats (`0b1.0`) get here too; the compiler rejects them
    // only when it parses the literal.
    if (at() == '.' && at(1) != '.' && !is_ident_start_at(offset_ + 1)) {
      advance(1);
      if (is_ascii_digit(at())) {
        eat_digits(false);
        if ((at() == 'e' || at() == 'E') && !exponent()) {
          return LexError{"expected at least one digit in exponent", start};
        }
      }
    } else if ((at() == 'e' || at() == 'E') && !exponent()) {
      return LexError{"expected at least one digit in exponent", start};
    }
    eat_suffix();
    push_literal(start, begin);
    return std::nullopt;
  }

  // The cursor must be on the `e`. Letter and sign are consumed even if no digit follows, which is
  // fine because both callers then give up with an error.
  bool exponent() {
    advance(1);
    if (at() == '+' || at() == '-') advance(1);
    return eat_digits(false);
  }

  // Pushes the text from `begin` to the cursor together with its range, so the two stay paired.
  void push_literal(Position start, std::size_t begin) {
    out_.tokens.push_literal(text_from(begin));
    record(start);
  }

  std::string_view source_;
  LexOptions options_;
  std::size_t offset_ = 0;
  Position position_;
  LexedSource out_;
  // The groups not yet closed, innermost last, with the start of each for error messages.
  std::vector<OpenGroup> open_groups_;
};

}  // namespace

Expected<LexedSource, LexError> lex(std::string_view source, const LexOptions& options) {
  // What the compiler does on reading a file, before lexing: drop a leading
  // byte-order mark and turn CRLF into LF. A CR is the last character of
  // its line, so no token's line or column moves.
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  // Without a CRLF the source is lexed in place and no copy is made.
  if (source.find("\r\n") == std::string_view::npos) return Lexer(source, options).run();
  std::string normalized;
  normalized.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Drops a CR only if an LF comes right after it. Of CR, CR, LF the first CR stays, and is then
    // refused if it stands in a literal or doc comment.
    if (source[i] != '\r' || i + 1 >= source.size() || source[i + 1] != '\n') {
      normalized.push_back(source[i]);
    }
  }
  // The lexer views `normalized`, which therefore has to live until `run` is done.
  return Lexer(normalized, options).run();
}

}  // namespace ds::testhost
