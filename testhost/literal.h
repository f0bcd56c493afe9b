// Text helpers shared by the lexer and the harness: UTF-8 decoding, and
// writing and reading string and character literals the way the compiler does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ds::testhost {

struct DecodedChar {
  char32_t code_point;
  std::uint8_t length;  // In bytes, 1 to 4.
};

// The code point starting at `offset`; nothing for malformed UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included) or an offset at the end.
std::optional<DecodedChar> decode_utf8(std::string_view text, std::size_t offset);
void append_utf8(std::string& out, char32_t code_point);
// The byte offset of the first malformed sequence, or `text.size()` if none.
std::size_t first_invalid_utf8(std::string_view text);

enum class SingleQuotes { Escape, Keep };

// A string literal `"…"` denoting `value`. Escapes `\`, `"`, `\n`, `\r`, `\t`,
// `\0`, control characters and a few invisible code points (combining marks
// U+0300..U+036F, zero-width and direction marks) as `\u{…}`; the compiler
// escapes a larger, table-driven set of non-printable code points. Doc
// comments escape single quotes, `Literal::string` keeps them.
std::string quote_string(std::string_view value, SingleQuotes single_quotes);

// A raw string literal `r#…"…"#…` denoting `value`, with as many `#` as older
// compilers use for doc comments: one more than the longest run of `#` after a
// `"` in the text, counting the quote as one.
std::string raw_string_literal(std::string_view value);

// The value of the body of a non-raw string (the text between the quotes):
// escapes resolved, line continuations (`\` then a newline) skipping the
// following whitespace. Nothing for an invalid escape.
std::optional<std::string> unescape_string_body(std::string_view body);

// The value of a string literal `"…"` or `r#"…"#` without suffix; nothing for
// anything else.
std::optional<std::string> string_literal_value(std::string_view literal);

// Whether the body of a character literal (between the quotes) denotes exactly
// one character; for a byte literal, one ASCII character or a `\x` escape.
// Gives the reason when it does not.
std::optional<std::string> char_body_error(std::string_view body, bool is_byte);

}  // namespace ds::testhost
