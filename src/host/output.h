// `TokenStream`: an output token stream, written directly in the wire form
// the bridge reads (see host/wire.h), so that handing the result over is a
// single buffer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/tokens.h"
#include "host/wire.h"

namespace ds {

class TokenStream {
 public:
  // Made tokens. Punctuation is alone unless joint is asked for.
  void ident(std::string_view text, Span span = Span::call_site());
  void punct(char c, Spacing spacing = Spacing::Alone, Span span = Span::call_site());
  // `::` as `:` joint then `:` alone.
  void path_sep(Span span = Span::call_site());
  // `a::b::c` from its segments.
  void path(std::initializer_list<std::string_view> segments, Span span = Span::call_site());
  // A lifetime: `'` joint then the identifier `name`.
  void lifetime(std::string_view name, Span span = Span::call_site());
  // A string literal denoting exactly `value`.
  void string(std::string_view value, Span span = Span::call_site());
  void literal(std::string_view source, Span span = Span::call_site());
  void open(Delimiter delimiter, Span span = Span::call_site());
  void close();

  // Copied tokens: input token trees, unchanged, with their own spans.
  void copy(TokenIndex input_tree);
  // Every token tree of `range`, which must hold whole trees.
  void copy_trees(const TokenBuffer& input, TokenRange range);

  void append(const TokenStream& other);

  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  bool empty() const { return bytes_.empty(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take_bytes() { return std::move(bytes_); }

 private:
  // Appends `bytes` bytes and gives where they start, to be filled in.
  std::uint8_t* grow(std::size_t bytes);
  void text_op(wire::OutputOp op, Span span, std::string_view text);

  std::vector<std::uint8_t> bytes_;
};

}  // namespace ds
