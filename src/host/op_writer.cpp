#include "host/op_writer.h"

#include <cstring>

#include "host/source_runs.h"

namespace ds {

using wire::OutputOp;
using wire::put_u32;

namespace {

char open_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Brace ? '{' : '[';
}

char close_char(char open) {
  return open == '(' ? ')' : open == '{' ? '}' : ']';
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool OpWriter::Next::takes_joint(char c) const {
  // `'` only as the lifetime `'name`.
  if (c == '\'') return kind == Kind::Ident;
  // Against punctuation, which must not start a lifetime or, with `c`, a
  // comment.
  return kind == Kind::Punct && punct != '\'' && !(c == '/' && (punct == '/' || punct == '*'));
}

void OpWriter::reserve(std::size_t bytes) {
  if (as_source_) {
    // Most of it is source text then; the ops are copies and references.
    sources_.reserve(bytes);
    bytes_.reserve(bytes / 8);
    copies_.reserve(bytes / 64);
    runs_.reserve(bytes / 128);
  } else {
    bytes_.reserve(bytes);
  }
}

std::uint8_t* OpWriter::grow(std::size_t bytes) {
  std::size_t at = bytes_.size();
  bytes_.resize(at + bytes);
  return bytes_.data() + at;
}

// One op with a span and a text: a single growth of the buffer.
void OpWriter::text_op(wire::OutputOp op, Span span, std::string_view text) {
  std::uint8_t* at = grow(9 + text.size());
  *at++ = static_cast<std::uint8_t>(op);
  at = put_u32(at, span.raw());
  at = put_u32(at, static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
}

void OpWriter::punct_op(char c, Spacing spacing, Span span) {
  std::uint8_t* at = grow(7);
  *at++ = static_cast<std::uint8_t>(OutputOp::Punct);
  at = put_u32(at, span.raw());
  at[0] = static_cast<std::uint8_t>(c);
  at[1] = static_cast<std::uint8_t>(spacing);
}

void OpWriter::open_op(Delimiter delimiter, Span span) {
  std::uint8_t* at = grow(6);
  *at++ = static_cast<std::uint8_t>(OutputOp::Open);
  at = put_u32(at, span.raw());
  *at = static_cast<std::uint8_t>(delimiter);
}

// A made token that source text can say (`expressible`) goes into the run;
// any other token is written as an op, after what precedes it is settled.
inline bool OpWriter::starts_text(Span span, bool expressible, Next next) {
  if (as_source_ && span.is_call_site() && expressible) {
    settle(next);
    start_run();
    return true;
  }
  before_op();
  return false;
}

void OpWriter::ident(std::string_view text, Span span) {
  Next next{text.starts_with("r#") ? Next::Kind::RawIdent : Next::Kind::Ident};
  if (starts_text(span, !text.empty(), next)) {
    put(text);
    put(' ');
    return;
  }
  text_op(OutputOp::Ident, span, text);
}

void OpWriter::punct(char c, Spacing spacing, Span span) {
  if (as_source_ && span.is_call_site() && spacing == Spacing::Joint) {
    // Written once the next token shows it can be.
    held_ += c;
    return;
  }
  // A `'` alone is no lifetime, which is all source text makes of it.
  if (starts_text(span, c != '\'', {Next::Kind::Punct, c})) {
    put(c);
    put(' ');
    return;
  }
  punct_op(c, spacing, span);
}

void OpWriter::path_sep(Span span) {
  if (starts_text(span, true, {Next::Kind::Punct, ':'})) {
    put(":: ");
    return;
  }
  punct(':', Spacing::Joint, span);
  punct(':', Spacing::Alone, span);
}

void OpWriter::path(std::initializer_list<std::string_view> segments, Span span) {
  bool first = true;
  for (std::string_view segment : segments) {
    if (!first) path_sep(span);
    ident(segment, span);
    first = false;
  }
}

void OpWriter::lifetime(std::string_view name, Span span) {
  punct('\'', Spacing::Joint, span);
  ident(name, span);
}

void OpWriter::string(std::string_view value, Span span) {
  if (starts_text(span, is_ascii(value), Next::other())) {
    append_string_literal(value);
    put(' ');
    return;
  }
  text_op(OutputOp::String, span, value);
}

void OpWriter::literal(std::string_view source, Span span) {
  // `-1` is one literal token here, but two tokens in source text.
  if (starts_text(span, !source.empty() && source.front() != '-', Next::other())) {
    put(source);
    put(' ');
    return;
  }
  text_op(OutputOp::Literal, span, source);
}

void OpWriter::open(Delimiter delimiter, Span span) {
  if (starts_text(span, delimiter != Delimiter::None, Next::other())) {
    text_groups_.push_back(static_cast<std::uint32_t>(sources_.size()));
    put(open_char(delimiter));
    return;
  }
  open_op(delimiter, span);
}

void OpWriter::close() {
  settle(Next::other());
  if (!text_groups_.empty()) {
    put(close_char(sources_[text_groups_.back()]));
    put(' ');
    text_groups_.pop_back();
    return;
  }
  before_op();
  bytes_.push_back(static_cast<std::uint8_t>(OutputOp::Close));
}

void OpWriter::copy(TokenIndex input_tree) {
  before_op();
  copies_.push_back({static_cast<std::uint32_t>(bytes_.size()), input_tree});
  std::uint8_t* at = grow(5);
  *at++ = static_cast<std::uint8_t>(OutputOp::Copy);
  put_u32(at, input_tree);
}

void OpWriter::copy_trees(const TokenBuffer& input, TokenRange range) {
  for (TokenIndex i = range.begin; i < range.end; i = input.tree_end(i)) copy(i);
}

void OpWriter::append(const OpWriter& other) {
  if (as_source_ && replay_ops(other.bytes_, *this)) return;
  before_op();
  auto base = static_cast<std::uint32_t>(bytes_.size());
  for (CopyOp copy : other.copies_) copies_.push_back({base + copy.offset, copy.tree});
  bytes_.append(other.bytes_.begin(), other.bytes_.end());
}

Vec<std::uint8_t> OpWriter::finish(const TokenBuffer& input, TokenRange item) && {
  // Groups still open as text stay open, as ops.
  before_op();
  // Copies next to each other in the ops, each tree following the last in
  // the input, that make the item from its first tree to its last.
  Vec<std::pair<std::uint32_t, std::uint32_t>> whole_items;  // op bytes to replace
  for (std::size_t i = 0; i < copies_.size();) {
    std::size_t j = i;
    auto valid = [&](std::size_t k) {
      return copies_[k].tree < input.size() && !input.is_close(copies_[k].tree);
    };
    if (!valid(i)) {
      ++i;
      continue;
    }
    TokenIndex end = input.tree_end(copies_[i].tree);
    while (j + 1 < copies_.size() && valid(j + 1) &&
           copies_[j + 1].offset == copies_[j].offset + 5 && copies_[j + 1].tree == end) {
      ++j;
      end = input.tree_end(copies_[j].tree);
    }
    if (copies_[i].tree == item.begin && end == item.end && !item.empty()) {
      whole_items.emplace_back(copies_[i].offset, copies_[j].offset + 5);
    }
    i = j + 1;
  }

  Vec<std::uint8_t> out;
  out.reserve(5 + sources_.size() + bytes_.size());
  if (!sources_.empty()) {
    out.push_back(static_cast<std::uint8_t>(OutputOp::Sources));
    wire::append_u32(out, static_cast<std::uint32_t>(sources_.size()));
    // As bytes, so that this is one copy rather than a conversion loop.
    const auto* text = reinterpret_cast<const std::uint8_t*>(sources_.data());
    out.append(text, text + sources_.size());
  }
  std::uint32_t at = 0;
  for (auto [begin, end] : whole_items) {
    out.append(bytes_.begin() + at, bytes_.begin() + begin);
    out.push_back(static_cast<std::uint8_t>(OutputOp::CopyItem));
    at = end;
  }
  out.append(bytes_.begin() + at, bytes_.end());
  return out;
}

}  // namespace ds
