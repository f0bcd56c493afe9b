#include "host/output.h"

#include <cstring>

#include "host/source_runs.h"

namespace ds {

using wire::OutputOp;
using wire::put_u32;

namespace {

// A multiply-and-fold hash over eight bytes at a time (runs are up to a few
// hundred bytes). Its own rather than <functional>'s, whose header costs a
// noticeable share of this file's compile time.
std::size_t text_hash(std::string_view text) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* at = text.data();
  std::size_t left = text.size();
  auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  };
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    mix(word);
  }
  std::uint64_t tail = 0;
  if (left != 0) std::memcpy(&tail, at, left);
  mix(tail);
  return static_cast<std::size_t>(hash);
}

char open_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Brace ? '{' : '[';
}

char close_char(char open) {
  return open == '(' ? ')' : open == '{' ? '}' : ']';
}

Delimiter delimiter_of(char open) {
  return open == '(' ? Delimiter::Parenthesis : open == '{' ? Delimiter::Brace : Delimiter::Bracket;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool TokenStream::Next::takes_joint(char c) const {
  // `'` only as the lifetime `'name`.
  if (c == '\'') return kind == Kind::Ident;
  // Against punctuation, which must not start a lifetime or, with `c`, a
  // comment.
  return kind == Kind::Punct && punct != '\'' && !(c == '/' && (punct == '/' || punct == '*'));
}

void TokenStream::reserve(std::size_t bytes) {
  if (as_source_) {
    // Most of it is source text then; the ops are copies and references.
    sources_.reserve(bytes);
    bytes_.reserve(bytes / 8);
  } else {
    bytes_.reserve(bytes);
  }
}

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
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
}

void TokenStream::punct_op(char c, Spacing spacing, Span span) {
  std::uint8_t* at = grow(7);
  *at++ = static_cast<std::uint8_t>(OutputOp::Punct);
  at = put_u32(at, span.raw());
  at[0] = static_cast<std::uint8_t>(c);
  at[1] = static_cast<std::uint8_t>(spacing);
}

void TokenStream::open_op(Delimiter delimiter, Span span) {
  std::uint8_t* at = grow(6);
  *at++ = static_cast<std::uint8_t>(OutputOp::Open);
  at = put_u32(at, span.raw());
  *at = static_cast<std::uint8_t>(delimiter);
}

// A made token that source text can say (`expressible`) goes into the run;
// any other token is written as an op, after what precedes it is settled.
inline bool TokenStream::starts_text(Span span, bool expressible, Next next) {
  if (as_source_ && span.is_call_site() && expressible) {
    settle(next);
    start_run();
    return true;
  }
  before_op();
  return false;
}

void TokenStream::ident(std::string_view text, Span span) {
  Next next{text.starts_with("r#") ? Next::Kind::RawIdent : Next::Kind::Ident};
  if (starts_text(span, !text.empty(), next)) {
    put(text);
    put(' ');
    return;
  }
  text_op(OutputOp::Ident, span, text);
}

