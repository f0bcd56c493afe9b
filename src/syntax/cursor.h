// The parse stream: a position over a range of a `TokenBuffer`.
//
// Lookahead (`peek_*`) never fails and leaves no trace. Consuming functions
// give a `Result`, whose error is an `Error` value placed at the current
// position. Invisible groups are looked through: their delimiters are skipped
// wherever a token is read, as if their contents stood in their place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "host/tokens.h"

namespace ds {

// Nesting beyond this depth (groups entered, types, expressions, generic
// arguments) is refused with an error instead of risking the stack.
inline constexpr unsigned kMaxNestingDepth = 512;

// State shared by all parse streams of one whole-stream parse.
struct ParseState {
  // The first group whose contents were not consumed completely.
  std::optional<Error> leftover;
  unsigned depth = 0;
};

class Parser {
 public:
  Parser(const TokenBuffer& tokens, TokenRange range, Span end_span, ParseState& state)
      : tokens_(&tokens), pos_(range.begin), end_(range.end), end_span_(end_span), state_(&state) {}

  const TokenBuffer& tokens() const { return *tokens_; }
  ParseState& state() const { return *state_; }

  // The index of the next token, looking through invisible groups, or
  // `end()` when there is none.
  TokenIndex next() const { return skip_invisible(pos_); }
  // The index of the token after the one at `i` (which must be a real token).
  TokenIndex after(TokenIndex i) const { return skip_invisible(tokens_->tree_end(i)); }
  TokenIndex nth(unsigned n) const;
  TokenIndex end() const { return end_; }
  TokenIndex position() const { return pos_; }
  // The end of what was consumed since `begin` (a position), taking in the
  // closing delimiters of invisible groups opened since then, so that
  // `{begin, consumed_end(begin)}` holds whole token trees.
  TokenIndex consumed_end(TokenIndex begin) const;
  bool at_end() const { return next() >= end_; }

  bool peek_ident() const { return is_ident(next()); }
  bool peek_ident(std::string_view text) const { return is_ident(next(), text); }
  bool peek_punct(char c) const { return is_punct(next(), c); }
  // A punctuation `a` glued to a following `b`, as the first two characters
  // of `::`, `->` or `=>`.
  bool peek_punct2(char a, char b) const { return is_punct2(next(), a, b); }
  bool peek_path_sep() const { return peek_punct2(':', ':'); }
  bool peek_literal() const { return is_literal(next()); }
  bool peek_group(Delimiter d) const { return is_group(next(), d); }
  bool peek_lifetime() const;

  bool is_ident(TokenIndex i) const { return i < end_ && tokens_->is_ident(i); }
  bool is_ident(TokenIndex i, std::string_view t) const {
    return is_ident(i) && tokens_->text(i) == t;
  }
  bool is_punct(TokenIndex i, char c) const { return i < end_ && tokens_->is_punct(i, c); }
  bool is_punct2(TokenIndex i, char a, char b) const;
  bool is_literal(TokenIndex i) const { return i < end_ && tokens_->is_literal(i); }
  bool is_group(TokenIndex i, Delimiter d) const { return i < end_ && tokens_->is_open(i, d); }
  bool is_group(TokenIndex i) const { return i < end_ && tokens_->is_open(i); }

  // The span of the current position: the next token's own span (a group's
  // opening delimiter), or the end-of-input span.
  Span span() const;
  Span end_span() const { return end_span_; }
  // An error at the current position; at the end of input the message gets
  // "unexpected end of input, " in front.
  Error error(std::string_view message) const;

  // Consumes the next token tree (a group whole) and gives its index.
  TokenIndex bump();
  void seek(TokenIndex pos) { pos_ = pos; }
  // A copy to try a parse on; commit with `seek(fork.position())`.
  Parser fork() const { return *this; }

  // Consumes punctuation `c`, or fails with "expected `c`" (`display`).
  Result<TokenIndex> expect_punct(char c, std::string_view display);
  // Consumes `::`; gives the index of its first `:`.
  Result<TokenIndex> expect_path_sep();
  Result<TokenIndex> expect_keyword(std::string_view word);
  // Consumes an identifier that is not a reserved word.
  Result<TokenIndex> expect_ident();
  // Consumes any identifier, reserved words included.
  Result<TokenIndex> expect_any_ident();
  // Consumes a lifetime (`'` joint, identifier); gives the index of `'`.
  Result<TokenIndex> expect_lifetime();

  // Consumes a group with delimiter `d` and gives a stream over its contents
  // (ending at its closing delimiter), or fails with `message`.
  Result<Parser> enter_group(Delimiter d, std::string_view message);
  // Consumes a group of any delimiter and gives a stream over its contents.
  Parser enter_next_group();
  // Records, once per whole-stream parse, a group left with tokens unread.
  void finish_group(const Parser& inner) const;

  // Depth accounting for recursive constructs; see `kMaxNestingDepth`.
  Status descend();
  void ascend() const { --state_->depth; }

 private:
  // Every peek goes through this: the usual case, a token that is no
  // invisible delimiter, is decided here without a call.
  TokenIndex skip_invisible(TokenIndex i) const {
    if (i < end_ && !tokens_->is_invisible_delimiter(i)) return i;
    return skip_invisible_from(i);
  }
  TokenIndex skip_invisible_from(TokenIndex i) const;

  const TokenBuffer* tokens_;
  TokenIndex pos_;
  TokenIndex end_;
  Span end_span_;
  ParseState* state_;
};

// Keeps one level of nesting for the lifetime of a scope.
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p) : parser_(&p), status_(p.descend()) {}
  ~DepthGuard() {
    if (status_.ok()) parser_->ascend();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  Status& status() { return status_; }

 private:
  Parser* parser_;
  Status status_;
};

// Whether `text` is one of the reserved words that can never name a path
// segment or a field (raw identifiers never are).
bool is_reserved_word(std::string_view text);

// Where the whole-stream rules find a leftover token in `range`: looks
// through invisible groups, skipping empty ones. Gives the token and whether
// it lies inside a non-empty invisible group.
struct Leftover {
  TokenIndex token;
  bool inside_invisible;
};
std::optional<Leftover> find_leftover(const TokenBuffer& tokens, TokenRange range);

// Runs `grammar` over the whole of `range` with the whole-stream rules: the
// end-of-input span is the call-site span; after a successful grammar, the
// first group left with unread tokens, then any token left at the top level,
// is an error.
template <class T, class Grammar>
Result<T> parse_whole(const TokenBuffer& tokens, TokenRange range, Grammar&& grammar) {
  ParseState state;
  Parser parser(tokens, range, Span::call_site(), state);
  Result<T> result = grammar(parser);
  if (!result.ok()) return result;
  if (state.leftover) return std::move(*state.leftover);
  if (auto left = find_leftover(tokens, {parser.position(), range.end})) {
    return Error::at(tokens.span(left->token), "unexpected token");
  }
  return result;
}

}  // namespace ds
