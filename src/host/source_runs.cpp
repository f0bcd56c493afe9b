#include "host/source_runs.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/wire.h"

namespace ds {
namespace {

using wire::append_u32;
using wire::OutputOp;

// One op of the input, decoded: 16 bytes, as outputs run to millions of ops.
// The text of an Ident, Literal or String op stays in the op bytes.
struct Op {
  std::uint32_t offset;  // Where its bytes start.
  std::uint32_t size;    // How many bytes it takes.
  union {
    std::uint32_t span;   // Made tokens and groups.
    std::uint32_t index;  // Copy: the input tree. Close: its Open.
  };
  OutputOp kind;
  char punct;  // Punct: the character. Open: the delimiter.
  Spacing spacing;
  bool as_source;  // Can be written as source text.

  Delimiter delimiter() const { return static_cast<Delimiter>(punct); }
  std::string_view text(const std::vector<std::uint8_t>& bytes) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset + 9, size - 9};
  }
};
static_assert(sizeof(Op) == 16);

// Decodes `bytes`, pairing each Close with its Open. Nothing if they are not
// well-formed, which leaves them to be handed over as they are.
std::optional<std::vector<Op>> decode_ops(const std::vector<std::uint8_t>& bytes) {
  std::vector<Op> ops;
  ops.reserve(bytes.size() / 8);  // Most ops take 7 to 20 bytes.
  std::vector<std::uint32_t> open;
  wire::Reader reader(bytes.data(), bytes.size());
  while (!reader.done()) {
    Op op{};
    op.offset = static_cast<std::uint32_t>(reader.at());
    std::uint8_t kind = 0, byte = 0, spacing = 0;
    std::string_view text;
    if (!reader.u8(kind)) return std::nullopt;
    op.kind = static_cast<OutputOp>(kind);
    bool ok = true;
    switch (op.kind) {
      case OutputOp::Copy:
        ok = reader.u32(op.index);
        break;
      case OutputOp::Ident:
      case OutputOp::Literal:
      case OutputOp::String:
        ok = reader.u32(op.span) && reader.text(text);
        break;
      case OutputOp::Punct:
        ok = reader.u32(op.span) && reader.u8(byte) && reader.u8(spacing) && spacing <= 1;
        op.punct = static_cast<char>(byte);
        op.spacing = static_cast<Spacing>(spacing);
        break;
      case OutputOp::Open:
        ok = reader.u32(op.span) && reader.u8(byte) && byte <= 3;
        op.punct = static_cast<char>(byte);
        open.push_back(static_cast<std::uint32_t>(ops.size()));
        break;
      case OutputOp::Close:
        ok = !open.empty();
        if (ok) {
          op.index = open.back();
          open.pop_back();
        }
        break;
      default:
        ok = false;
    }
    if (!ok) return std::nullopt;
    op.size = static_cast<std::uint32_t>(reader.at()) - op.offset;
    ops.push_back(op);
  }
  if (!open.empty()) return std::nullopt;
  return ops;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the token `ops[i]` can be source text on its own terms. A joint
// punctuation depends on the token after it, so this runs from the back.
bool leaf_as_source(const std::vector<Op>& ops, std::size_t i,
                    const std::vector<std::uint8_t>& bytes) {
  const Op& op = ops[i];
  if (op.span != 0) return false;
  const Op* next = i + 1 < ops.size() ? &ops[i + 1] : nullptr;
  switch (op.kind) {
    case OutputOp::Ident:
      return op.size > 9;
    case OutputOp::Literal:
      // `-1` is one literal token here, but two tokens in source text.
      return op.size > 9 && op.text(bytes).front() != '-';
    case OutputOp::String:
      return is_ascii(op.text(bytes));
    case OutputOp::Punct:
      if (op.punct == '\'') {
        // Only as the lifetime `'name`.
        return op.spacing == Spacing::Joint && next && next->kind == OutputOp::Ident &&
               next->as_source && !next->text(bytes).starts_with("r#");
      }
      if (op.spacing == Spacing::Alone) return true;
      // Joint: written against the next punctuation, which must not start a
      // lifetime or, with this one, a comment.
      return next && next->kind == OutputOp::Punct && next->as_source && next->punct != '\'' &&
             !(op.punct == '/' && (next->punct == '/' || next->punct == '*'));
    default:
      return false;
  }
}

char open_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Brace ? '{' : '[';
}