void TokenStream::punct(char c, Spacing spacing, Span span) {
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

void TokenStream::path_sep(Span span) {
  if (starts_text(span, true, {Next::Kind::Punct, ':'})) {
    put(":: ");
    return;
  }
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
  if (starts_text(span, is_ascii(value), Next::other())) {
    append_string_literal(value);
    put(' ');
    return;
  }
  text_op(OutputOp::String, span, value);
}

void TokenStream::literal(std::string_view source, Span span) {
  // `-1` is one literal token here, but two tokens in source text.
  if (starts_text(span, !source.empty() && source.front() != '-', Next::other())) {
    put(source);
    put(' ');
    return;
  }
  text_op(OutputOp::Literal, span, source);
}

void TokenStream::open(Delimiter delimiter, Span span) {
  if (starts_text(span, delimiter != Delimiter::None, Next::other())) {
    text_groups_.push_back(static_cast<std::uint32_t>(sources_.size()));
    put(open_char(delimiter));
    return;
  }
  open_op(delimiter, span);
}

void TokenStream::close() {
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

void TokenStream::copy(TokenIndex input_tree) {
  before_op();
  copies_.push_back({static_cast<std::uint32_t>(bytes_.size()), input_tree});
  std::uint8_t* at = grow(5);
  *at++ = static_cast<std::uint8_t>(OutputOp::Copy);
  put_u32(at, input_tree);
}

void TokenStream::copy_trees(const TokenBuffer& input, TokenRange range) {
  for (TokenIndex i = range.begin; i < range.end; i = input.tree_end(i)) copy(i);
}

void TokenStream::append(const TokenStream& other) {
  if (as_source_ && replay_ops(other.bytes_, *this)) return;
  before_op();
  auto base = static_cast<std::uint32_t>(bytes_.size());
  for (CopyOp copy : other.copies_) copies_.push_back({base + copy.offset, copy.tree});
  bytes_.append(other.bytes_.begin(), other.bytes_.end());
}

void TokenStream::settle_held(Next next) {
  // From the back: each held punctuation can be text if what follows it can
  // take it; the ones before the first that cannot stay ops.
  std::size_t first_text = held_.size();
  Next after = next;
  while (first_text > 0 && after.takes_joint(held_[first_text - 1])) {
    --first_text;
    after = {Next::Kind::Punct, held_[first_text]};
  }
  // Taken out, since before_op() settles again; given back afterwards, so
  // that its storage serves the next punctuation held.
  String held = std::move(held_);
  if (first_text > 0) {
    before_op();
    for (std::size_t i = 0; i < first_text; ++i)
      punct_op(held[i], Spacing::Joint, Span::call_site());
  }
  if (first_text < held.size()) {
    start_run();
    put(std::string_view(held).substr(first_text));
  }
  held.clear();
  held_ = std::move(held);
}

void TokenStream::before_op() {
  if (!as_source_) return;
  settle(Next::other());
  if (run_start_ == kNoRun) return;
  if (text_groups_.empty()) {
    end_run();
    return;
  }
  // The groups opened as text in this run hold an op: each becomes an open
  // op, and the text between them runs of their own.
  String tail(std::string_view(sources_.data(), sources_.size()).substr(run_start_ + 1));
  std::uint32_t base = run_start_ + 1;
  sources_.resize(run_start_);
  run_start_ = kNoRun;
  std::size_t from = 0;
  for (std::uint32_t group : text_groups_) {
    std::size_t at = group - base;
    write_run(std::string_view(tail).substr(from, at - from));
    open_op(delimiter_of(tail[at]), Span::call_site());
    from = at + 1;
  }
  write_run(std::string_view(tail).substr(from));
  text_groups_.clear();
}

void TokenStream::start_run() {
  if (run_start_ != kNoRun) return;
  run_start_ = static_cast<std::uint32_t>(sources_.size());
  put('(');
}

void TokenStream::end_run() {
  std::uint32_t start = run_start_;
  run_start_ = kNoRun;
  if (sources_.back() == ' ') sources_.pop_back();
  RunText text{start + 1, static_cast<std::uint32_t>(sources_.size()) - start - 1};
  std::uint32_t known = static_cast<std::uint32_t>(runs_.size());
  std::uint32_t run = find_or_add_run(text);
  if (run == known) {
    put(") ");
  } else {
    sources_.resize(start);
  }
  std::uint8_t* at = grow(5);
  *at++ = static_cast<std::uint8_t>(OutputOp::Source);
  put_u32(at, run);
}

void TokenStream::write_run(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return;
  start_run();
  put(text);
  end_run();
}

// The number of the run with `text`, which is added when new.
std::uint32_t TokenStream::find_or_add_run(RunText text) {
  std::string_view all(sources_.data(), sources_.size());
  auto view = [&](RunText t) { return all.substr(t.offset, t.length); };
  if (run_slots_.size() < 2 * (runs_.size() + 1)) {
    Vec<std::uint32_t> slots(run_slots_.empty() ? 16 : 2 * run_slots_.size(), 0);
    std::size_t mask = slots.size() - 1;
    for (std::uint32_t run = 0; run < runs_.size(); ++run) {
      std::size_t slot = text_hash(view(runs_[run])) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = run + 1;
    }
    run_slots_ = std::move(slots);
  }
  std::size_t mask = run_slots_.size() - 1;
  std::string_view wanted = view(text);
  std::size_t slot = text_hash(wanted) & mask;
  for (; run_slots_[slot] != 0; slot = (slot + 1) & mask) {
    std::uint32_t run = run_slots_[slot] - 1;
    if (view(runs_[run]) == wanted) return run;
  }
  run_slots_[slot] = static_cast<std::uint32_t>(runs_.size()) + 1;
  runs_.push_back(text);
  return static_cast<std::uint32_t>(runs_.size() - 1);
}

// A string literal with the escapes the compiler's literal operation writes
// for ASCII text.
void TokenStream::append_string_literal(std::string_view value) {
  constexpr char kHex[] = "0123456789abcdef";
  auto plain = [](char c) { return c >= 0x20 && c != 0x7F && c != '\\' && c != '"'; };
  put('"');
  for (std::size_t i = 0; i < value.size();) {
    std::size_t end = i;
    while (end < value.size() && plain(value[end])) ++end;
    put(value.substr(i, end - i));
    if (end == value.size()) break;
    char c = value[end];
    const char* escape = c == '\\'   ? "\\\\"
                         : c == '"'  ? "\\\""
                         : c == '\n' ? "\\n"
                         : c == '\r' ? "\\r"
                         : c == '\t' ? "\\t"
                         : c == '\0' ? "\\0"
                                     : nullptr;
    if (escape) {
      put(escape);
    } else {
      auto byte = static_cast<unsigned char>(c);
      put("\\u{");
      if (byte >= 0x10) put(kHex[byte >> 4]);
      put(kHex[byte & 0xF]);
      put('}');
    }
    i = end + 1;
  }
  put('"');
}

Vec<std::uint8_t> TokenStream::finish(const TokenBuffer& input, TokenRange item) && {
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
