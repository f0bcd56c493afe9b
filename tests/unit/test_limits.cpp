// Every construct that nests is held to the one limit, `kMaxNestingDepth`
// levels: exactly that many are accepted, and one more gives the nesting
// error at the first token of the level past the limit. Far past it, the
// error is the same, never a crash, on a thread with a small stack, which
// shows that the frames of one level are small.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>

#include "syntax/parser.h"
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
// On s390x every frame holds a 160-byte register save area: a level takes
// about half as much again.
#if defined(__s390x__)
constexpr std::size_t kFrameScale = 3;
#else
constexpr std::size_t kFrameScale = 2;
#endif
#if defined(DS_SANITIZED)
constexpr std::size_t kSmallStack = (8u << 20) * kFrameScale / 2;
#elif defined(NDEBUG)
constexpr std::size_t kSmallStack = (1u << 20) * kFrameScale / 2;
#else
constexpr std::size_t kSmallStack = (2u << 20) * kFrameScale / 2;
#endif

constexpr std::size_t kDeep = 100'000;
const std::string kTooDeep =
    "nesting too deep: more than " + std::to_string(kMaxNestingDepth) + " levels";

// An item with `open` repeated `depth` times, then `middle`, then `close`
// repeated as often, between `prefix` and `suffix`; each `open` is one level.
struct Shape {
  std::string_view name;
  std::string_view prefix;
  std::string_view open;
  std::string_view middle;
  std::string_view close;
  std::string_view suffix;
  enum class Levels {
    Counted,
    // Invisible delimiters have no place of their own in the source: the
    // error is at the first visible token after them.
    CountedErrorOnMiddle,
    // Nesting that takes no level: copied without being read, or looked
    // through.
    Uncounted,
  };
  Levels levels = Levels::Counted;
  // Whether the nesting stands in the item or in the attribute's arguments
  // (`#[data_struct(...)]` on a unit struct).
  enum class Place { Item, Arguments };
  Place place = Place::Item;
  // Levels that `prefix` opens around the repeated ones (an array type's
  // brackets around its length).
  std::size_t outer_levels = 0;
};

using Levels = Shape::Levels;
using Place = Shape::Place;

void PrintTo(const Shape& shape, std::ostream* os) {
  *os << shape.name;
}

const Shape kShapes[] = {
    {"field type in parentheses", "struct S { a: ", "(", "u8", ")", " }"},
    {"tuple types", "struct S(", "(u8, ", "u8", ")", ");"},
    {"attribute arguments", "#[x", "(", "", ")", "] struct S;", Levels::Uncounted},
    {"attribute arguments in brackets", "#[x = ", "[", "1", "]", "] struct S;"},
    {"generic arguments", "struct S { a: ", "Box<", "u8", ">", " }"},
    {"references", "struct S { a: ", "&", "u8", "", " }"},
    {"pointers", "struct S { a: ", "*const ", "u8", "", " }"},
    {"arrays", "struct S { a: ", "[", "u8", "; 1]", " }"},
    {"function pointers", "struct S { a: ", "fn() -> ", "u8", "", " }"},
    {"parenthesized arguments", "struct S { a: ", "dyn Fn(", "u8", ")", " }"},
    {"qualified paths", "struct S { a: ", "<", "u8", ">::A", " }"},
    {"where clause types", "struct S where ", "(", "u8", ")", ": Copy;"},
    {"const parameter types", "struct S<const N: ", "(", "u8", ")", ">;"},
    {"negations in a discriminant", "enum E { A = ", "-(", "1", ")", " }"},
    {"sums in a discriminant", "enum E { A = ", "1+(", "1", ")", " }"},
    {"calls in a discriminant", "enum E { A = ", "f(", "1", ")", " }"},
    {"struct literals in a discriminant", "enum E { A = ", "S { a: ", "1", " }", " }"},
    {"if heads in a discriminant", "enum E { A = ", "if ", "x", " {}", " }"},
    {"casts in a discriminant", "enum E { A = ", "1 as [u8; ", "1", "]", " }"},
    {"blocks in a discriminant", "enum E { A = ", "{", "1", "}", " }", Levels::Uncounted},
    {"invisible groups in a field type", "struct S { a: ", "\u27E6", "u8", "\u27E7", " }",
     Levels::CountedErrorOnMiddle},
    {"invisible groups around a field", "struct S { ", "\u27E6", "a: u8", "\u27E7", " }",
     Levels::Uncounted},
    {"array lengths", "struct S { a: [u8; ", "[", "1", "]", "] }", Levels::Counted, Place::Item, 1},
    {"array lengths in parentheses", "struct S { a: [u8; ", "(", "1", ")", "] }", Levels::Counted,
     Place::Item, 1},
    {"marker generic arguments", "", "M<", "u8", ">", "", Levels::Counted, Place::Arguments},
};

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string nested(const Shape& shape, std::size_t depth) {
  return std::string(shape.prefix) + repeat(shape.open, depth) + std::string(shape.middle) +
         repeat(shape.close, depth) + std::string(shape.suffix);
}

