/*
 * Converts between UTF-8 bytes, code points and the spelling of Rust string and character
 * literals. Quoting, the validity scan and the character check all decode through decode_utf8,
 * while string bodies and character bodies share parse_escape, which moves an offset past each
 * escape it accepts. No state is kept between calls. Input that is refused shows up as an empty
 * optional, an offset or a message; quote_string instead substitutes U+FFFD and goes on.
 */
#include "testhost/literal.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ds::testhost {

std::optional<DecodedChar> decode_utf8(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return DecodedChar{lead, 1};
  std::uint8_t length;
  char32_t code_point;
  // 0x80..0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms of ASCII, and
  // leads past 0xF4 would exceed U+10FFFF, so all of these fall to the last branch. Each mask
  // keeps the payload bits of its lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // Must precede the loop, whose byte(i) has no bounds check. The subtraction cannot wrap, since
  // `offset` is below the size here.
  if (text.size() - offset < length) return std::nullopt;
  for (std::uint8_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. E2 82 AC gives 0x20AC
  // and passes; E0 80 80 gives 0, below 0x800, and is refused as overlong.
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return DecodedChar{code_point, length};
}

// Checks nothing, so the code point must already be valid. The callers here pass results of
// decode_utf8 or parse_escape, which both refuse surrogates and values past U+10FFFF, or the
// constant 0xFFFD.
void append_utf8(std::string& out, char32_t cp) {
  auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

std::size_t first_invalid_utf8(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    auto decoded = decode_utf8(text, offset);
    if (!decoded) return offset;
    offset += decoded->length;
  }
  return text.size();
}

namespace {

// The range below 0x20 also covers newline, return, tab and NUL, but quote_string handles those in
// earlier cases and gives them their short escapes.
bool is_invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

void append_unicode_escape(std::string& out, char32_t cp) {
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "\\u{%x}", static_cast<unsigned>(cp));
  out += digits.data();
}

}  // namespace

