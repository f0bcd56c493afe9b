// The parse stream `Parser`, a position over a range of a `TokenBuffer`,
// with what every grammar uses around it: the state shared by the streams
// of one parse, the nesting limit and its guard, the reserved words, and
// `parse_whole`, which runs a grammar over a whole stream.
//
// Lookahead (`peek_*`) never fails and leaves no trace. Consuming functions
// give a `Result`, whose error is an `Error` value placed at the current
// position. Invisible groups are looked through: their delimiters are skipped
// wherever a token is read, as if their contents stood in their place.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/compiler.h"
#include "base/error.h"
#include "base/optional.h"
#include "base/vec.h"
#include "host/tokens.h"

namespace ds {

// Nesting beyond this many levels is refused with an error instead of
// risking the stack. A level is a construct that holds others: a group in a
// type or an expression (a macro fragment too), a generic argument list, a
// reference, pointer, function pointer or qualified path type, the head of
// `if`, `match`, `while` or `for`. Every recursion of the grammars passes
// through one; the item's own groups (fields, variants, attributes) do not
// nest and take none.
inline constexpr unsigned kMaxNestingDepth = 512;

// State shared by all parse streams of one whole-stream parse.
struct ParseState {
  // The first group whose contents were not consumed completely.
  Optional<Error> leftover;
  unsigned depth = 0;
};

class Fork;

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
  // A copy to try a parse on, with state of its own (see `Fork`).
  Fork fork() const;

  // Consumes punctuation `c`, or fails with "expected `c`".
  Result<TokenIndex> expect_punct(char c);
  // Consumes `::`; gives the index of its first `:`.
  Result<TokenIndex> expect_path_sep();
  Result<TokenIndex> expect_keyword(std::string_view word);
  // Consumes an identifier that is not a reserved word.
  Result<TokenIndex> expect_ident();
  // Consumes any identifier, reserved words included.
  Result<TokenIndex> expect_any_ident();
  // Consumes a lifetime (`'` joint, identifier); gives the index of `'`.
  Result<TokenIndex> expect_lifetime();

  // Groups. Each of these consumes a group and runs `body` on a stream over
  // its contents (ending at the closing delimiter), giving what `body` gives
  // (a `Status` or a `Result`). When `body` succeeds, the contents must have
  // been used up: the first group left with tokens unread is recorded, once
  // per whole-stream parse, and `parse_whole` reports it. So no grammar can
  // forget the check, as with syn's nested streams when they are dropped.
  //
  // The group with delimiter `d`, or fails with `message` when the next
  // token is no such group.
  template <class Body>
  auto parse_group(Delimiter d, std::string_view message, Body&& body)
      -> decltype(body(std::declval<Parser&>())) {
    if (!peek_group(d)) return error(message);
    return parse_next_group(static_cast<Body&&>(body));
  }
  // The next token tree, which must be a group of any delimiter.
  template <class Body>
  auto parse_next_group(Body&& body) -> decltype(body(std::declval<Parser&>())) {
    Parser inner = enter_next_group();
    return run_group_body(inner, body);
  }
  // Whether the current position (before any look-through) starts a
  // non-empty invisible group: a macro fragment. Closing invisible
  // delimiters and empty invisible groups in front are passed over.
  bool peek_fragment() const { return fragment_start() < end_; }
  // The fragment that `peek_fragment` found.
  template <class Body>
  auto parse_fragment(Body&& body) -> decltype(body(std::declval<Parser&>())) {
    TokenIndex open = fragment_start();
    pos_ = tokens_->tree_end(open);
    Parser inner = contents_of(open);
    return run_group_body(inner, body);
  }
  // A stream over the contents of the group at `group`, to look into it:
  // nothing is consumed, and nothing is checked of what it leaves.
  Parser contents_of(TokenIndex group) const {
    return Parser(*tokens_, tokens_->contents(group), tokens_->close_span(group), *state_);
  }

  // Runs `body` (no arguments) one nesting level deeper, giving what it
  // gives (a `Status` or a `Result`), or fails with the nesting error
  // before it runs when the level would pass `kMaxNestingDepth`. So no
  // grammar can forget the check, as with the groups' leftovers.
  template <class Body>
  auto nested(Body&& body) -> decltype(body()) {
    if (state_->depth >= kMaxNestingDepth) return too_deep();
    ++state_->depth;
    auto result = body();
    --state_->depth;
    return result;
  }

 private:
  friend class Fork;
  // The error of a level too many.
  Error too_deep() const;

  // Every peek goes through this: the usual case, a token that is no
  // invisible delimiter, is decided here without a call (forced inline, as
  // -Og would keep it a call).
  DS_ALWAYS_INLINE TokenIndex skip_invisible(TokenIndex i) const {
    if (i < end_ && !tokens_->is_invisible_delimiter(i)) return i;
    return skip_invisible_from(i);
  }
  TokenIndex skip_invisible_from(TokenIndex i) const;
  TokenIndex fragment_start() const {
    if (pos_ < end_ && !tokens_->is_invisible_delimiter(pos_)) return end_;
    return fragment_start_slow();
  }
  TokenIndex fragment_start_slow() const;