char close_char(Delimiter d) {
  return d == Delimiter::Parenthesis ? ')' : d == Delimiter::Brace ? '}' : ']';
}

// Writes the new ops. The text of each run goes into one source text, in
// parentheses, which comes first in the output (the bridge lexes it in one
// call); the run itself becomes a reference to its group there. Runs with the
// same text share one group.
class Writer {
 public:
  Writer(const TokenBuffer& input, TokenRange item, const std::vector<std::uint8_t>& bytes)
      : input_(input), item_(item), bytes_(bytes) {
    out_.reserve(bytes.size());
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void source_token(const Op& op) {
    start_run();
    switch (op.kind) {
      case OutputOp::Ident:
      case OutputOp::Literal:
        sources_ += op.text(bytes_);
        sources_ += ' ';
        break;
      case OutputOp::String:
        append_string_literal(op.text(bytes_));
        sources_ += ' ';
        break;
      case OutputOp::Punct:
        sources_ += op.punct;
        if (op.spacing == Spacing::Alone) sources_ += ' ';
        break;
      case OutputOp::Open:
        sources_ += open_char(op.delimiter());
        break;
      default:
        break;
    }
  }
  void source_close(Delimiter d) {
    start_run();
    sources_ += close_char(d);
    sources_ += ' ';
  }

  // A copy of input tree `index`, held back while the next ones follow it.
  void copy(std::uint32_t index, const Op& op) {
    end_run();
    if (index >= input_.size() || input_.is_close(index)) {
      verbatim(op);
      return;
    }
    if (!copies_ || copies_->end != index) {
      flush_copies();
      copies_ = TokenRange{index, index};
    }
    copies_->end = input_.tree_end(index);
  }

  void verbatim(const Op& op) {
    end_run();
    flush_copies();
    out_.insert(out_.end(), bytes_.begin() + op.offset, bytes_.begin() + op.offset + op.size);
  }

  // The runs' text first, then the ops.
  std::vector<std::uint8_t> finish() {
    end_run();
    flush_copies();
    if (sources_.empty()) return std::move(out_);
    std::vector<std::uint8_t> all;
    all.reserve(5 + sources_.size() + out_.size());
    all.push_back(static_cast<std::uint8_t>(OutputOp::Sources));
    append_u32(all, static_cast<std::uint32_t>(sources_.size()));
    all.insert(all.end(), sources_.begin(), sources_.end());
    all.insert(all.end(), out_.begin(), out_.end());
    return all;
  }

 private:
  // A string literal with the escapes the compiler's literal operation
  // writes for ASCII text.
  void append_string_literal(std::string_view value) {
    constexpr char kHex[] = "0123456789abcdef";
    sources_ += '"';
    for (char c : value) {
      auto byte = static_cast<unsigned char>(c);
      const char* escape = c == '\\'   ? "\\\\"
                           : c == '"'  ? "\\\""
                           : c == '\n' ? "\\n"
                           : c == '\r' ? "\\r"
                           : c == '\t' ? "\\t"
                           : c == '\0' ? "\\0"
                                       : nullptr;
      if (escape) {
        sources_ += escape;
      } else if (byte < 0x20 || byte == 0x7F) {
        sources_ += "\\u{";
        if (byte >= 0x10) sources_ += kHex[byte >> 4];
        sources_ += kHex[byte & 0xF];
        sources_ += '}';
      } else {
        sources_ += c;
      }
    }
    sources_ += '"';
  }

  void start_run() {
    if (run_start_) return;
    flush_copies();
    run_start_ = sources_.size();
    sources_ += '(';
  }

  void end_run() {
    if (!run_start_) return;
    std::size_t start = *run_start_;
    run_start_.reset();
    if (sources_.back() == ' ') sources_.pop_back();
    RunText text{static_cast<std::uint32_t>(start + 1),
                 static_cast<std::uint32_t>(sources_.size() - start - 1)};
    auto [seen, is_new] = runs_.try_emplace(text, static_cast<std::uint32_t>(runs_.size()));
    if (is_new) {
      sources_ += ") ";
    } else {
      sources_.resize(start);
    }
    out_.push_back(static_cast<std::uint8_t>(OutputOp::Source));
    append_u32(out_, seen->second);
  }

  void flush_copies() {
    if (!copies_) return;
    TokenRange range = *copies_;
    copies_.reset();
    if (range.begin == item_.begin && range.end == item_.end) {
      out_.push_back(static_cast<std::uint8_t>(OutputOp::CopyItem));
      return;
    }
    for (TokenIndex i = range.begin; i < range.end; i = input_.tree_end(i)) {
      out_.push_back(static_cast<std::uint8_t>(OutputOp::Copy));
      append_u32(out_, i);
    }
  }

  const TokenBuffer& input_;
  TokenRange item_;
  const std::vector<std::uint8_t>& bytes_;
  std::vector<std::uint8_t> out_;
  // The text of every distinct run, each in parentheses, and its number.
  std::string sources_;
  std::optional<std::size_t> run_start_;
  // A run's text as a place in `sources_`, which grows while runs are looked
  // up, so that a place stays valid where a view would not.
  struct RunText {
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct RunHash {
    const std::string* sources;
    std::size_t operator()(RunText t) const {
      return std::hash<std::string_view>{}(std::string_view(*sources).substr(t.offset, t.length));
    }
  };
  struct RunEqual {
    const std::string* sources;
    bool operator()(RunText a, RunText b) const {
      std::string_view all(*sources);
      return all.substr(a.offset, a.length) == all.substr(b.offset, b.length);
    }
  };
  std::unordered_map<RunText, std::uint32_t, RunHash, RunEqual> runs_{16, RunHash{&sources_},
                                                                      RunEqual{&sources_}};
  std::optional<TokenRange> copies_;
};

}  // namespace

std::vector<std::uint8_t> to_source_runs(const TokenBuffer& input, TokenRange item,
                                         const std::vector<std::uint8_t>& bytes) {
  auto decoded = decode_ops(bytes);
  if (!decoded) return bytes;
  std::vector<Op>& ops = *decoded;

  for (std::size_t i = ops.size(); i-- > 0;) ops[i].as_source = leaf_as_source(ops, i, bytes);
  // A group is source text when it has the call-site span, a visible
  // delimiter and only source text inside; each op tells its parent.
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < ops.size(); ++i) {
    Op& op = ops[i];
    if (op.kind == OutputOp::Open) {
      op.as_source = op.span == 0 && op.delimiter() != Delimiter::None;
      open.push_back(i);
      continue;
    }
    if (op.kind == OutputOp::Close) {
      open.pop_back();
      op.as_source = ops[op.index].as_source;
    }
    if (!op.as_source && !open.empty()) ops[open.back()].as_source = false;
  }

  Writer writer(input, item, bytes);
  for (const Op& op : ops) {
    if (op.kind == OutputOp::Close && op.as_source) {
      writer.source_close(ops[op.index].delimiter());
    } else if (op.as_source) {
      writer.source_token(op);
    } else if (op.kind == OutputOp::Copy) {
      writer.copy(op.index, op);
    } else {
      writer.verbatim(op);
    }
  }
  return writer.finish();
}

}  // namespace ds
