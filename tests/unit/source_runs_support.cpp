/*
 * Rewrites a sequence of output ops through an OpWriter in two passes. made_and_copied first
 * decodes and checks the whole sequence into a list; only then does replay_ops issue one writer
 * call per op, and to_source_runs finishes that writer into bytes.
 */
#include "source_runs_support.h"

#include <optional>
#include <vector>

#include "testhost/ops.h"

namespace ds::test {
namespace {

using testhost::Op;
using testhost::OpReader;
using wire::OutputOp;

// The ops of `bytes`; nothing if they are not well-formed ops of made and
// copied tokens with balanced groups.
std::optional<std::vector<Op>> made_and_copied(std::span<const std::uint8_t> bytes) {
  std::vector<Op> ops;
  std::size_t open_groups = 0;
  OpReader reader(bytes);
  while (!reader.at_end()) {
    auto op = reader.next();
    if (!op) return std::nullopt;
    switch (op->kind) {
      case OutputOp::Copy:
      case OutputOp::Ident:
      case OutputOp::Literal:
      case OutputOp::String:
        break;
      case OutputOp::Punct:
        // Checked here because replay_ops later casts this byte to Spacing without another test;
        // the delimiter byte of Open is checked for the same reason.
        if (op->spacing >= wire::kSpacingCodes) return std::nullopt;
        break;
      case OutputOp::Open:
        if (op->byte >= wire::kDelimiterCodes) return std::nullopt;
        ++open_groups;
        break;
      case OutputOp::Close:
        // Open, Close, Close brings the count to 1, then 0, and is refused at the second Close.
        if (open_groups == 0) return std::nullopt;
        --open_groups;
        break;
      default:
        return std::nullopt;
    }
    ops.push_back(*op);
  }
  // A group still open at the end also makes the ops malformed.
  if (open_groups != 0) return std::nullopt;
  return ops;
}

}  // namespace

bool replay_ops(std::span<const std::uint8_t> bytes, OpWriter& out) {
  // Everything is decoded before the first write, so a bad op at the very end still leaves out
  // untouched.
  auto ops = made_and_copied(bytes);
  if (!ops) return false;
  for (const Op& op : *ops) {
    switch (op.kind) {
      case OutputOp::Copy:
        out.copy(TokenIndex{op.value});
        break;
      case OutputOp::Ident:
        out.ident(op.text, op.span());
        break;
      case OutputOp::Literal:
        out.literal(op.text, op.span());
        break;
      case OutputOp::String:
        out.string(op.text, op.span());
        break;
      case OutputOp::Punct:
        out.punct(static_cast<char>(op.byte), static_cast<Spacing>(op.spacing), op.span());
        break;
      case OutputOp::Open:
        out.open(static_cast<Delimiter>(op.byte), op.span());
        break;
      // Only Close can arrive here, as made_and_copied lets no other kind through.
      default:
        out.close();
        break;
    }
  }
  return true;
}

Vec<std::uint8_t> to_source_runs(const TokenBuffer& input, TokenRange item,
                                 std::span<const std::uint8_t> ops) {
  OpWriter stream;
  if (!replay_ops(ops, stream)) return Vec<std::uint8_t>(ops.data(), ops.data() + ops.size());
  return std::move(stream).finish(input, item);
}

}  // namespace ds::test