constexpr std::string_view kArgumentsStart = "#[data_struct(";

// The source handed to the test host: the attribute and the item.
std::string source(const Shape& shape, std::size_t depth) {
  if (shape.place == Place::Arguments) {
    return std::string(kArgumentsStart) + nested(shape, depth) + ")]\nstruct S;";
  }
  return "#[data_struct(M)]\n" + nested(shape, depth);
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
  auto expansion = testhost::expand(source(shape, depth));
  if (!expansion) return "host error: " + expansion.error();
  if (const std::string* failure = expansion->failure()) return "failed: " + *failure;
  auto errors = testhost::compile_errors(*expansion->output(), expansion->spans);
  if (errors.empty()) return "ok";
  if (errors.size() != 1) return std::to_string(errors.size()) + " errors";
  const testhost::CompileError& error = errors[0];
  if (error.message != kTooDeep) return "error: " + error.message;
  if (error.start != error.end) return "error spans " + error.start + ".." + error.end;
  std::string_view line = shape.place == Place::Arguments ? "1:" : "2:";
  if (error.start.rfind(line, 0) != 0) return "error at " + error.start;
  std::size_t column = std::stoul(error.start.substr(2));
  std::size_t first = columns(shape.prefix) + 1;
  if (shape.place == Place::Arguments) first += columns(kArgumentsStart);
  std::size_t unit = columns(shape.open);
  if (shape.levels == Levels::CountedErrorOnMiddle) {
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
    if (shape.levels == Levels::Uncounted) {
      EXPECT_EQ(deep, "ok");
      return;
    }
    EXPECT_EQ(deep_outcome(shape, kMaxNestingDepth + 10), deep);
    if (shape.levels == Levels::CountedErrorOnMiddle) {
      EXPECT_EQ(deep, "too deep at the middle");
      return;
    }
    ASSERT_EQ(deep.rfind("too deep at level ", 0), 0u) << deep;
    std::size_t level = std::stoul(deep.substr(std::string_view("too deep at level ").size()));
    EXPECT_LE(level, kMaxNestingDepth + 1);
  });
}

// At the limit exactly: the deepest accepted nesting, and one level more
// refused within that level.
TEST_P(DeepNesting, AcceptsTheLimitAndRefusesOneLevelMore) {
  const Shape& shape = GetParam();
  std::size_t limit = kMaxNestingDepth - shape.outer_levels;
  on_thread_with_stack(kSmallStack, [&] {
    EXPECT_EQ(deep_outcome(shape, limit), "ok");
    std::string past = deep_outcome(shape, limit + 1);
    if (shape.levels == Levels::Uncounted) {
      EXPECT_EQ(past, "ok");
    } else if (shape.levels == Levels::CountedErrorOnMiddle) {
      EXPECT_EQ(past, "too deep at the middle");
    } else {
      EXPECT_EQ(past.rfind("too deep at level " + std::to_string(limit + 1) + " token ", 0), 0u)
          << past;
    }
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
