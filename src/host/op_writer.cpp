#include "host/op_writer.h"

#include <cstring>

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

void OutputBuffer::grow_text(std::size_t bytes) {
  std::size_t room = text_room(), needed = text_size() + bytes;
  room = room == 0 ? kFirstRoom : 2 * room;
  move_to(room < needed ? needed : room, ops_room());
}
void OutputBuffer::grow_ops(std::size_t bytes) {
  std::size_t room = ops_room(), needed = ops_size() + bytes;
  room = room == 0 ? kFirstRoom : 2 * room;
  move_to(text_room(), room < needed ? needed : room);
}
void OutputBuffer::move_to(std::size_t text_room, std::size_t ops_room) {
  Vec<std::uint8_t> storage;
  storage.reserve(kSourcesOpSize + text_room + ops_room);
  storage.extend_unwritten(kSourcesOpSize + text_room + ops_room);
  std::size_t text = text_size(), ops = ops_size();
  if (text != 0) std::memcpy(storage.data() + kSourcesOpSize, this->text(), text);
  if (ops != 0) std::memcpy(storage.data() + kSourcesOpSize + text_room, this->ops(), ops);
  storage_ = std::move(storage);
  text_end_ = kSourcesOpSize + text;
  ops_begin_ = kSourcesOpSize + text_room;
  ops_end_ = ops_begin_ + ops;
}

bool OpWriter::Next::takes_joint(char c) const {
  // `'` only as the lifetime `'name`.
  if (c == '\'') return kind == Kind::Ident;
  // Against punctuation, which must not start a lifetime or, with `c`, a
  // comment.
  return kind == Kind::Punct && punct != '\'' && !(c == '/' && (punct == '/' || punct == '*'));
}

void OpWriter::reserve(std::size_t text_bytes, std::size_t op_bytes, std::size_t runs) {
  buffer_.reserve(text_bytes, op_bytes);
  // Copies are few but for the item's; they grow as needed.
  copies_.reserve(16);
  runs_.reserve(runs);
  // The table of runs as `find_or_add_run` would grow it for that many.
  std::size_t slots = 64;
  while (slots < 2 * (runs + 1)) slots *= 2;
  if (runs_.empty() && run_slots_.size() < slots) run_slots_ = Vec<std::uint32_t>(slots);
}

std::uint8_t* OpWriter::grow(std::size_t bytes) {
  static_assert(wire::kPunctOpSize <= kLargestFixedOp && wire::kOpenOpSize <= kLargestFixedOp &&
                wire::kCopyOpSize <= kLargestFixedOp);
  if (measuring_) {
    // Only ops of a fixed size come here while measuring.
    measured_.ops += bytes;
    return scratch_op_;
  }
  return buffer_.extend_ops(bytes);
}

OpWriter OpWriter::measuring() {
  OpWriter writer;
  writer.measuring_ = true;
  return writer;
}

OpWriter::Size OpWriter::measured() && {
  before_op();
  Size size = measured_;
  size.text = measured_peak_text_ > size.text ? measured_peak_text_ : size.text;
  size.runs = runs_.size();
  return size;
}

// One op with a span and a text: a single growth of the buffer.
void OpWriter::text_op(wire::OutputOp op, Span span, std::string_view text) {
  if (measuring_) {
    measured_.ops += wire::text_op_size(text);
    return;
  }
  wire::put_text_op(grow(wire::text_op_size(text)), op, span, text);
}

void OpWriter::punct_op(char c, Spacing spacing, Span span) {
  wire::put_punct_op(grow(wire::kPunctOpSize), c, spacing, span);
}

void OpWriter::open_op(Delimiter delimiter, Span span) {
  wire::put_open_op(grow(wire::kOpenOpSize), delimiter, span);
}

// A made token that source text can say (`expressible`) goes into the run;
// any other token is written as an op, after what precedes it is settled.
inline bool OpWriter::starts_text(Span span, bool expressible, Next next) {
  if (span.is_call_site() && expressible) {
    settle(next);
    start_run();
    return true;
  }
  before_op();
  return false;
}

void OpWriter::ident(std::string_view text, Span span) {
  // Two bytes compared as such: at -O1 `starts_with` is a call of
  // `compare` and `memcmp` for every identifier the generator writes.
  bool raw = text.size() >= 2 && text[0] == 'r' && text[1] == '#';
  Next next{raw ? Next::Kind::RawIdent : Next::Kind::Ident};
  if (starts_text(span, !text.empty(), next)) {
    put(text);
    put(' ');
    return;
  }
  text_op(OutputOp::Ident, span, text);
}

