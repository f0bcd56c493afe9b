// `OutputBuffer`: where an op writer keeps the two parts of its output, the
// source text and the ops, in one buffer: the text at the front, behind room
// for the `Sources` op that will introduce it, and the ops after room left
// for the text. The output is finished in place, by moving the ops down to
// the end of the text, so that no part is held twice; with room reserved
// for both parts from their sizes, the buffer is never grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/compiler.h"
#include "base/vec.h"
#include "host/wire.h"

namespace ds {

class OutputBuffer {
 public:
  // The `Sources` op before the text: its code and the text's length.
  static constexpr std::size_t kSourcesOpSize = 5;

  // Room for `text_bytes` of text and `op_bytes` of ops in all.
  void reserve(std::size_t text_bytes, std::size_t op_bytes) {
    std::size_t text_room = this->text_room(), ops_room = this->ops_room();
    if (text_bytes > text_room || op_bytes > ops_room) {
      move_to(text_bytes > text_room ? text_bytes : text_room,
              op_bytes > ops_room ? op_bytes : ops_room);
    }
  }

  std::size_t text_size() const { return text_end_ - kSourcesOpSize; }
  bool text_empty() const { return text_end_ == kSourcesOpSize; }
  // Valid until either part next grows (null before anything is written).
  std::uint8_t* text() { return at(kSourcesOpSize); }
  const std::uint8_t* text() const {
    return storage_.empty() ? nullptr : storage_.data() + kSourcesOpSize;
  }
  // Grows the text by `bytes` and gives where they start, to be filled in.
  DS_ALWAYS_INLINE std::uint8_t* extend_text(std::size_t bytes) {
    if (ops_begin_ - text_end_ < bytes) grow_text(bytes);
    std::uint8_t* at = storage_.data() + text_end_;
    text_end_ += bytes;
    return at;
  }
  DS_ALWAYS_INLINE void append_text(const std::uint8_t* bytes, std::size_t count) {
    if (count != 0) std::memcpy(extend_text(count), bytes, count);
  }
  DS_ALWAYS_INLINE void push_text(std::uint8_t byte) { *extend_text(1) = byte; }
  // Sets the text's size; bytes gained are left as they are, to be written.
  void resize_text(std::size_t size) {
    if (size > text_size()) {
      extend_text(size - text_size());
    } else {
      text_end_ = kSourcesOpSize + size;
    }
  }

  std::size_t ops_size() const { return ops_end_ - ops_begin_; }
  std::uint8_t* ops() { return at(ops_begin_); }
  DS_ALWAYS_INLINE std::uint8_t* extend_ops(std::size_t bytes) {
    if (storage_.size() < ops_end_ + bytes) grow_ops(bytes);
    std::uint8_t* at = storage_.data() + ops_end_;
    ops_end_ += bytes;
    return at;
  }
  void shrink_ops(std::size_t size) { ops_end_ = ops_begin_ + size; }

  // The `Sources` op with the text, then the ops; or the ops alone when
  // there is no text.
  Vec<std::uint8_t> finish() && {
    std::size_t text = text_size(), ops = ops_size();
    if (text == 0) {
      if (ops != 0) std::memmove(storage_.data(), storage_.data() + ops_begin_, ops);
      storage_.resize(ops);
      return std::move(storage_);
    }
    std::uint8_t* at = storage_.data();
    if (ops != 0) std::memmove(at + text_end_, at + ops_begin_, ops);
    at[0] = static_cast<std::uint8_t>(wire::OutputOp::Sources);
    wire::put_u32(at + 1, static_cast<std::uint32_t>(text));
    storage_.resize(text_end_ + ops);
    return std::move(storage_);
  }

 private:
  // Beyond the room reserved, each part's room doubles, as a `Vec`'s would.
  static constexpr std::size_t kFirstRoom = 64;
  std::uint8_t* at(std::size_t offset) {
    return storage_.empty() ? nullptr : storage_.data() + offset;
  }
  std::size_t text_room() const { return ops_begin_ - kSourcesOpSize; }
  std::size_t ops_room() const { return storage_.empty() ? 0 : storage_.size() - ops_begin_; }
  // Out of line (in op_writer.cpp): every token the writer makes inlines
  // the checks that call them.
  void grow_text(std::size_t bytes);
  void grow_ops(std::size_t bytes);
  // Moves both parts into new storage with these rooms.
  void move_to(std::size_t text_room, std::size_t ops_room);

  // Raw bytes: its size is the room of both parts, `kSourcesOpSize` first.
  Vec<std::uint8_t> storage_;
  std::size_t text_end_ = kSourcesOpSize;
  std::size_t ops_begin_ = kSourcesOpSize;
  std::size_t ops_end_ = kSourcesOpSize;
};

}  // namespace ds
