// Nesting far past `kMaxNestingDepth` in every construct that recurses gives
// the nesting error at the first token past the limit, never a crash; and
// does so on a thread with a small stack, which shows that the frames of one
// level are small.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>

#include "syntax/cursor.h"
#include "testhost/harness.h"

namespace ds::test {
namespace {

// A plug-in runs on whatever thread the compiler gives it; 1 MiB is far below
// what compilers give (8 MiB on the main thread of most). The optimised core
// needs about 1.5 KiB a level in the deepest construct (expressions), so
// 512 levels fit in 1 MiB; unoptimised frames are about twice as large, and
// the sanitizers make them several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DS_SANITIZED 1
#endif
#endif
#if defined(DS_SANITIZED)
constexpr std::size_t kSmallStack = 8u << 20;
#elif defined(NDEBUG)
constexpr std::size_t kSmallStack = 1u << 20;
#else
constexpr std::size_t kSmallStack = 2u << 20;
#endif

constexpr std::size_t kDeep = 100'000;
const std::string kTooDeep =
    "nesting too deep: more than " + std::to_string(kMaxNestingDepth) + " levels";

// An item with `open` repeated `depth` times, then `middle`, then `close`
// repeated as often, between `prefix` and `suffix`.
struct Shape {
  std::string_view name;
  std::string_view prefix;
  std::string_view open;
  std::string_view middle;
  std::string_view close;
  std::string_view suffix;
  // Invisible delimiters have no place of their own in the source: the error
  // is at the first visible token after them.
  bool error_on_middle = false;
};

void PrintTo(const Shape& shape, std::ostream* os) {
  *os << shape.name;
}

const Shape kShapes[] = {
    {"field type in parentheses", "struct S { a: ", "(", "u8", ")", " }"},
    {"tuple types", "struct S(", "(u8, ", "u8", ")", ");"},
    {"attribute arguments", "#[x", "(", "", ")", "] struct S;"},
    {"attribute arguments in brackets", "#[x = ", "[", "1", "]", "] struct S;"},
    {"generic arguments", "struct S { a: ", "Box<", "u8", ">", " }"},
    {"references", "struct S { a: ", "&", "u8", "", " }"},
    {"arrays", "struct S { a: ", "[", "u8", "; 1]", " }"},
    {"negations in a discriminant", "enum E { A = ", "-(", "1", ")", " }"},
    {"sums in a discriminant", "enum E { A = ", "1+(", "1", ")", " }"},
    {"blocks in a discriminant", "enum E { A = ", "{", "1", "}", " }"},
    {"invisible groups in a field type", "struct S { a: ", "\u27E6", "u8", "\u27E7", " }", true},
    {"invisible groups around a field", "struct S { ", "\u27E6", "a: u8", "\u27E7", " }", true},
    {"array lengths", "struct S { a: [u8; ", "[", "1", "]", "] }"},
};

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string item(const Shape& shape, std::size_t depth) {
  return std::string(shape.prefix) + repeat(shape.open, depth) + std::string(shape.middle) +
         repeat(shape.close, depth) + std::string(shape.suffix);
}

// Columns count code points.
std::size_t columns(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// What expanding `#[data_struct(M)]` on the shape at `depth` gave: "ok" for
// an expansion without errors; for the nesting error, the level its token
// opens (1 for the first `open`) and the token's place in `open`; anything
// else as it is.
std::string deep_outcome(const Shape& shape, std::size_t depth) {
  auto expansion = testhost::expand("#[data_struct(M)]\n" + item(shape, depth));
  if (!expansion) return "host error: " + expansion.error();
  if (const std::string* failure = expansion->failure()) return "failed: " + *failure;
  auto errors = testhost::compile_errors(*expansion->output(), expansion->spans);
  if (errors.empty()) return "ok";
  if (errors.size() != 1) return std::to_string(errors.size()) + " errors";
  const testhost::CompileError& error = errors[0];
  if (error.message != kTooDeep) return "error: " + error.message;
  if (error.start != error.end) return "error spans " + error.start + ".." + error.end;
  if (error.start.rfind("2:", 0) != 0) return "error at " + error.start;
  std::size_t column = std::stoul(error.start.substr(2));
  std::size_t first = columns(shape.prefix) + 1;
  std::size_t unit = columns(shape.open);
  if (shape.error_on_middle) {
    return column == first + unit * depth ? "too deep at the middle" : "error at " + error.start;
  }
  if (column < first || column >= first + unit * depth)
    return "error outside the nesting at " + error.start;
  std::size_t offset = column - first;
  return "too deep at level " + std::to_string(offset / unit + 1) + " token " +
         std::to_string(offset % unit);
}

// Runs `body` on a thread of its own with a stack of `size` bytes.
void on_thread_with_stack(std::size_t size, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

class DeepNesting : public testing::TestWithParam<Shape> {};

// Shallow nesting expands; far past the limit the error is at the first
// token past it, the same token however deep the input goes on.
TEST_P(DeepNesting, GivesTheNestingErrorPastTheLimit) {
  const Shape& shape = GetParam();
  on_thread_with_stack(kSmallStack, [&] {
    EXPECT_EQ(deep_outcome(shape, 50), "ok");
    std::string deep = deep_outcome(shape, kDeep);
    if (deep == "ok") return;  // Nesting that needs no parse levels.
    EXPECT_EQ(deep_outcome(shape, kMaxNestingDepth + 10), deep);
    if (shape.error_on_middle) {
      EXPECT_EQ(deep, "too deep at the middle");
      return;
    }
    ASSERT_EQ(deep.rfind("too deep at level ", 0), 0u) << deep;
    std::size_t level = std::stoul(deep.substr(std::string_view("too deep at level ").size()));
    EXPECT_LE(level, kMaxNestingDepth + 1);
  });
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepNesting, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace ds::test