void OpWriter::punct(char c, Spacing spacing, Span span) {
  if (span.is_call_site() && spacing == Spacing::Joint) {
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
  MadeTokens::path_sep(span);
}

void OpWriter::string(std::string_view value, Span span) {
  string(TextParts(&value, &value + 1), span);
}

void OpWriter::string(TextParts parts, Span span) {
  bool ascii = true;
  std::size_t size = 0;
  for (std::string_view part : parts) {
    ascii = ascii && is_ascii(part);
    size += part.size();
  }
  if (starts_text(span, ascii, Next::other())) {
    put('"');
    for (std::string_view part : parts) {
      if (measuring_) {
        put_digest(part);
      } else {
        put_escaped(part);
      }
    }
    put("\" ");
    return;
  }
  if (measuring_) {
    measured_.ops += 9 + size;
    return;
  }
  std::uint8_t* at = grow(9 + size);
  *at++ = static_cast<std::uint8_t>(OutputOp::String);
  at = put_u32(at, span.raw());
  at = put_u32(at, static_cast<std::uint32_t>(size));
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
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
    text_groups_.push_back(static_cast<std::uint32_t>(buffer_.text_size()));
    put(open_char(delimiter));
    return;
  }
  open_op(delimiter, span);
}

void OpWriter::close() {
  settle(Next::other());
  if (!text_groups_.empty()) {
    put(close_char(static_cast<char>(buffer_.text()[text_groups_.back()])));
    put(' ');
    text_groups_.pop_back();
    return;
  }
  before_op();
  *grow(1) = static_cast<std::uint8_t>(OutputOp::Close);
}

void OpWriter::copy(TokenIndex input_tree) {
  before_op();
  auto at = static_cast<std::uint32_t>(buffer_.ops_size());
  // A measuring writer keeps no copies: those that make the item only take
  // room away.
  if (!measuring_) {
    if (item_input_ == nullptr) {
      copies_.push_back({at, input_tree});
    } else if (item_copies_ != kNoRun || input_tree == item_.begin) {
      keep_item_copy(at, input_tree);
    }
  }
  wire::put_copy_op(grow(wire::kCopyOpSize), input_tree);
}

// Keeps the copies that may make the whole item: adjacent copies from its
// first tree on, each tree following the last. Those that break off before
// the item's end are dropped again.
void OpWriter::keep_item_copy(std::uint32_t at, TokenIndex tree) {
  const TokenBuffer& input = *item_input_;
  bool continues = item_copies_ != kNoRun && copies_.back().offset + wire::kCopyOpSize == at &&
                   tree == item_next_;
  if (!continues) {
    if (item_copies_ != kNoRun && item_next_ != item_.end) copies_.resize(item_copies_);
    item_copies_ = kNoRun;
    if (tree != item_.begin || item_.empty()) return;
    item_copies_ = static_cast<std::uint32_t>(copies_.size());
  }
  copies_.push_back({at, tree});
  item_next_ = input.starts_tree(tree) ? input.tree_end(tree) : tree;
}

void OpWriter::copy_trees(const TokenBuffer& input, TokenRange range) {
  for (TokenIndex i = range.begin; i < range.end; i = input.tree_end(i)) copy(i);
}

void OpWriter::mark_whole_item(const TokenBuffer& input, TokenRange item) {
  // Copies next to each other in the ops, each tree following the last in
  // the input, that make the item from its first tree to its last. Each such
  // sequence becomes one byte, so the ops are rewritten from the front.
  std::uint8_t* ops = buffer_.ops();
  std::size_t size = buffer_.ops_size(), from = 0, to = 0;
  for (std::size_t i = 0; i < copies_.size();) {
    std::size_t j = i;
    auto valid = [&](std::size_t k) { return input.starts_tree(copies_[k].tree); };
    if (!valid(i)) {
      ++i;
      continue;
    }
    TokenIndex end = input.tree_end(copies_[i].tree);
    while (j + 1 < copies_.size() && valid(j + 1) &&
           copies_[j + 1].offset == copies_[j].offset + wire::kCopyOpSize &&
           copies_[j + 1].tree == end) {
      ++j;
      end = input.tree_end(copies_[j].tree);
    }
    if (copies_[i].tree == item.begin && end == item.end && !item.empty()) {
      std::size_t begin = copies_[i].offset;
      std::memmove(ops + to, ops + from, begin - from);
      to += begin - from;
      ops[to++] = static_cast<std::uint8_t>(OutputOp::CopyItem);
      from = copies_[j].offset + wire::kCopyOpSize;
    }
    i = j + 1;
  }
  if (from == to) return;
  std::memmove(ops + to, ops + from, size - from);
  buffer_.shrink_ops(to + size - from);
}

Vec<std::uint8_t> OpWriter::finish(const TokenBuffer& input, TokenRange item) && {
  // Groups still open as text stay open, as ops.
  before_op();
  mark_whole_item(input, item);
  return std::move(buffer_).finish();
}

}  // namespace ds
