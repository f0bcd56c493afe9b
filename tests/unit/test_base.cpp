// The core's own containers where they differ from the standard ones: growth
// that must not lose an argument pointing into the old storage, elements
// that own memory (the asan preset checks for leaks and double frees), the
// text helpers the messages are built with, and the parse result's checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/box.h"
#include "base/string.h"
#include "base/vec.h"
#include "syntax/parser.h"

namespace ds::test {
namespace {

std::string joined(const Vec<String>& texts) {
  std::string out;
  for (const String& text : texts) out += std::string(text.view()) + ";";
  return out;
}

TEST(Vec, PushingOwnElementWhileGrowingKeepsIt) {
  Vec<String> texts;
  texts.push_back("first, long enough not to fit any small buffer");
  while (texts.size() < texts.capacity()) texts.push_back("x");
  std::size_t full = texts.capacity();
  texts.push_back(texts[0]);  // Grows: the argument lives in the old storage.
  EXPECT_GT(texts.capacity(), full);
  EXPECT_EQ(texts.back().view(), texts[0].view());

  Vec<std::uint32_t> numbers(texts.capacity(), 7);
  numbers[0] = 42;
  numbers.push_back(numbers[0]);
  EXPECT_EQ(numbers.back(), 42u);
}

TEST(Vec, CopiesAndMovesOwnTheirElements) {
  Vec<String> a = {"one", "two", "three"};
  Vec<String> b = a;
  b[0] = "changed";
  EXPECT_EQ(joined(a), "one;two;three;");
  EXPECT_EQ(joined(b), "changed;two;three;");

  Vec<String> c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(joined(c), "changed;two;three;");
  c = a;
  EXPECT_EQ(c, a);
  a = std::move(c);
  EXPECT_EQ(joined(a), "one;two;three;");
  const Vec<String>& same = a;
  a = same;  // Self-assignment keeps the elements.
  EXPECT_EQ(joined(a), "one;two;three;");
}

TEST(Vec, ResizeAppendAndExtend) {
  Vec<String> texts = {"a", "b", "c"};
  texts.resize(1);
  EXPECT_EQ(joined(texts), "a;");
  texts.resize(3);
  EXPECT_EQ(joined(texts), "a;;;");

  Vec<std::uint8_t> bytes;
  const std::uint8_t some[] = {1, 2, 3};
  bytes.append(some, some + 3);
  std::uint8_t* tail = bytes.extend(2);
  EXPECT_EQ(tail, bytes.data() + 3);
  EXPECT_EQ(bytes, (Vec<std::uint8_t>{1, 2, 3, 0, 0}));
  bytes.append(some, some);  // Nothing to append.
  EXPECT_EQ(bytes.size(), 5u);

  // Appending an array to itself, growing and not.
  for (std::size_t spare : {0, 100}) {
    Vec<String> twice = {"a", "b"};
    twice.reserve(twice.size() + spare);
    while (twice.size() < twice.capacity() && spare == 0) twice.push_back("c");
    std::string before = joined(twice);
    twice.append(twice.begin(), twice.end());
    EXPECT_EQ(joined(twice), before + before) << spare;
  }
  String text = "ab";
  text.append(text);
  EXPECT_EQ(text, "abab");
}

TEST(String, BuildsMessages) {
  String text = concat({"expected `", std::string_view(")"), "`"});
  EXPECT_EQ(text, "expected `)`");
  text += ", found ";
  text += '!';
  EXPECT_EQ(text, "expected `)`, found !");
  EXPECT_EQ(String(), "");
  for (auto [value, digits] : {std::pair<std::uint64_t, std::string_view>{0, "0"},
                               {512, "512"},
                               {18446744073709551615ull, "18446744073709551615"}}) {
    EXPECT_EQ(decimal(value), digits);
  }
}

TEST(Box, ReleasedObjectIsAdoptedBack) {
  Box<String> box = Box<String>::make("kept");
  String* released = box.release();
  Box<String> back = Box<String>::adopt(released);
  EXPECT_EQ(*back, "kept");
  Box<String> moved = std::move(back);
  EXPECT_EQ(moved->view(), "kept");
}

// Reading the side a result does not hold throws (the entry turns that into
// an internal error) instead of reading the other side's storage.
TEST(Result, ReadingTheMissingSideThrows) {
  Result<String> failed = Error::at(Span::call_site(), "no");
  EXPECT_EQ(failed.error().message, "no");
  EXPECT_THROW(failed.value(), WrongResultAccess);
  Result<String> good = String("yes");
  EXPECT_EQ(*good, "yes");
  EXPECT_THROW(good.error(), WrongResultAccess);
  Result<String> copied = good;
  EXPECT_EQ(copied.value(), "yes");
}

}  // namespace
}  // namespace ds::test
