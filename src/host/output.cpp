#include "host/output.h"

#include <algorithm>

namespace ds {

using wire::OutputOp;
using wire::put_u32;

std::uint8_t* TokenStream::grow(std::size_t bytes) {
  std::size_t at = bytes_.size();
  bytes_.resize(at + bytes);
  return bytes_.data() + at;
}

// One op with a span and a text: a single growth of the buffer.
void TokenStream::text_op(wire::OutputOp op, Span span, std::string_view text) {
  std::uint8_t* at = grow(9 + text.size());
  *at++ = static_cast<std::uint8_t>(op);
  at = put_u32(at, span.raw());
  at = put_u32(at, static_cast<std::uint32_t>(text.size()));
  std::copy(text.begin(), text.end(), at);
}

void TokenStream::ident(std::string_view text, Span span) {
  text_op(OutputOp::Ident, span, text);
}

void TokenStream::punct(char c, Spacing spacing, Span span) {
  std::uint8_t* at = grow(7);
  *at++ = static_cast<std::uint8_t>(OutputOp::Punct);
  at = put_u32(at, span.raw());
  at[0] = static_cast<std::uint8_t>(c);
  at[1] = static_cast<std::uint8_t>(spacing);
}

void TokenStream::path_sep(Span span) {
  punct(':', Spacing::Joint, span);
  punct(':', Spacing::Alone, span);
}

void TokenStream::path(std::initializer_list<std::string_view> segments, Span span) {
  bool first = true;
  for (std::string_view segment : segments) {
    if (!first) path_sep(span);
    ident(segment, span);
    first = false;
  }
}

void TokenStream::lifetime(std::string_view name, Span span) {
  punct('\'', Spacing::Joint, span);
  ident(name, span);
}

void TokenStream::string(std::string_view value, Span span) {
  text_op(OutputOp::String, span, value);
}

void TokenStream::literal(std::string_view source, Span span) {
  text_op(OutputOp::Literal, span, source);
}

void TokenStream::open(Delimiter delimiter, Span span) {
  std::uint8_t* at = grow(6);
  *at++ = static_cast<std::uint8_t>(OutputOp::Open);
  at = put_u32(at, span.raw());
  *at = static_cast<std::uint8_t>(delimiter);
}

void TokenStream::close() {
  bytes_.push_back(static_cast<std::uint8_t>(OutputOp::Close));
}

void TokenStream::copy(TokenIndex input_tree) {
  std::uint8_t* at = grow(5);
  *at++ = static_cast<std::uint8_t>(OutputOp::Copy);
  put_u32(at, input_tree);
}

void TokenStream::copy_trees(const TokenBuffer& input, TokenRange range) {
  for (TokenIndex i = range.begin; i < range.end; i = input.tree_end(i)) copy(i);
}

void TokenStream::append(const TokenStream& other) {
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
}

}  // namespace ds
