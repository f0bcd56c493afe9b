/*
 * Builds the flat token array by appending, with a stack of open groups through which a closing
 * entry finds its opening one.
 */
#include "host/tokens.h"

namespace ds {

void TokenBuffer::reserve(std::uint32_t tokens, std::size_t text_bytes) {
  tokens_.reserve(tokens);
  arena_.reserve(text_bytes);
}

std::uint32_t TokenBuffer::push_text(std::string_view text) {
  std::uint8_t length[4];
  put_u32(length, static_cast<std::uint32_t>(text.size()));
  arena_.append(std::string_view(reinterpret_cast<const char*>(length), 4));
  // Taken after the length is appended, so it names the first text byte, and `text` finds the
  // length four bytes before it. In an empty arena "ab" gets offset 4.
  auto offset = static_cast<std::uint32_t>(arena_.size());
  arena_.append(text);
  return offset;
}

void TokenBuffer::push_ident(std::string_view text) {
  std::uint32_t offset = push_text(text);
  tokens_.push_back({TokenKind::Ident, 0, 0, 0, offset});
}

void TokenBuffer::push_punct(char c, Spacing spacing) {
  tokens_.push_back({TokenKind::Punct, static_cast<std::uint8_t>(spacing), c, 0, 0});
}

void TokenBuffer::push_literal(std::string_view text) {
  std::uint32_t offset = push_text(text);
  tokens_.push_back({TokenKind::Literal, 0, 0, 0, offset});
}

void TokenBuffer::open_group(Delimiter delimiter) {
  open_stack_.push_back(TokenIndex{size()});
  tokens_.push_back({TokenKind::Open, static_cast<std::uint8_t>(delimiter), 0, 0, 0});
}

bool TokenBuffer::close_group() {
  if (open_stack_.empty()) return false;
  TokenIndex open = open_stack_.back();
  open_stack_.pop_back();
  Token& opening = tokens_[open.index()];
  // `size()` is still the index the Close entry is about to get. For `(a)` in an empty buffer,
  // Open at 0 gets 2 and Close at 2 gets 0.
  opening.first = size();
  tokens_.push_back({TokenKind::Close, opening.detail, 0, 0, open.index()});
  return true;
}

}  // namespace ds
