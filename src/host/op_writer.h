// `OpWriter`: writes the core's output token stream as the ops the bridge
// reads (see host/wire.h), directly in their wire form, so that handing the
// result over is a single buffer. It is not a token stream itself: what it
// has written can only be read back by decoding the ops.
//
// Every token the bridge builds is work on its side and on the compiler's,
// while the compiler lexes a source text of a hundred tokens in one call. So
// the writer writes runs of made tokens that carry the call-site span as
// Rust source text that lexes back to exactly those tokens, spacing
// included: all runs go in one `Sources` op, each run then a `Source` op
// naming its part, equal runs shared. What source text cannot say exactly
// stays an op: tokens and groups with spans of their own, invisible groups,
// a joint punctuation before anything but punctuation (the `'` of a
// lifetime excepted), a literal with a sign, and a string value that is not
// ASCII (the compiler's own literal operation may escape it otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/compiler.h"
#include "base/string.h"
#include "base/vec.h"
#include "host/made_tokens.h"
#include "host/output_buffer.h"
#include "host/tokens.h"
#include "host/wire.h"

namespace ds {

class OpWriter : public MadeTokens<OpWriter> {
 public:
  OpWriter() = default;

  // Made tokens. Punctuation is alone unless joint is asked for.
  void ident(std::string_view text, Span span = Span::call_site());
  void punct(char c, Spacing spacing = Spacing::Alone, Span span = Span::call_site());
  // `::` as `:` joint then `:` alone; `path` and `lifetime` come with
  // `MadeTokens`.
  void path_sep(Span span = Span::call_site());
  // A string literal denoting exactly `value`.
  void string(std::string_view value, Span span = Span::call_site());
  // A string literal denoting the concatenation of `parts`, made without
  // the concatenation.
  void string(TextParts parts, Span span = Span::call_site());
  // `string({a, b})`, which a view could also be made from.
  void string(std::initializer_list<std::string_view> parts, Span span = Span::call_site()) {
    string(TextParts(parts), span);
  }
  void literal(std::string_view source, Span span = Span::call_site());
  void open(Delimiter delimiter, Span span = Span::call_site());
  void close();

  // Copied tokens: input token trees, unchanged, with their own spans.
  void copy(TokenIndex input_tree);
  // The item whose copies `finish` makes one op: given before they are
  // written, only copies that may make it are kept (every marker copies
  // the item's name), else every copy.
  void find_item(const TokenBuffer& input, TokenRange item) {
    item_input_ = &input;
    item_ = item;
  }
  // Every token tree of `range`, which must hold whole trees.
  void copy_trees(const TokenBuffer& input, TokenRange range);

  // A writer that keeps nothing but measures what a writer given the same
  // tokens needs (`measured`), so that the output is sized by the code that
  // writes it: it holds the text of the run being written only, and tells
  // runs apart by a 64-bit hash of their text.
  // (Out of line: inline, it would have every unit that includes this
  // compile the writer's move and destruction.)
  static OpWriter measuring();
  // The most source text held at once, the ops, and the distinct runs.
  struct Size {
    std::size_t text = 0;
    std::size_t ops = 0;
    std::size_t runs = 0;
  };
  // What a measuring writer has measured, the groups still open included.
  Size measured() &&;
  // Room for `text_bytes` of source text and `op_bytes` of ops, in the one
  // buffer that `finish` then makes the output in, and for `runs` distinct
  // runs, before anything is written: with a measured size, the writer
  // never grows.
  void reserve(std::size_t text_bytes, std::size_t op_bytes, std::size_t runs = 16);

  // The output for the bridge: the source text first, then the ops, where
  // copies of adjacent input trees that together make the whole `item` of
  // `input` are one `copy item` op (the bridge answers it with the
  // compiler's own stream). Made in place, so that the output is not held
  // twice.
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
  // A run's text as a place in the text, which grows while runs are looked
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

  void keep_item_copy(std::uint32_t at, TokenIndex tree);
  // Appends `bytes` bytes and gives where they start, to be filled in.
  std::uint8_t* grow(std::size_t bytes);
  void text_op(wire::OutputOp op, Span span, std::string_view text);
  void punct_op(char c, Spacing spacing, Span span);
  void open_op(Delimiter delimiter, Span span);

  // Source text. `settle` decides the held joint punctuation against what
  // comes next; `before_op` turns the text written so far into runs and the
  // groups opened as text into ops.
  DS_ALWAYS_INLINE void settle(Next next) {
    if (!held_.empty()) settle_held(next);
  }
  void settle_held(Next next);
  DS_ALWAYS_INLINE bool starts_text(Span span, bool expressible, Next next);
  void before_op();
  DS_ALWAYS_INLINE void start_run() {
    if (run_start_ != kNoRun) return;
    run_start_ = static_cast<std::uint32_t>(buffer_.text_size());
    put('(');
  }
  void end_run();
  void split_run();
  void source_op(std::uint32_t run);
  std::uint32_t find_or_add_run(RunText text);
  void put_escaped(std::string_view value);
  DS_ALWAYS_INLINE void put(std::string_view text) {
    buffer_.append_text(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  DS_ALWAYS_INLINE void put(char c) { buffer_.push_text(static_cast<std::uint8_t>(c)); }
  std::string_view source_text() const {
    if (buffer_.text_empty()) return {};
    return {reinterpret_cast<const char*>(buffer_.text()), buffer_.text_size()};
  }
  // The ops with the copies that make the item replaced, in place.
  void mark_whole_item(const TokenBuffer& input, TokenRange item);
  // Measuring: the writer would hold a run of `run_size` bytes beside what
  // the runs before kept; the run's text is dropped once counted, and a
  // literal's text is a digest, never held.
  void note_text_peak(std::size_t run_size);
  void forget_text();
  void put_digest(std::string_view part);

  // The source text, every distinct run in parentheses, and the ops.
  OutputBuffer buffer_;
  // Where each copy op is, for `finish`.
  Vec<CopyOp> copies_;
  const TokenBuffer* item_input_ = nullptr;
  TokenRange item_;
  // Where in `copies_` the copies of the item being followed start, or
  // `kNoRun`, and the tree that continues them.
  std::uint32_t item_copies_ = kNoRun;
  TokenIndex item_next_;
  // Where the `(` of the run being written is in the text, or `kNoRun`.
  std::uint32_t run_start_ = kNoRun;
  // Where the groups opened as text in that run open, innermost last.
  Vec<std::uint32_t> text_groups_;
  // Joint punctuation that the next token decides on.
  String held_;
  // The distinct runs, and an open-addressing table of them (run number + 1;
  // 0 is a free slot).
  Vec<RunText> runs_;
  Vec<std::uint32_t> run_slots_;
  // Measuring: what was measured (`text`: the text the runs so far keep),
  // the most text held at once, and where the ops of fixed size go.
  bool measuring_ = false;
  Size measured_;
  std::size_t measured_peak_text_ = 0;
  // The digests in the run's text, and how many more bytes the literals
  // they stand for take than they do (fewer, for a short literal).
  struct Digest {
    std::size_t at;
    std::ptrdiff_t extra;
  };
  Vec<Digest> digests_;
  std::ptrdiff_t hidden_ = 0;
  static constexpr std::size_t kLargestFixedOp = 8;
  std::uint8_t scratch_op_[kLargestFixedOp] = {};
};

}  // namespace ds
