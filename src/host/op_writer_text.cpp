// How a token stream in source-text mode writes made tokens: as runs of
// Rust source text, each kept once, with the punctuation whose spacing
// depends on the next token held until it comes.
#include <cstring>

#include "base/compiler.h"
#include "base/words.h"
#include "host/op_writer.h"

namespace ds {

using wire::OutputOp;
using wire::put_u32;

namespace {

// A multiply-and-fold hash over eight bytes at a time (runs are up to a few
// hundred bytes). Its own rather than <functional>'s, whose header costs a
// noticeable share of this file's compile time.
std::uint64_t text_hash(std::string_view text) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* at = text.data();
  std::size_t left = text.size();
  auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  };
  for (; left >= 8; at += 8, left -= 8) mix(words::load(at));
  std::uint64_t tail = 0;
  if (left != 0) std::memcpy(&tail, at, left);
  mix(tail);
  return hash;
}

Delimiter delimiter_of(char open) {
  return open == '(' ? Delimiter::Parenthesis : open == '{' ? Delimiter::Brace : Delimiter::Bracket;
}

// Which bytes stand for themselves in a string literal: a table, since
// every byte of every doc string is looked up.
constexpr struct Plain {
  bool byte[256] = {};
  constexpr Plain() {
    for (int c = 0x20; c < 0x80; ++c) byte[c] = c != 0x7F && c != '\\' && c != '"';
  }
} kPlain;

DS_ALWAYS_INLINE bool plain(char c) {
  return kPlain.byte[static_cast<unsigned char>(c)];
}

// The bytes each ASCII byte takes inside a string literal, as `put_escaped`
// writes it: a table, since a measuring writer counts every doc string.
constexpr struct Escaped {
  std::uint8_t size[256] = {};
  constexpr Escaped() {
    for (int c = 0; c < 0x80; ++c) {
      bool short_escape = c == '\\' || c == '"' || c == '\n' || c == '\r' || c == '\t' || c == 0;
      size[c] = kPlain.byte[c] ? 1 : short_escape ? 2 : c >= 0x10 ? 6 : 5;
    }
  }
} kEscaped;

// Whether none of the eight bytes of `word` needs an escape or is beyond
// ASCII: none below 0x20, none 0x7F or above, no `"` and no `\\`.
bool all_plain(std::uint64_t word) {
  using namespace words;
  return ((word & kHigh) | has_below(word, 0x20) | has_byte(word, 0x7F) | has_byte(word, '"') |
          has_byte(word, '\\')) == 0;
}

// `size` bytes of a measured run's text, of which digests make `hidden`
// bytes fewer (or more) than the literals they stand for.
std::size_t with_hidden(std::size_t size, std::ptrdiff_t hidden) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(size) + hidden);
}

// The bytes `value` takes inside a string literal, as `put_escaped` writes
// it (ASCII only).
std::size_t escaped_size(std::string_view value) {
  std::size_t size = 0;
  const char* at = value.data();
  std::size_t left = value.size();
  // Eight bytes at a time while none needs a look of its own.
  for (; left >= 8; at += 8, left -= 8) {
    if (!all_plain(words::load(at))) break;
    size += 8;
  }
  for (; left > 0; ++at, --left) size += kEscaped.size[static_cast<unsigned char>(*at)];
  return size;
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
  settle(Next::other());
  if (run_start_ == kNoRun) return;
  if (text_groups_.empty()) {
    end_run();
    return;
  }
  split_run();
}

