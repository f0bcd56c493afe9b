// Text eight bytes at a time: tests on a word loaded from it with memcpy,
// for the loops that look for a few bytes in every literal of an item.
#pragma once

#include <cstdint>
#include <cstring>

namespace ds::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// The eight bytes at `at`, as they stand in memory.
inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// Non-zero when a byte of `word` is zero (the lowest such byte's high bit
// is exact; those above it may be set by the borrow).
constexpr std::uint64_t zero_byte(std::uint64_t word) {
  return (word - kOnes) & ~word & kHigh;
}
// Non-zero when a byte of `word` is `byte`.
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
  return zero_byte(word ^ (byte * kOnes));
}
// Non-zero when a byte of `word` is below `bound` (at most 0x80), or (only
// then) when a byte is 0x80 or above.
constexpr std::uint64_t has_below(std::uint64_t word, unsigned char bound) {
  return (word - bound * kOnes) & ~word & kHigh;
}

}  // namespace ds::words
