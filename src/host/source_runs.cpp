#include "host/source_runs.h"

#include <optional>
#include <string_view>

#include "host/wire.h"

namespace ds {
namespace {

using wire::OutputOp;

// One decoded op. Its text, of an Ident, Literal or String op, stays in the
// op bytes.
struct DecodedOp {
  OutputOp kind;
  char punct;  // Punct: the character. Open: the delimiter.
  Spacing spacing;
  std::uint32_t span_or_tree;  // Copy: the input tree; made tokens: the span.
  std::string_view text;
};

// Decodes `bytes`; nothing if they are not well-formed ops of made and
// copied tokens with balanced groups.
std::optional<Vec<DecodedOp>> decode_ops(const Vec<std::uint8_t>& bytes) {
  Vec<DecodedOp> ops;
  ops.reserve(bytes.size() / 8);  // Most ops take 7 to 20 bytes.
  std::size_t open_groups = 0;
  wire::Reader reader(bytes.data(), bytes.size());
  while (!reader.done()) {
    DecodedOp op{};
    std::uint8_t kind = 0, byte = 0, spacing = 0;
    if (!reader.u8(kind)) return std::nullopt;
    op.kind = static_cast<OutputOp>(kind);
    bool ok = true;
    switch (op.kind) {
      case OutputOp::Copy:
        ok = reader.u32(op.span_or_tree);
        break;
      case OutputOp::Ident:
      case OutputOp::Literal:
      case OutputOp::String:
        ok = reader.u32(op.span_or_tree) && reader.text(op.text);
        break;
      case OutputOp::Punct:
        ok = reader.u32(op.span_or_tree) && reader.u8(byte) && reader.u8(spacing) && spacing <= 1;
        op.punct = static_cast<char>(byte);
        op.spacing = static_cast<Spacing>(spacing);
        break;
      case OutputOp::Open:
        ok = reader.u32(op.span_or_tree) && reader.u8(byte) && byte <= 3;
        op.punct = static_cast<char>(byte);
        ++open_groups;
        break;
      case OutputOp::Close:
        if (open_groups == 0) return std::nullopt;
        --open_groups;
        break;
      default:
        ok = false;
    }
    if (!ok) return std::nullopt;
    ops.push_back(op);
  }
  if (open_groups != 0) return std::nullopt;
  return ops;
}

}  // namespace

bool replay_ops(const Vec<std::uint8_t>& bytes, OpWriter& out) {
  auto ops = decode_ops(bytes);
  if (!ops) return false;
  for (const DecodedOp& op : *ops) {
    Span span = Span::from_raw(op.span_or_tree);
    switch (op.kind) {
      case OutputOp::Copy:
        out.copy(op.span_or_tree);
        break;
      case OutputOp::Ident:
        out.ident(op.text, span);
        break;
      case OutputOp::Literal:
        out.literal(op.text, span);
        break;
      case OutputOp::String:
        out.string(op.text, span);
        break;
      case OutputOp::Punct:
        out.punct(op.punct, op.spacing, span);
        break;
      case OutputOp::Open:
        out.open(static_cast<Delimiter>(op.punct), span);
        break;
      default:
        out.close();
        break;
    }
  }
  return true;
}

Vec<std::uint8_t> to_source_runs(const TokenBuffer& input, TokenRange item,
                                 const Vec<std::uint8_t>& ops) {
  OpWriter stream(OpWriter::Made::AsSource);
  if (!replay_ops(ops, stream)) return ops;
  return std::move(stream).finish(input, item);
}

}  // namespace ds
