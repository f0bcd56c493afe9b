// The flat buffers that cross the C boundary between the Rust bridge and the
// core. All integers are little-endian u32. The codes of tags, ops,
// delimiters and spacings are listed in host/wire.def, from which the enums
// here and the bridge's constants are made.
//
// Input (written by the bridge): u32 magic, u32 argument record count, u32
// item record count, then the records of the argument stream followed by those
// of the item stream. Record `i` (counting both streams) is input token `i`.
// A record is its u8 tag, then:
//   Ident     u32 length, text (a raw identifier with its `r#`)
//   Punct     u8 character, u8 spacing
//   Literal   u32 length, source text
//   Open      u8 delimiter
//   Close
// Each stream must be balanced on its own.
//
// Output (written by the core): a sequence of ops, each its u8 code, then:
//   Copy      u32 input token: that token tree, unchanged (a group whole)
//   Ident     u32 span, u32 length, text (`r#` prefix: raw identifier)
//   Punct     u32 span, u8 character, u8 spacing
//   Literal   u32 span, u32 length, source text
//   String    u32 span, u32 length, value: a string literal denoting it
//   Open      u32 span, u8 delimiter
//   Close
//   Sources   u32 length, Rust source text: parenthesized groups only, at
//             most one op and before any `Source`
//   CopyItem  the item stream, unchanged
//   Source    u32 n: the tokens inside the n-th group of the sources, every
//             one with the call-site span
// A span is a u32 handle: 0 the call-site span, 1 + 3i the own (for a group:
// joined) span of input token i, 2 + 3i and 3 + 3i the opening and closing
// delimiter spans of the group opened at input token i (see base/span.h).
//
// The bridge may send the item's last token tree, when it is a brace group
// (the body of a struct, enum or union), as an empty group: the compiler has
// parsed the item already, and the core only copies the body back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/compiler.h"
#include "base/little_endian.h"
#include "base/optional.h"
#include "base/string.h"
#include "base/vec.h"
#include "host/tokens.h"

namespace ds::wire {

#define DS_WIRE_INPUT_MAGIC(name, value) inline constexpr std::uint32_t k##name = value;
#include "host/wire.def"

enum class InputTag : std::uint8_t {
#define DS_WIRE_INPUT_TAG(name, code) name = code,
#include "host/wire.def"
};

enum class OutputOp : std::uint8_t {
#define DS_WIRE_OUTPUT_OP(name, code) name = code,
#include "host/wire.def"
};

// Delimiter and spacing codes run from 0 without gaps: a byte names one when
// it is below these counts.
inline constexpr std::uint8_t kDelimiterCodes = 0
#define DS_WIRE_DELIMITER(name, code) +1
#include "host/wire.def"
    ;
inline constexpr std::uint8_t kSpacingCodes = 0
#define DS_WIRE_SPACING(name, code) +1
#include "host/wire.def"
    ;
#define DS_WIRE_DELIMITER(name, code) static_assert(code < kDelimiterCodes);
#define DS_WIRE_SPACING(name, code) static_assert(code < kSpacingCodes);
#include "host/wire.def"

// Every integer here is a little-endian u32 (base/little_endian.h).
using ds::put_u32;

// `Bytes`: the core's `Vec<std::uint8_t>`, or a test's standard vector.
template <class Bytes>
void append_u32(Bytes& out, std::uint32_t value) {
  std::size_t at = out.size();
  out.resize(at + 4);
  put_u32(out.data() + at, value);
}

// The output ops, each written at `at`, which has room for `*_op_size` bytes;
// each gives the place after it. The core's writer and the test host's both
// write through these.
inline constexpr std::size_t kCopyOpSize = 5;
inline constexpr std::size_t kPunctOpSize = 7;
inline constexpr std::size_t kOpenOpSize = 6;
inline constexpr std::size_t text_op_size(std::string_view text) {
  return 9 + text.size();
}

inline std::uint8_t* put_copy_op(std::uint8_t* at, TokenIndex tree) {
  *at++ = static_cast<std::uint8_t>(OutputOp::Copy);
  return put_u32(at, tree.index());
}

// An Ident, Literal or String op.
inline std::uint8_t* put_text_op(std::uint8_t* at, OutputOp op, Span span, std::string_view text) {
  *at++ = static_cast<std::uint8_t>(op);
  at = put_u32(at, span.raw());
  at = put_u32(at, static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

inline std::uint8_t* put_punct_op(std::uint8_t* at, char c, Spacing spacing, Span span) {
  *at++ = static_cast<std::uint8_t>(OutputOp::Punct);
  at = put_u32(at, span.raw());
  at[0] = static_cast<std::uint8_t>(c);
  at[1] = static_cast<std::uint8_t>(spacing);
  return at + 2;
}

inline std::uint8_t* put_open_op(std::uint8_t* at, Delimiter delimiter, Span span) {
  *at++ = static_cast<std::uint8_t>(OutputOp::Open);
  at = put_u32(at, span.raw());
  *at = static_cast<std::uint8_t>(delimiter);
  return at + 1;
}

// Reads the little-endian fields of a wire buffer; every read checks the
// bounds and gives false past the end.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ == size_; }
  std::size_t at() const { return at_; }
  bool u8(std::uint8_t& out) {
    if (size_ - at_ < 1) return false;
    out = data_[at_++];
    return true;
  }
  DS_ALWAYS_INLINE bool u32(std::uint32_t& out) {
    if (size_ - at_ < 4) return false;
    out = get_u32(data_ + at_);
    at_ += 4;
    return true;
  }
  bool text(std::string_view& out) {
    std::uint32_t length = 0;
    if (!u32(length) || size_ - at_ < length) return false;
    out = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The decoded input: one buffer holding both streams, whose texts it borrows
// from the bytes it was decoded from.
struct Input {
  TokenBuffer tokens;
  TokenRange args;
  TokenRange item;
};

// Decodes an input buffer. Gives nothing for a malformed one (bad magic or
// tag, truncated record, text out of bounds, an unbalanced stream, a count
// that does not match, a character that is no punctuation, a buffer of 4 GiB
// or more). The tokens' texts stay in `data`, which must outlive the result.
Optional<Input> decode_input(const std::uint8_t* data, std::size_t size);

}  // namespace ds::wire
