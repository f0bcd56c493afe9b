// The token model: token streams as the compiler hands them to the plug-in,
// stored flat.
//
// A `TokenBuffer` holds every token of the input in one array, with identifier
// and literal text in one arena, or in a text the buffer borrows (the input
// buffer the tokens were decoded from, which then must outlive it). A group
// is stored as an `Open` entry, its contents, and a `Close` entry; each of
// the two records the index of the other, so skipping a whole group is one
// step. Tokens are named by 32-bit indices; slicing a stream is a pair of
// indices.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/compiler.h"
#include "base/little_endian.h"
#include "base/span.h"
#include "base/string.h"
#include "base/vec.h"

namespace ds {

// Their values are the codes the wire format gives them (host/wire.def).
enum class Delimiter : std::uint8_t {
#define DS_WIRE_DELIMITER(name, code) name = code,
#include "host/wire.def"
};
enum class Spacing : std::uint8_t {
#define DS_WIRE_SPACING(name, code) name = code,
#include "host/wire.def"
};
enum class TokenKind : std::uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4 };

// The characters the compiler makes `Punct` tokens from: what the decoder
// accepts, and what the test host's lexer and readers make punctuation of.
inline constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";
inline bool is_punct_char(char c) {
  return c != '\0' && kPunctChars.find(c) != std::string_view::npos;
}

// One entry of a `TokenBuffer`: 8 bytes, since an input may hold millions.
struct Token {
  TokenKind kind;
  std::uint8_t detail;  // Spacing for Punct, Delimiter for Open and Close.
  char punct;           // The character of a Punct.
  std::uint8_t reserved = 0;
  // Ident, Literal: where the text starts, just behind its length as a
  // little-endian u32 (so the input buffer's records serve as they are).
  // Open, Close: the partner's index.
  std::uint32_t first;
};
static_assert(sizeof(Token) == 8);

// A half-open range of token indices: a token stream or a slice of one.
struct TokenRange {
  TokenIndex begin;
  TokenIndex end;
  constexpr bool empty() const { return begin == end; }
  constexpr std::uint32_t size() const { return end - begin; }
};

class TokenBuffer {
 public:
  std::uint32_t size() const { return static_cast<std::uint32_t>(tokens_.size()); }
  // The index just past the last token.
  TokenIndex end() const { return TokenIndex{size()}; }
  TokenRange all() const { return {TokenIndex{0}, end()}; }

  TokenKind kind(TokenIndex i) const { return tokens_[i.index()].kind; }
  bool is_ident(TokenIndex i) const { return kind(i) == TokenKind::Ident; }
  bool is_punct(TokenIndex i) const { return kind(i) == TokenKind::Punct; }
  bool is_punct(TokenIndex i, char c) const { return is_punct(i) && tokens_[i.index()].punct == c; }
  bool is_literal(TokenIndex i) const { return kind(i) == TokenKind::Literal; }
  bool is_open(TokenIndex i) const { return kind(i) == TokenKind::Open; }
  bool is_close(TokenIndex i) const { return kind(i) == TokenKind::Close; }
  bool is_open(TokenIndex i, Delimiter d) const { return is_open(i) && delimiter(i) == d; }
  // The open or close entry of an invisible group. Forced inline and read
  // from the entry itself: the parser (at -Og) asks it of every token it
  // looks at.
  DS_ALWAYS_INLINE bool is_invisible_delimiter(TokenIndex i) const {
    const Token& token = tokens_[i.index()];
    return (token.kind == TokenKind::Open || token.kind == TokenKind::Close) &&
           static_cast<Delimiter>(token.detail) == Delimiter::None;
  }

  // Identifier text (a raw identifier with its `r#`) or literal source text.
  DS_ALWAYS_INLINE std::string_view text(TokenIndex i) const {
    const char* texts = borrowed_ != nullptr ? borrowed_ : arena_.data();
    const char* text = texts + tokens_[i.index()].first;
    return std::string_view(text, get_u32(text - 4));
  }
  char punct(TokenIndex i) const { return tokens_[i.index()].punct; }
  Spacing spacing(TokenIndex i) const { return static_cast<Spacing>(tokens_[i.index()].detail); }
  Delimiter delimiter(TokenIndex i) const {
    return static_cast<Delimiter>(tokens_[i.index()].detail);
  }
  // For an Open entry the index of its Close, and the reverse.
  TokenIndex partner(TokenIndex i) const { return TokenIndex{tokens_[i.index()].first}; }
  // Whether a token tree starts at `i`: a token of the buffer that is no
  // closing entry (what a copy op may name).
  bool starts_tree(TokenIndex i) const { return i < end() && !is_close(i); }
  // The index just past the token tree that starts at `i`.
  TokenIndex tree_end(TokenIndex i) const { return is_open(i) ? partner(i) + 1 : i + 1; }
  // The contents of the group opened at `i`.
  TokenRange contents(TokenIndex i) const { return {i + 1, partner(i)}; }

  // Own span of a token; the joined span for a group (given its Open entry).
  Span span(TokenIndex i) const { return Span::of_token(is_close(i) ? partner(i) : i); }
  Span open_span(TokenIndex open) const { return Span::of_token(open).open(); }
  Span close_span(TokenIndex open) const { return Span::of_token(open).close(); }

  // Building. Groups must be closed in order; `close_group` returns false when
  // there is no open group.
  void reserve(std::uint32_t tokens, std::size_t text_bytes);
  void push_ident(std::string_view text);
  void push_punct(char c, Spacing spacing);
  void push_literal(std::string_view text);
  // Building on borrowed text: every identifier and literal is then pushed
  // as a place in `texts`, which must outlive the buffer, where its length
  // stands just before it as a little-endian u32; none is copied.
  void borrow_texts(const char* texts) { borrowed_ = texts; }
  void push_borrowed(TokenKind kind, std::uint32_t offset) {
    tokens_.push_back({kind, 0, 0, 0, offset});
  }
  void open_group(Delimiter delimiter);
  bool close_group();
  std::size_t open_groups() const { return open_stack_.size(); }

 private:
  std::uint32_t push_text(std::string_view text);

  Vec<Token> tokens_;
  String arena_;
  const char* borrowed_ = nullptr;
  Vec<TokenIndex> open_stack_;
};

}  // namespace ds
