// The one buffer of an op writer's text and ops: both parts grow past any
// room reserved, in any order, and the output is the `Sources` op with the
// text, then the ops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/output_buffer.h"

namespace ds::test {
namespace {

std::string as_text(const Vec<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void put(OutputBuffer& buffer, bool to_text, const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (to_text) return buffer.append_text(data, bytes.size());
  std::uint8_t* at = buffer.extend_ops(bytes.size());
  for (char c : bytes) *at++ = static_cast<std::uint8_t>(c);
}

TEST(OutputBuffer, BothPartsGrowInTurnAndFinishInPlace) {
  for (std::size_t text_room : {0, 1, 100, 100000}) {
    OutputBuffer buffer;
    buffer.reserve(text_room, 10);
    std::string text, ops;
    for (int i = 0; i < 2000; ++i) {
      std::string piece(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
      bool to_text = i % 3 != 0;
      put(buffer, to_text, piece);
      (to_text ? text : ops) += piece;
    }
    buffer.resize_text(text.size() - 5);
    text.resize(text.size() - 5);
    buffer.shrink_ops(ops.size() - 3);
    ops.resize(ops.size() - 3);
    std::string expected = "\x07" + std::string(4, '\0') + text + ops;
    auto size = static_cast<std::uint32_t>(text.size());
    for (int k = 0; k < 4; ++k) expected[1 + k] = static_cast<char>(size >> (8 * k));
    EXPECT_EQ(as_text(std::move(buffer).finish()), expected) << text_room;
  }
}

TEST(OutputBuffer, WithoutTextTheOutputIsTheOps) {
  OutputBuffer buffer;
  buffer.reserve(64, 0);
  put(buffer, false, "ops");
  EXPECT_EQ(as_text(std::move(buffer).finish()), "ops");
  EXPECT_TRUE(OutputBuffer().finish().empty());
}

}  // namespace
}  // namespace ds::test
