// The little-endian u32 that the wire format and the token model's texts
// are counted in, read and written a byte at a time whatever the host's
// byte order.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/compiler.h"

namespace ds {

// The u32 at `at`. Forced inline: every token's text is measured by it,
// and at -Og (src/core.units) it would stay a call.
DS_ALWAYS_INLINE std::uint32_t get_u32(const void* at) {
  unsigned char bytes[4];
  std::memcpy(bytes, at, 4);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Writes `value` at `at` and gives the place after it.
inline std::uint8_t* put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
  return at + 4;
}

}  // namespace ds
