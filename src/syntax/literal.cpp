/*
 * Turns the source text of a string literal into the text it stands for. The first characters
 * choose between the plain reader, which resolves escapes, and the raw reader, which looks for the
 * closing quote with its hashes. Both refuse bad text after the closing quote, and each failure
 * gives an empty Optional without a reason.
 */
#include "syntax/literal.h"

#include <cstdint>

namespace ds {
namespace {

// Each non-ASCII byte is accepted without looking up its character. The cast matters where `char`
// is signed, as such bytes would be negative there.
bool is_ident_start(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_ident_continue(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

// A suffix is empty or an identifier.
bool is_suffix(std::string_view s) {
  if (s.empty()) return true;
  if (!is_ident_start(s[0])) return false;
  for (char c : s) {
    if (!is_ident_continue(c)) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(String& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For `r#"a"b"#x` there is one hash, so the search is for `"#`: the inner quote stays text, the
// value is `a"b` and `x` is the suffix.
Optional<String> raw_string_value(std::string_view s) {
  // s starts after the `r`.
  std::size_t hashes = 0;
  while (hashes < s.size() && s[hashes] == '#') ++hashes;
  if (hashes >= s.size() || s[hashes] != '"') return {};
  std::string_view body = s.substr(hashes + 1);
  String closing = "\"";
  for (std::size_t i = 0; i < hashes; ++i) closing += '#';
  std::size_t close = body.find(closing.view());
  if (close == std::string_view::npos) return {};
  if (!is_suffix(body.substr(close + closing.size()))) return {};
  String value;
  std::string_view text = body.substr(0, close);
  value.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops only the `\r` of a `\r\n` pair; the `\n` is added on the next turn, and a lone `\r` is
    // kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    value += text[i];
  }
  return value;
}

Optional<String> plain_string_value(std::string_view s) {
  // s starts at the opening quote.
  String value;
  value.reserve(s.size());
  std::size_t i = 1;
  while (true) {
    // The text ran out before a closing quote.
    if (i >= s.size()) return {};
    char c = s[i];
    if (c == '"') break;
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      value += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return {};
    char e = s[i + 1];
    // Moves past the backslash and the escape letter, so each case below starts at what follows
    // them.
    i += 2;
    switch (e) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case '\\':
        value += '\\';
        break;
      case '0':
        value += '\0';
        break;
      case '\'':
        value += '\'';
        break;
      case '"':
        value += '"';
        break;
      case 'x': {
        if (i + 2 > s.size()) return {};
        int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        // The first digit may be at most 7, which keeps the value to one ASCII byte: `\x41` is 4 *
        // 16 + 1 = 65, `A`.
        if (hi < 0 || lo < 0 || hi > 7) return {};
        value += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= s.size() || s[i] != '{') return {};
        ++i;
        std::uint32_t cp = 0;
        int digits = 0;
        while (i < s.size() && s[i] != '}') {
          if (s[i] == '_' && digits > 0) {
            ++i;
            continue;
          }
          int d = hex_digit(s[i]);
          // Six hex digits fill at most 24 bits, so `cp` cannot overflow before the range check.
          if (d < 0 || ++digits > 6) return {};
          cp = cp * 16 + static_cast<std::uint32_t>(d);
          ++i;
        }
        if (i >= s.size() || digits == 0) return {};
        ++i;  // `}`
        // Surrogates and values above 0x10FFFF are no characters and have no valid UTF-8 form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
        append_utf8(value, cp);
        break;
      }
      case '\n':
      case '\r': {
        // A line continuation: the line break and the whitespace after it.
        --i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        break;
      }
      default:
        return {};
    }
  }
  // `i` still stands on the closing quote here.
  if (!is_suffix(s.substr(i + 1))) return {};
  return value;
}

}  // namespace

Optional<String> string_literal_value(std::string_view source) {
  if (source.empty()) return {};
  if (source[0] == '"') return plain_string_value(source);
  // A raw identifier such as `r#type` passes this test too; raw_string_value refuses it because no
  // quote follows the hashes.
  if (source[0] == 'r' && source.size() > 1 && (source[1] == '"' || source[1] == '#')) {
    return raw_string_value(source.substr(1));
  }
  return {};
}

}  // namespace ds
