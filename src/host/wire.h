// The flat buffers that cross the C boundary between the Rust bridge and the
// core. All integers are little-endian u32.
//
// Input (written by the bridge): u32 magic, u32 argument record count, u32
// item record count, then the records of the argument stream followed by those
// of the item stream. Record `i` (counting both streams) is input token `i`.
//   0 ident    u32 length, text (a raw identifier with its `r#`)
//   1 punct    u8 character, u8 spacing (0 alone, 1 joint)
//   2 literal  u32 length, source text
//   3 open     u8 delimiter (0 parenthesis, 1 brace, 2 bracket, 3 none)
//   4 close
// Each stream must be balanced on its own.
//
// Output (written by the core): a sequence of ops. A span is a u32 handle:
// 0 the call-site span, 1 + 3i the own (for a group: joined) span of input
// token i, 2 + 3i and 3 + 3i the opening and closing delimiter spans of the
// group opened at input token i.
//   0 copy     u32 input token: that token tree, unchanged (a group whole)
//   1 ident    u32 span, u32 length, text (`r#` prefix: raw identifier)
//   2 punct    u32 span, u8 character, u8 spacing
//   3 literal  u32 span, u32 length, source text
//   4 string   u32 span, u32 length, value: a string literal denoting it
//   5 open     u32 span, u8 delimiter
//   6 close
//   7 sources  u32 length, Rust source text: parenthesized groups only, at
//              most one op and before any `source`
//   8 copy item  the item stream, unchanged
//   9 source   u32 n: the tokens inside the n-th group of the sources, every
//              one with the call-site span
//
// The bridge may send the item's last token tree, when it is a brace group
// (the body of a struct, enum or union), as an empty group: the compiler has
// parsed the item already, and the core only copies the body back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "host/tokens.h"

namespace ds::wire {

inline constexpr std::uint32_t kInputMagic = 0x31585344;  // "DSX1"

enum class InputTag : std::uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4 };
enum class OutputOp : std::uint8_t {
  Copy = 0,
  Ident = 1,
  Punct = 2,
  Literal = 3,
  String = 4,
  Open = 5,
  Close = 6,
  Sources = 7,
  CopyItem = 8,
  Source = 9,
};

// Writes a little-endian u32 at `at` and gives the place after it.
inline std::uint8_t* put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
  return at + 4;
}

// `Bytes`: the core's `Vec<std::uint8_t>`, or a test's standard vector.
template <class Bytes>
void append_u32(Bytes& out, std::uint32_t value) {
  std::size_t at = out.size();
  out.resize(at + 4);
  put_u32(out.data() + at, value);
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
  bool u32(std::uint32_t& out) {
    if (size_ - at_ < 4) return false;
    out = static_cast<std::uint32_t>(data_[at_]) | static_cast<std::uint32_t>(data_[at_ + 1]) << 8 |
          static_cast<std::uint32_t>(data_[at_ + 2]) << 16 |
          static_cast<std::uint32_t>(data_[at_ + 3]) << 24;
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
std::optional<Input> decode_input(const std::uint8_t* data, std::size_t size);

// Whether `c` is a character the compiler makes punctuation from.
bool is_punct_char(char c);

}  // namespace ds::wire
