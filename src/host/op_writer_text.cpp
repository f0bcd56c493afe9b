// How a token stream in source-text mode writes made tokens: as runs of
// Rust source text, each kept once, with the punctuation whose spacing
// depends on the next token held until it comes.
#include <cstring>

#include "host/op_writer.h"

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

Delimiter delimiter_of(char open) {
  return open == '(' ? Delimiter::Parenthesis : open == '{' ? Delimiter::Brace : Delimiter::Bracket;
}

}  // namespace

void OpWriter::settle_held(Next next) {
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

void OpWriter::before_op() {
  if (!as_source_) return;
  settle(Next::other());
  if (run_start_ == kNoRun) return;
  if (text_groups_.empty()) {
    end_run();
    return;
  }
  // The groups opened as text in this run hold an op: each becomes an open
  // op, and the text between them runs of their own.
  String& tail = split_text_;
  tail.clear();
  tail.append(std::string_view(sources_.data(), sources_.size()).substr(run_start_ + 1));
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

void OpWriter::end_run() {
  std::uint32_t start = run_start_;
  run_start_ = kNoRun;
  if (sources_.back() == ' ') sources_.pop_back();
  RunText text{start + 1, static_cast<std::uint32_t>(sources_.size()) - start - 1, 0};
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

void OpWriter::write_run(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return;
  start_run();
  put(text);
  end_run();
}

// The number of the run with `text`, which is added when new.
std::uint32_t OpWriter::find_or_add_run(RunText text) {
  std::string_view all(sources_.data(), sources_.size());
  auto view = [&](RunText t) { return all.substr(t.offset, t.length); };
  if (run_slots_.size() < 2 * (runs_.size() + 1)) {
    Vec<std::uint32_t> slots(run_slots_.empty() ? 64 : 2 * run_slots_.size());
    std::size_t mask = slots.size() - 1;
    for (std::uint32_t run = 0; run < runs_.size(); ++run) {
      std::size_t slot = runs_[run].hash & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = run + 1;
    }
    run_slots_ = std::move(slots);
  }
  std::size_t mask = run_slots_.size() - 1;
  std::string_view wanted = view(text);
  text.hash = static_cast<std::uint32_t>(text_hash(wanted));
  std::size_t slot = text.hash & mask;
  for (; run_slots_[slot] != 0; slot = (slot + 1) & mask) {
    std::uint32_t run = run_slots_[slot] - 1;
    if (runs_[run].hash == text.hash && view(runs_[run]) == wanted) return run;
  }
  run_slots_[slot] = static_cast<std::uint32_t>(runs_.size()) + 1;
  runs_.push_back(text);
  return static_cast<std::uint32_t>(runs_.size() - 1);
}

// A string literal with the escapes the compiler's literal operation writes
// for ASCII text.
void OpWriter::append_string_literal(std::string_view value) {
  constexpr char kHex[] = "0123456789abcdef";
  // Which bytes stand for themselves: a table, since every byte of every
  // doc string is looked up.
  static constexpr struct Plain {
    bool byte[256] = {};
    constexpr Plain() {
      for (int c = 0x20; c < 0x80; ++c) byte[c] = c != 0x7F && c != '\\' && c != '"';
    }
  } kPlain;
  auto plain = [](char c) { return kPlain.byte[static_cast<unsigned char>(c)]; };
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

}  // namespace ds