  Parser enter_next_group();
  template <class Body>
  auto run_group_body(Parser& inner, Body& body) -> decltype(body(inner)) {
    auto result = body(inner);
    if (result.ok()) finish_group(inner);
    return result;
  }
  // Records, once per whole-stream parse, a group left with tokens unread.
  void finish_group(const Parser& inner) const;

  const TokenBuffer* tokens_;
  TokenIndex pos_;
  TokenIndex end_;
  Span end_span_;
  ParseState* state_;
};

// Lookahead that remembers what it was asked, as syn's `Lookahead1`: when
// none of its peeks matched, `error` says what was expected ("expected X",
// "expected X or Y", "expected one of: X, Y, Z").
class Lookahead {
 public:
  explicit Lookahead(const Parser& p) : parser_(&p) {}

  // The keyword `word`, expected as "`word`".
  bool peek_keyword(std::string_view word) {
    return note(parser_->peek_ident(word), {Expected::Kind::Keyword, word});
  }
  // Punctuation `c`, expected as "`c`".
  bool peek_punct(char c) { return note(parser_->peek_punct(c), {Expected::Kind::Punct, {}, c}); }
  // A group, expected as "parentheses", "curly braces" or "square brackets".
  bool peek_group(Delimiter d) {
    return note(parser_->peek_group(d), {Expected::Kind::Group, {}, 0, d});
  }

  // The error at the current position, naming everything peeked for.
  Error error() const;

 private:
  struct Expected {
    enum class Kind : std::uint8_t { Keyword, Punct, Group } kind;
    std::string_view word;
    char punct = 0;
    Delimiter delimiter = Delimiter::None;
  };
  static constexpr unsigned kMaxExpected = 8;

  bool note(bool matched, Expected expected) {
    if (!matched && count_ < kMaxExpected) expected_[count_++] = expected;
    return matched;
  }

  const Parser* parser_;
  Expected expected_[kMaxExpected] = {};
  unsigned count_ = 0;
};

// A stream to try a parse on: a copy of its parent's position with state of
// its own, so that what a discarded attempt records (a group it left
// unread) never reaches the parent. `commit` moves the parent to where the
// attempt stopped and hands on what it recorded, as if the parent had
// parsed it.
class Fork {
 public:
  explicit Fork(const Parser& parent) : state_{{}, parent.state_->depth}, stream_(parent) {
    stream_.state_ = &state_;
  }
  Fork(const Fork&) = delete;
  Fork& operator=(const Fork&) = delete;

  Parser& operator*() { return stream_; }
  Parser* operator->() { return &stream_; }
  void commit(Parser& parent) {
    parent.pos_ = stream_.position();
    if (state_.leftover && !parent.state_->leftover) {
      parent.state_->leftover = std::move(state_.leftover);
    }
  }

 private:
  ParseState state_;
  Parser stream_;
};

inline Fork Parser::fork() const {
  return Fork(*this);
}

// Separated lists, as syn's `parse_terminated`: items with a `,` between
// each two, possibly none, possibly a `,` after the last.
//
// The list up to where `at_list_end(p)` holds (a `>` that closes it, what
// ends a where clause); `parse_item(p)` gives a `Status`, and `on_comma`
// gets each `,` read.
template <class AtEnd, class ParseItem, class OnComma>
Status parse_separated(Parser& p, AtEnd&& at_list_end, ParseItem&& parse_item, OnComma&& on_comma) {
  while (!at_list_end(p)) {
    DS_TRY(parse_item(p));
    if (at_list_end(p)) break;
    DS_TRY_ASSIGN(TokenIndex comma, p.expect_punct(','));
    on_comma(comma);
  }
  return ok();
}
template <class AtEnd, class ParseItem>
Status parse_separated(Parser& p, AtEnd&& at_list_end, ParseItem&& parse_item) {
  return parse_separated(p, at_list_end, parse_item, [](TokenIndex) {});
}

// What ends a list inside `<...>`.
inline bool at_closing_angle(const Parser& p) {
  return p.peek_punct('>');
}

// The list filling the whole of `p`. With an item parser that gives a
// `Result<T>`, the list is a `Result<Vec<T>>` of the items in order, with
// room made first for `expected_items`.
template <class ParseItem>
auto parse_terminated(Parser& p, ParseItem&& parse_item, std::size_t expected_items = 0) {
  auto at_end = [](const Parser& q) { return q.at_end(); };
  using ItemResult = decltype(parse_item(p));
  if constexpr (std::is_same_v<ItemResult, Status>) {
    return parse_separated(p, at_end, parse_item);
  } else {
    using Item = std::remove_cvref_t<decltype(std::declval<ItemResult&>().value())>;
    Vec<Item> items;
    items.reserve(expected_items);
    Status list = parse_separated(p, at_end, [&](Parser& q) -> Status {
      ItemResult item = parse_item(q);
      if (!item.ok()) return item.take_error();
      items.push_back(std::move(item.value()));
      return ok();
    });
    if (!list.ok()) return Result<Vec<Item>>(list.take_error());
    return Result<Vec<Item>>(std::move(items));
  }
}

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
Optional<Leftover> find_leftover(const TokenBuffer& tokens, TokenRange range);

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
