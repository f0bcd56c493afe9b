// `OpWriter`: writes the core's output token stream as the ops the bridge
// reads (see host/wire.h), directly in their wire form, so that handing the
// result over is a single buffer. It is not a token stream itself: what it
// has written can only be read back by decoding the ops.
//
// Every token the bridge builds is work on its side and on the compiler's,
// while the compiler lexes a source text of a hundred tokens in one call. So
// a stream made with `Made::AsSource` writes runs of made tokens that
// carry the call-site span as Rust source text that lexes back to exactly
// those tokens, spacing included: all runs go in one `sources` op, each run
// then a `source` op naming its part, equal runs shared. What source text
// cannot say exactly stays an op: tokens and groups with spans of their own,
// invisible groups, a joint punctuation before anything but punctuation (the
// `'` of a lifetime excepted), a literal with a sign, and a string value that
// is not ASCII (the compiler's own literal operation may escape it otherwise).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "host/tokens.h"
#include "host/wire.h"

namespace ds {

class OpWriter {
 public:
  // How made tokens with the call-site span are written.
  enum class Made : std::uint8_t { AsOps, AsSource };

  OpWriter() = default;
  explicit OpWriter(Made made) : as_source_(made == Made::AsSource) {}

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

  // The tokens of `other`, a `Made::AsOps` stream.
  void append(const OpWriter& other);

  // Room for about `bytes` bytes of output.
  void reserve(std::size_t bytes);
  bool empty() const { return bytes_.empty() && sources_.empty() && held_.empty(); }
  // The ops written so far. Of a `Made::AsSource` stream only `finish` gives
  // the whole output.
  const Vec<std::uint8_t>& bytes() const { return bytes_; }
  Vec<std::uint8_t> take_bytes() { return std::move(bytes_); }

  // The output for the bridge: the source text first, then the ops, where
  // copies of adjacent input trees that together make the whole `item` of
  // `input` are one `copy item` op (the bridge answers it with the
  // compiler's own stream).
  Vec<std::uint8_t> finish(const TokenBuffer& input, TokenRange item) &&;

 private:
  // What follows held joint punctuation, as far as source text cares.
  struct Next {
    enum class Kind : std::uint8_t { Punct, Ident, RawIdent, Other } kind;
    char punct = 0;

    static Next other() { return {Kind::Other}; }
    // Whether a joint `c` can be written against this in source text and
    // still lex as itself with the same spacing.
    bool takes_joint(char c) const;
  };
  // A run's text as a place in `sources_`, which grows while runs are looked
  // up, so that a place stays valid where a view would not.
  struct RunText {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t hash;  // Of the text, kept for the table to grow by.
  };
  struct CopyOp {
    std::uint32_t offset;
    TokenIndex tree;
  };
  static constexpr std::uint32_t kNoRun = ~std::uint32_t{0};

  // Appends `bytes` bytes and gives where they start, to be filled in.
  std::uint8_t* grow(std::size_t bytes);
  void text_op(wire::OutputOp op, Span span, std::string_view text);
  void punct_op(char c, Spacing spacing, Span span);
  void open_op(Delimiter delimiter, Span span);

  // Source text. `settle` decides the held joint punctuation against what
  // comes next; `before_op` turns the text written so far into runs and the
  // groups opened as text into ops.
  void settle(Next next) {
    if (!held_.empty()) settle_held(next);
  }
  void settle_held(Next next);
  bool starts_text(Span span, bool expressible, Next next);
  void before_op();
  void start_run() {
    if (run_start_ != kNoRun) return;
    run_start_ = static_cast<std::uint32_t>(sources_.size());
    put('(');
  }
  void end_run();
  void write_run(std::string_view text);
  std::uint32_t find_or_add_run(RunText text);
  void append_string_literal(std::string_view value);
  void put(std::string_view text) { sources_.append(text.data(), text.data() + text.size()); }
  void put(char c) { sources_.push_back(c); }

  Vec<std::uint8_t> bytes_;
  // Where each copy op is, for `finish`.
  Vec<CopyOp> copies_;
  bool as_source_ = false;
  // Every distinct run, each in parentheses.
  Vec<char> sources_;
  // Where the `(` of the run being written is in `sources_`, or `kNoRun`.
  std::uint32_t run_start_ = kNoRun;
  // Where the groups opened as text in that run open, innermost last.
  Vec<std::uint32_t> text_groups_;
  // Joint punctuation that the next token decides on.
  String held_;
  // The text of a run being split around groups, kept for its storage.
  String split_text_;
  // The distinct runs, and an open-addressing table of them (run number + 1;
  // 0 is a free slot).
  Vec<RunText> runs_;
  Vec<std::uint32_t> run_slots_;
};

}  // namespace ds
