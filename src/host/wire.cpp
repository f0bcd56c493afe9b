/*
 * Turns the bridge's input bytes into a `TokenBuffer` and two index ranges, or gives nothing at
 * the first malformed field. `decode_input` checks the header and counts, then runs `read_stream`
 * twice over one `Reader`, arguments first, so both streams land in one token array. Texts are
 * checked as UTF-8 and recorded as offsets into the input, which must therefore outlive the
 * result.
 */
#include "host/wire.h"

#include <cstdint>
#include <string_view>

#include "base/words.h"

namespace ds::wire {
namespace {

// Whether `text` is well-formed UTF-8, as every text from the compiler is.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Token texts are nearly always ASCII: eight bytes at a time while they
    // are.
    if (text.size() - i >= 8 && (words::load(text.data() + i) & words::kHigh) == 0) {
      i += 8;
      continue;
    }
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot lead, such as a stray
    // continuation byte.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    // Keeps the lead byte's payload bits: for 0xC3 0xA9 the mask is 0x1F, leaving 3, and the loop
    // makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Smallest code point for each length, so overlong forms fail: 0xC0 0x80 decodes to 0, below
    // 0x80.
    constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The tokens' texts stay in the buffer being read: a place in it, checked.
bool push_text(Reader& reader, TokenKind kind, TokenBuffer& tokens) {
  std::string_view text;
  if (!reader.text(text) || text.empty() || !is_utf8(text)) return false;
  // The reader already stands past the text, so stepping back gives its start, with the length
  // field just before it as `TokenBuffer::text` expects.
  tokens.push_borrowed(kind, static_cast<std::uint32_t>(reader.at() - text.size()));
  return true;
}

bool read_stream(Reader& reader, std::uint32_t records, TokenBuffer& tokens) {
  std::size_t depth_at_start = tokens.open_groups();
  for (std::uint32_t r = 0; r < records; ++r) {
    std::uint8_t tag = 0;
    if (!reader.u8(tag)) return false;
    switch (static_cast<InputTag>(tag)) {
      case InputTag::Ident:
        if (!push_text(reader, TokenKind::Ident, tokens)) return false;
        break;
      case InputTag::Punct: {
        std::uint8_t c = 0, spacing = 0;
        if (!reader.u8(c) || !reader.u8(spacing) || spacing >= kSpacingCodes) return false;
        if (!is_punct_char(static_cast<char>(c))) return false;
        tokens.push_punct(static_cast<char>(c), static_cast<Spacing>(spacing));
        break;
      }
      case InputTag::Literal:
        if (!push_text(reader, TokenKind::Literal, tokens)) return false;
        break;
      case InputTag::Open: {
        std::uint8_t delimiter = 0;
        if (!reader.u8(delimiter) || delimiter >= kDelimiterCodes) return false;
        tokens.open_group(static_cast<Delimiter>(delimiter));
        break;
      }
      case InputTag::Close:
        // A stream may close only groups it opened itself.
        if (tokens.open_groups() <= depth_at_start || !tokens.close_group()) return false;
        break;
      default:
        return false;
    }
  }
  return tokens.open_groups() == depth_at_start;
}

}  // namespace

Optional<Input> decode_input(const std::uint8_t* data, std::size_t size) {
  // Texts are named by 32-bit places in the buffer.
  if ((data == nullptr && size != 0) || size > UINT32_MAX) return {};
  Reader reader(data, size);
  std::uint32_t magic = 0, arg_records = 0, item_records = 0;
  if (!reader.u32(magic) || magic != kInputMagic || !reader.u32(arg_records) ||
      !reader.u32(item_records)) {
    return {};
  }
  // Every record takes at least one byte, which bounds the counts before
  // anything is reserved for them.
  std::size_t total = std::size_t{arg_records} + item_records;
  // Also keeps the largest span handle, 3 + 3i for the last token, below 2^31.
  if (total > size || total >= (std::size_t{1} << 31) / 3) return {};
  Input input;
  input.tokens.reserve(static_cast<std::uint32_t>(total), 0);
  input.tokens.borrow_texts(reinterpret_cast<const char*>(data));
  if (!read_stream(reader, arg_records, input.tokens)) return {};
  // Each record pushes exactly one token, so counts serve as indices: 2 argument and 5 item
  // records give [0, 2) and [2, 7).
  input.args = {TokenIndex{0}, TokenIndex{arg_records}};
  if (!read_stream(reader, item_records, input.tokens)) return {};
  input.item = {TokenIndex{arg_records}, TokenIndex{static_cast<std::uint32_t>(total)}};
  // Bytes left after the counted records make the input malformed.
  if (!reader.done()) return {};
  return input;
}

}  // namespace ds::wire
