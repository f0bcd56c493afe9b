// Owned text: messages, decoded literal values, the token arena.
//
// A `Vec<char>` that reads as a `std::string_view`; see base/vec.h for why
// the core does not use the standard string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/vec.h"

namespace ds {

class String {
 public:
  String() = default;
  String(std::string_view text) { append(text); }
  String(const char* text) : String(std::string_view(text)) {}

  std::string_view view() const { return {chars_.data(), chars_.size()}; }
  operator std::string_view() const { return view(); }

  std::size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  const char* data() const { return chars_.data(); }
  const char* begin() const { return chars_.begin(); }
  const char* end() const { return chars_.end(); }
  char operator[](std::size_t i) const { return chars_[i]; }

  void reserve(std::size_t bytes) { chars_.reserve(bytes); }
  void clear() { chars_.clear(); }
  void push_back(char c) { chars_.push_back(c); }
  void append(std::string_view text) { chars_.append(text.data(), text.data() + text.size()); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }
  String& operator+=(std::string_view text) {
    append(text);
    return *this;
  }

  // One for each kind of right side, so that none needs a conversion that
  // another could match as well.
  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const String& a, const char* b) { return a.view() == b; }

 private:
  Vec<char> chars_;
};

// The parts written one after the other.
inline String concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  String text;
  text.reserve(size);
  for (std::string_view part : parts) text.append(part);
  return text;
}

// `value` in decimal.
inline String decimal(std::uint64_t value) {
  char digits[20];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return String(std::string_view(digits + at, sizeof digits - at));
}

}  // namespace ds
