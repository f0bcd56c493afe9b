// Token indices and span handles: the vocabulary an error value and the
// token model share, kept below both.
#pragma once

#include <cstdint>

#include "base/compiler.h"

namespace ds {

// The index of a token in a `TokenBuffer`: a 32-bit handle of its own type,
// so that a token cannot be mixed up with a count, a text offset or a span.
// It steps and offsets only as the buffer is walked (`++`, `+ n`, the
// distance of two); `index()` gives the number where it meets an array or
// the wire.
//
// Its members are forced inline: the parser's unit, compiled at -Og
// (src/core.units), and a debug build would otherwise make a call of every
// comparison and step.
class TokenIndex {
 public:
  constexpr TokenIndex() = default;
  DS_ALWAYS_INLINE constexpr explicit TokenIndex(std::uint32_t index) : index_(index) {}

  DS_ALWAYS_INLINE constexpr std::uint32_t index() const { return index_; }

  DS_ALWAYS_INLINE constexpr TokenIndex& operator++() {
    ++index_;
    return *this;
  }
  DS_ALWAYS_INLINE constexpr TokenIndex& operator+=(std::uint32_t n) {
    index_ += n;
    return *this;
  }
  DS_ALWAYS_INLINE friend constexpr TokenIndex operator+(TokenIndex i, std::uint32_t n) {
    return TokenIndex{i.index_ + n};
  }
  DS_ALWAYS_INLINE friend constexpr TokenIndex operator-(TokenIndex i, std::uint32_t n) {
    return TokenIndex{i.index_ - n};
  }
  // The number of tokens from `begin` up to `end`.
  DS_ALWAYS_INLINE friend constexpr std::uint32_t operator-(TokenIndex end, TokenIndex begin) {
    return end.index_ - begin.index_;
  }

  DS_ALWAYS_INLINE friend constexpr bool operator==(TokenIndex a, TokenIndex b) {
    return a.index_ == b.index_;
  }
  DS_ALWAYS_INLINE friend constexpr bool operator!=(TokenIndex a, TokenIndex b) {
    return a.index_ != b.index_;
  }
  DS_ALWAYS_INLINE friend constexpr bool operator<(TokenIndex a, TokenIndex b) {
    return a.index_ < b.index_;
  }
  DS_ALWAYS_INLINE friend constexpr bool operator<=(TokenIndex a, TokenIndex b) {
    return a.index_ <= b.index_;
  }
  DS_ALWAYS_INLINE friend constexpr bool operator>(TokenIndex a, TokenIndex b) {
    return a.index_ > b.index_;
  }
  DS_ALWAYS_INLINE friend constexpr bool operator>=(TokenIndex a, TokenIndex b) {
    return a.index_ >= b.index_;
  }

 private:
  std::uint32_t index_ = 0;
};

// A span is a handle the host resolves: the call-site span, or one of the
// spans of an input token. Input token `i` has its own span (for a group: the
// joined span), and a group additionally the spans of its two delimiters.
class Span {
 public:
  constexpr Span() = default;
  static constexpr Span call_site() { return Span{}; }
  static constexpr Span of_token(TokenIndex token) { return Span{1 + 3 * token.index()}; }
  static constexpr Span from_raw(std::uint32_t raw) { return Span{raw}; }

  // The span of the opening or closing delimiter of the group this joined span
  // belongs to. Only meaningful on the span of an input group; the call-site
  // span maps to itself.
  constexpr Span open() const { return is_call_site() ? *this : Span{token_base() + 1}; }
  constexpr Span close() const { return is_call_site() ? *this : Span{token_base() + 2}; }

  constexpr bool is_call_site() const { return raw_ == 0; }
  constexpr std::uint32_t raw() const { return raw_; }
  // For a non-call-site span: the input token it belongs to, and which of its
  // spans it is (0: own or joined, 1: opening delimiter, 2: closing delimiter).
  constexpr TokenIndex token() const { return TokenIndex{(raw_ - 1) / 3}; }
  constexpr unsigned part() const { return (raw_ - 1) % 3; }

  friend constexpr bool operator==(Span, Span) = default;

 private:
  constexpr explicit Span(std::uint32_t raw) : raw_(raw) {}
  constexpr std::uint32_t token_base() const { return raw_ - part(); }
  std::uint32_t raw_ = 0;
};

}  // namespace ds