// The groups opened as text in the run being written hold an op: each
// becomes an open op, and the text between them a run of its own. Made in
// place, since the run may hold a huge literal: the text first moves right
// by two bytes per part, which is what each part gains as a run (`(`, `)`
// and a space for the delimiter it replaces), so every run is written
// before text not yet read.
void OpWriter::split_run() {
  std::size_t write = run_start_;
  std::size_t begin = run_start_ + 1, end = buffer_.text_size();
  std::size_t shift = 2 * (text_groups_.size() + 1);
  run_start_ = kNoRun;
  buffer_.resize_text(end + shift);
  if (measuring_) note_text_peak(with_hidden(end + shift - write, hidden_));
  std::memmove(buffer_.text() + begin + shift, buffer_.text() + begin, end - begin);
  std::size_t from = begin + shift;
  // The text is looked up anew after each op: writing one may move it.
  auto part = [&](std::size_t to) {
    std::uint8_t* text = buffer_.text();
    std::size_t length = to - from;
    while (length > 0 && text[from + length - 1] == ' ') --length;
    if (length == 0) return;
    text[write] = '(';
    std::memmove(text + write + 1, text + from, length);
    auto known = static_cast<std::uint32_t>(runs_.size());
    std::uint32_t run = find_or_add_run(
        {static_cast<std::uint32_t>(write + 1), static_cast<std::uint32_t>(length), 0});
    if (run == known && measuring_) {
      // What the digests in this part stand for, their places before the shift.
      std::ptrdiff_t hidden = 0;
      for (const Digest& digest : digests_) {
        if (digest.at + shift >= from && digest.at + shift < from + length) hidden += digest.extra;
      }
      measured_.text += with_hidden(length + 3, hidden);
    } else if (run == known) {
      text[write + 1 + length] = ')';
      text[write + 2 + length] = ' ';
      write += length + 3;
    }
    source_op(run);
  };
  for (std::uint32_t group : text_groups_) {
    std::size_t at = group + shift;
    Delimiter delimiter = delimiter_of(static_cast<char>(buffer_.text()[at]));
    part(at);
    open_op(delimiter, Span::call_site());
    from = at + 1;
  }
  part(end + shift);
  buffer_.resize_text(write);
  text_groups_.clear();
  if (measuring_) forget_text();
}

void OpWriter::end_run() {
  std::uint32_t start = run_start_;
  run_start_ = kNoRun;
  std::size_t end = buffer_.text_size();
  if (buffer_.text()[end - 1] == ' ') buffer_.resize_text(--end);
  RunText text{start + 1, static_cast<std::uint32_t>(end) - start - 1, 0};
  std::uint32_t known = static_cast<std::uint32_t>(runs_.size());
  std::uint32_t run = find_or_add_run(text);
  if (measuring_) {
    // The run as the writer holds it: `(`, its text, `) `.
    std::size_t held = with_hidden(end - start + 2, hidden_);
    note_text_peak(held);
    if (run == known) measured_.text += held;
    forget_text();
    source_op(run);
    return;
  }
  if (run == known) {
    put(") ");
  } else {
    buffer_.resize_text(start);
  }
  source_op(run);
}

void OpWriter::note_text_peak(std::size_t run_size) {
  std::size_t held = measured_.text + run_size;
  if (held > measured_peak_text_) measured_peak_text_ = held;
}

void OpWriter::forget_text() {
  buffer_.resize_text(0);
  digests_.clear();
  hidden_ = 0;
}

// Measuring: a digest of the literal's part instead of its text, so that a
// huge one is never held: its hash and the size its text would take.
void OpWriter::put_digest(std::string_view part) {
  std::uint64_t digest[2] = {text_hash(part), escaped_size(part)};
  auto extra = static_cast<std::ptrdiff_t>(digest[1]) - static_cast<std::ptrdiff_t>(sizeof digest);
  digests_.push_back({buffer_.text_size(), extra});
  hidden_ += extra;
  put(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void OpWriter::source_op(std::uint32_t run) {
  std::uint8_t* at = grow(5);
  *at++ = static_cast<std::uint8_t>(OutputOp::Source);
  put_u32(at, run);
}

// The number of the run with `text`, which is added when new.
std::uint32_t OpWriter::find_or_add_run(RunText text) {
  std::string_view all = source_text();
  auto view = [&](RunText t) { return std::string_view(all.data() + t.offset, t.length); };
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
  std::uint64_t hash = text_hash(wanted);
  text.hash = static_cast<std::uint32_t>(hash);
  // A measuring writer has forgotten the text of earlier runs: it tells
  // them apart by all 64 bits of the hash, the upper half kept in `offset`.
  if (measuring_) text.offset = static_cast<std::uint32_t>(hash >> 32);
  std::size_t slot = text.hash & mask;
  for (; run_slots_[slot] != 0; slot = (slot + 1) & mask) {
    std::uint32_t run = run_slots_[slot] - 1;
    const RunText& known = runs_[run];
    if (known.hash != text.hash || known.length != text.length) continue;
    if (measuring_ ? known.offset == text.offset : view(known) == wanted) return run;
  }
  run_slots_[slot] = static_cast<std::uint32_t>(runs_.size()) + 1;
  runs_.push_back(text);
  return static_cast<std::uint32_t>(runs_.size() - 1);
}

// The inside of a string literal with the escapes the compiler's literal
// operation writes for ASCII text.
void OpWriter::put_escaped(std::string_view value) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < value.size();) {
    std::size_t end = i;
    while (end < value.size() && plain(value[end])) ++end;
    put(std::string_view(value.data() + i, end - i));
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
}

}  // namespace ds