std::string quote_string(std::string_view value, SingleQuotes single_quotes) {
  std::string out = "\"";
  std::size_t offset = 0;
  while (offset < value.size()) {
    // A value that is not UTF-8 cannot come from Rust; show it as U+FFFD.
    auto decoded = decode_utf8(value, offset);
    char32_t cp = decoded ? decoded->code_point : 0xFFFD;
    // A malformed sequence advances by one byte, so the loop still ends and the bytes FF FE come
    // out as two replacement characters.
    offset += decoded ? decoded->length : 1;
    switch (cp) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\'':
        out += single_quotes == SingleQuotes::Escape ? "\\'" : "'";
        break;
      default:
        if (is_invisible(cp)) {
          append_unicode_escape(out, cp);
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

std::string raw_string_literal(std::string_view value) {
  std::size_t hashes = 0;
  std::size_t run = 0;
  for (char c : value) {
    // `run` is the length of a quote plus the `#` directly after it; a `#` with no quote before it
    // counts nothing. For `a"#b` it goes 0, 1, 2, 0, so the fence is `##` and the text cannot
    // close the literal early.
    run = c == '"' ? 1 : (c == '#' && run > 0 ? run + 1 : 0);
    hashes = std::max(hashes, run);
  }
  std::string fence(hashes, '#');
  return "r" + fence + "\"" + std::string(value) + "\"" + fence;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the escape starting at `body[offset] == '\\'` (not a line
// continuation). Gives the code point and advances `offset`; nothing if invalid.
std::optional<char32_t> parse_escape(std::string_view body, std::size_t& offset, bool is_byte) {
  if (offset + 1 >= body.size()) return std::nullopt;
  char kind = body[offset + 1];
  offset += 2;
  switch (kind) {
    case 'n':
      return U'\n';
    case 'r':
      return U'\r';
    case 't':
      return U'\t';
    case '\\':
      return U'\\';
    case '0':
      return U'\0';
    case '\'':
      return U'\'';
    case '"':
      return U'"';
    case 'x': {
      if (offset + 2 > body.size()) return std::nullopt;
      int high = hex_value(body[offset]);
      int low = hex_value(body[offset + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      offset += 2;
      char32_t value = static_cast<char32_t>(high * 16 + low);
      // In strings and characters `\x` stops at 7F, so `\x80` (8 * 16 + 0 = 128) is refused; a
      // byte literal may go up to `\xFF`.
      if (!is_byte && value > 0x7F) return std::nullopt;
      return value;
    }
    case 'u': {
      if (is_byte || offset >= body.size() || body[offset] != '{') return std::nullopt;
      ++offset;
      char32_t value = 0;
      int digits = 0;
      while (offset < body.size() && body[offset] != '}') {
        char c = body[offset++];
        if (c == '_' && digits > 0) continue;
        int digit = hex_value(c);
        // Six digits at most keep `value` below 2^24, so it cannot overflow before the range check
        // after the loop.
        if (digit < 0 || ++digits > 6) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
      }
      if (offset >= body.size() || digits == 0) return std::nullopt;
      ++offset;  // The `}`.
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
      return value;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> unescape_string_body(std::string_view body) {
  std::string value;
  std::size_t offset = 0;
  while (offset < body.size()) {
    char c = body[offset];
    if (c != '\\') {
      // Copying byte by byte keeps multi-byte characters whole, because no byte of one can equal a
      // backslash.
      value.push_back(c);
      ++offset;
      continue;
    }
    // Has to come before parse_escape, which knows no escape for a newline and would refuse it.
    if (offset + 1 < body.size() && body[offset + 1] == '\n') {
      offset += 2;
      while (offset < body.size() &&
             std::string_view(" \t\n\r").find(body[offset]) != std::string_view::npos) {
        ++offset;
      }
      continue;
    }
    auto cp = parse_escape(body, offset, false);
    if (!cp) return std::nullopt;
    append_utf8(value, *cp);
  }
  return value;
}

std::optional<std::string> string_literal_value(std::string_view literal) {
  // The size check stops a lone `"` from serving as both the opening and the closing quote.
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
    return unescape_string_body(literal.substr(1, literal.size() - 2));
  }
  if (literal.empty() || literal.front() != 'r') return std::nullopt;
  // Starts at 1 to step over the `r`, so it is an index until the decrement below turns it into a
  // count.
  std::size_t hashes = 1;
  while (hashes < literal.size() && literal[hashes] == '#') ++hashes;
  hashes -= 1;
  // `r`, the fences, and two quotes.
  if (literal.size() < 2 * hashes + 3 || literal[hashes + 1] != '"') return std::nullopt;
  std::string_view closing = literal.substr(literal.size() - hashes - 1);
  if (closing != "\"" + std::string(hashes, '#')) return std::nullopt;
  // For `r#"a"#` the size is 6 and `hashes` is 1: the text starts at 3 and has 6 - 2 - 3 = 1
  // character.
  return std::string(literal.substr(hashes + 2, literal.size() - 2 * hashes - 3));
}

// An empty result means the body is valid. Both branches leave `offset` just past the first
// character or escape, so anything left over is a second one: `ab` stops at 1 of 2 bytes and is
// refused.
std::optional<std::string> char_body_error(std::string_view body, bool is_byte) {
  if (body.empty()) return "empty character literal";
  std::size_t offset = 0;
  if (body.front() == '\\') {
    if (!parse_escape(body, offset, is_byte)) return "invalid escape in character literal";
  } else {
    auto decoded = decode_utf8(body, 0);
    if (!decoded) return "invalid UTF-8";
    char32_t cp = decoded->code_point;
    if (cp == '\'' || cp == '\n' || cp == '\r' || cp == '\t') {
      return "character constant must be escaped";
    }
    if (is_byte && cp > 0x7F) return "non-ASCII character in byte literal";
    offset = decoded->length;
  }
  if (offset != body.size()) return "character literal may only contain one codepoint";
  return std::nullopt;
}

}  // namespace ds::testhost
