// Token indices and span handles: the vocabulary an error value and the
// token model share, kept below both.
#pragma once

#include <cstdint>

namespace ds {

using TokenIndex = std::uint32_t;

// A span is a handle the host resolves: the call-site span, or one of the
// spans of an input token. Input token `i` has its own span (for a group: the
// joined span), and a group additionally the spans of its two delimiters.
class Span {
 public:
  constexpr Span() = default;
  static constexpr Span call_site() { return Span{}; }
  static constexpr Span of_token(TokenIndex index) { return Span{1 + 3 * index}; }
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
  constexpr TokenIndex token() const { return (raw_ - 1) / 3; }
  constexpr unsigned part() const { return (raw_ - 1) % 3; }

  friend constexpr bool operator==(Span, Span) = default;

 private:
  constexpr explicit Span(std::uint32_t raw) : raw_(raw) {}
  constexpr std::uint32_t token_base() const { return raw_ - part(); }
  std::uint32_t raw_ = 0;
};

}  // namespace ds
