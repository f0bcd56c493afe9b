/*
 * Decodes and encodes output ops as bytes. OpReader::next reads a kind byte, then the fields that
 * kind carries; RawOpWriter appends to one byte vector, mostly by growing it and letting the
 * `wire` functions fill the new space.
 */
#include "testhost/ops.h"

namespace ds::testhost {

using wire::OutputOp;

Expected<Op, std::string> OpReader::next() {
  Op op{};
  // Taken before the kind byte is read, because the reader moves on with every field.
  op.offset = offset();
  std::uint8_t kind = 0;
  if (!reader_.u8(kind)) return std::string("truncated op");
  op.kind = static_cast<OutputOp>(kind);
  bool read = true;
  switch (op.kind) {
    case OutputOp::Copy:
    case OutputOp::Source:
      read = reader_.u32(op.value);
      break;
    case OutputOp::Ident:
    case OutputOp::Literal:
    case OutputOp::String:
      // The operands stand in the order of the fields in the buffer, and `&&` stops at the first
      // failed read.
      read = reader_.u32(op.value) && reader_.text(op.text);
      break;
    case OutputOp::Punct:
      read = reader_.u32(op.value) && reader_.u8(op.byte) && reader_.u8(op.spacing);
      break;
    case OutputOp::Open:
      read = reader_.u32(op.value) && reader_.u8(op.byte);
      break;
    case OutputOp::Sources:
      read = reader_.text(op.text);
      break;
    case OutputOp::Close:
    case OutputOp::CopyItem:
      break;
    default:
      // An unknown kind has an unknown length, so there is no next op to skip to.
      return "unknown op " + std::to_string(kind);
  }
  if (!read) return std::string("truncated op");
  return op;
}

// The pointer holds only until the vector grows again, so callers use it at once. The size must
// match what the `wire` function writes, and a text argument must not view this writer's own
// bytes, which the resize may move.
std::uint8_t* RawOpWriter::grow(std::size_t bytes) {
  std::size_t at = bytes_.size();
  bytes_.resize(at + bytes);
  return bytes_.data() + at;
}

void RawOpWriter::ident(std::string_view text, Span span) {
  wire::put_text_op(grow(wire::text_op_size(text)), OutputOp::Ident, span, text);
}

void RawOpWriter::punct(char c, Spacing spacing, Span span) {
  wire::put_punct_op(grow(wire::kPunctOpSize), c, spacing, span);
}

void RawOpWriter::string(std::string_view value, Span span) {
  wire::put_text_op(grow(wire::text_op_size(value)), OutputOp::String, span, value);
}

void RawOpWriter::literal(std::string_view source, Span span) {
  wire::put_text_op(grow(wire::text_op_size(source)), OutputOp::Literal, span, source);
}

void RawOpWriter::open(Delimiter delimiter, Span span) {
  wire::put_open_op(grow(wire::kOpenOpSize), delimiter, span);
}

void RawOpWriter::close() {
  bytes_.push_back(static_cast<std::uint8_t>(OutputOp::Close));
}

void RawOpWriter::copy(TokenIndex input_tree) {
  wire::put_copy_op(grow(wire::kCopyOpSize), input_tree);
}

void RawOpWriter::append(std::span<const std::uint8_t> ops) {
  // `ops` must not be a view of this same writer's bytes: a vector cannot insert a range of
  // itself.
  bytes_.insert(bytes_.end(), ops.begin(), ops.end());
}

}  // namespace ds::testhost
