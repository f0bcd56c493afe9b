#include "host/output.h"

namespace ds {

using wire::OutputOp;

void TokenStream::u32(std::uint32_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 16));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 24));
}

void TokenStream::text(std::string_view text) {
  u32(static_cast<std::uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void TokenStream::ident(std::string_view text_, Span span) {
  op(OutputOp::Ident);
  u32(span.raw());
  text(text_);
}

void TokenStream::punct(char c, Spacing spacing, Span span) {
  op(OutputOp::Punct);
  u32(span.raw());
  bytes_.push_back(static_cast<std::uint8_t>(c));
  bytes_.push_back(static_cast<std::uint8_t>(spacing));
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
  op(OutputOp::String);
  u32(span.raw());
  text(value);
}

void TokenStream::literal(std::string_view source, Span span) {
  op(OutputOp::Literal);
  u32(span.raw());
  text(source);
}

void TokenStream::open(Delimiter delimiter, Span span) {
  op(OutputOp::Open);
  u32(span.raw());
  bytes_.push_back(static_cast<std::uint8_t>(delimiter));
}

void TokenStream::close() {
  op(OutputOp::Close);
}

void TokenStream::copy(TokenIndex input_tree) {
  op(OutputOp::Copy);
  u32(input_tree);
}

void TokenStream::copy_trees(const TokenBuffer& input, TokenRange range) {
  for (TokenIndex i = range.begin; i < range.end; i = input.tree_end(i)) copy(i);
}

void TokenStream::append(const TokenStream& other) {
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
}

}  // namespace ds
