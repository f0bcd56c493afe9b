// Every way an expansion can end frees all it allocated, and what it
// allocates stays in proportion to its input: counted in-process by the
// replacement allocator this executable is linked with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generate.h"
#include "lib.h"
#include "marker_options.h"
#include "testhost/harness.h"
#include "tests/alloc/counting_allocator.h"

namespace ds::test {
namespace {

struct Counted {
  std::uint32_t status;
  std::string answer;  // The message of a failed expansion, else the op bytes.
  std::size_t peak;    // Above what was in use before `ds_expand`.
  std::size_t held;    // In use from `ds_expand` to `ds_release`: the answer's storage.
  std::size_t left;    // Still in use after `ds_release`.
};

// Expands `input` once, counting from just before `ds_expand` to just after
// `ds_release`.
Counted expand_counted(const std::vector<std::uint8_t>& input) {
  std::size_t before = alloc::current_bytes();
  alloc::reset_peak();
  ds_result result = ds_expand(input.data(), input.size());
  std::size_t peak = alloc::peak_bytes() - before;
  std::size_t held = alloc::current_bytes() - before;
  // The answer is read out before the release; its own storage is not the
  // core's.
  std::size_t before_answer = alloc::current_bytes();
  std::string answer(reinterpret_cast<const char*>(result.data), result.size);
  std::size_t answer_bytes = alloc::current_bytes() - before_answer;
  std::uint32_t status = result.status;
  ds_release(result.handle);
  std::size_t left = alloc::current_bytes() - before - answer_bytes;
  Counted counted{status, std::move(answer), peak, held, left};
  return counted;
}

std::vector<std::uint8_t> input_of(std::string_view source) {
  auto expansion = testhost::expand(source);
  EXPECT_TRUE(expansion.ok()) << source;
  return expansion.ok() ? expansion->input.bytes : std::vector<std::uint8_t>{};
}

struct PathCase {
  std::string name;
  std::string source;
  std::uint32_t status;
  std::string answer_holds;  // Part of the message, or of the op bytes.
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class EveryPath : public testing::TestWithParam<PathCase> {};

TEST_P(EveryPath, FreesAllItAllocates) {
  const PathCase& c = GetParam();
  Counted counted = expand_counted(input_of(c.source));
  EXPECT_EQ(counted.status, c.status) << counted.answer;
  EXPECT_NE(counted.answer.find(c.answer_holds), std::string::npos) << counted.answer;
  EXPECT_GT(counted.peak, 0u);
  EXPECT_EQ(counted.left, 0u);
}

// An item the generator refuses with each of its refusals, by message: a
// refusal missing here fails `EveryRefusalHasAPath`.
struct RefusedItem {
  std::string_view name;
  std::string_view item;
};
RefusedItem refused_item(std::string_view message) {
  if (message == message_of(ItemRefusal::TypeParameters)) {
    return {"type_parameters", "struct S<T>(T);"};
  }
  if (message == message_of(ItemRefusal::Lifetimes)) {
    return {"lifetimes", "struct S<'a, 'b>(&'a u8, &'b u8);"};
  }
  return {};
}

// Every path: an accepted expansion, each of the generator's refusals, a
// parse error, an argument error, and the abort of every option with a set
// of values (from the options table).
std::vector<PathCase> every_path() {
  std::vector<PathCase> cases = {
      PathCase{"accepted",
               "#[data_struct(A, B = \"k\", marker(C, \"k\\t\", fallback_by = \"region\", "
               "extension_key = \"ca\", fallback_supplement = \"collation\", singleton))]\n"
               "#[pemmery(x)] pub struct S<'a, const N: usize>(&'a u8) where u8: Copy;",
               0, "data_key"},
      PathCase{"refused_by_a_parse_error", "#[data_struct(A)] fn f() {}", 0, "expected one of"},
      PathCase{"argument_error", "#[data_struct(marker(A, bogus = \"x\"))] struct S;", 0,
               "unknown option bogus"},
      // An escape to resolve in the value refused.
      PathCase{"aborted_by_an_escaped_fallback_by",
               "#[data_struct(A = \"k\", marker(B, \"k\", fallback_by = \"re\\x67ion!\"))] "
               "struct S;",
               1, "Invalid value for fallback_by"},
  };
  for (std::string_view message : kItemRefusals) {
    RefusedItem refused = refused_item(message);
    cases.push_back({"refused_for_" + std::string(refused.name),
                     "#[data_struct(A)] " + std::string(refused.item), 0, std::string(message)});
  }
  for (const MarkerOptionInfo& option : kMarkerOptions) {
    if (option.kind != MarkerOptionInfo::Kind::Choice) continue;
    cases.push_back({"aborted_by_" + std::string(option.name),
                     "#[data_struct(A, marker(B, \"k\", " + std::string(option.name) +
                         " = \"none of its values\"))] struct S;",
                     1, std::string(option.abort)});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPath, testing::ValuesIn(every_path()),
                         [](const testing::TestParamInfo<PathCase>& info) {
                           return info.param.name;
                         });

TEST(EveryPath, EveryRefusalHasAPath) {
  for (std::string_view message : kItemRefusals) {
    EXPECT_FALSE(refused_item(message).item.empty())
        << "no item for the refusal \"" << message << "\" in refused_item";
  }
}

TEST(EveryPath, AMalformedBufferFreesAllItAllocates) {
  std::vector<std::uint8_t> input = input_of("#[data_struct(A)] struct S;");
  ASSERT_FALSE(input.empty());
  input.pop_back();
  Counted counted = expand_counted(input);
  EXPECT_EQ(counted.status, 1u);
  EXPECT_NE(counted.answer.find("malformed"), std::string::npos) << counted.answer;
  EXPECT_EQ(counted.left, 0u);
}

// Running out of memory at any allocation of an expansion gives the failed
// expansion with its message, and leaks nothing.
TEST(EveryPath, RunningOutOfMemoryAnywhereFreesAllItAllocated) {
  std::vector<std::uint8_t> input = input_of(
      "#[data_struct(A, B = \"k\", marker(C, \"k\\t\", fallback_by = \"region\", "
      "extension_key = \"ca\"))]\n#[pemmery(x)] pub struct S<'a>(&'a u8) where u8: Copy;");
  ASSERT_FALSE(input.empty());
  std::size_t first = alloc::allocation_count();
  ds_release(ds_expand(input.data(), input.size()).handle);
  std::size_t allocations = alloc::allocation_count() - first;
  ASSERT_GT(allocations, 10u);
  for (std::size_t n = 0; n < allocations; ++n) {
    std::size_t before = alloc::current_bytes();
    alloc::fail_allocation(n);
    ds_result result = ds_expand(input.data(), input.size());
    alloc::fail_none();
    std::uint32_t status = result.status;
    bool out_of_memory =
        status == 1 && std::string_view(reinterpret_cast<const char*>(result.data), result.size) ==
                           "data_struct: out of memory";
    ds_release(result.handle);
    EXPECT_EQ(alloc::current_bytes(), before) << "allocation " << n;
    EXPECT_TRUE(out_of_memory) << "allocation " << n << ", status " << status;
  }
}

// `size` bytes of `a` as a string literal.
std::string long_string(std::size_t size) {
  return "\"" + std::string(size, 'a') + "\"";
}

constexpr std::size_t kLong = 1 << 20;

// The output holds a huge key path twice (the doc string and the key);
// nothing else of that size is held at the same time.
// Its value may be plain text or text that is not ASCII (written as ops).
TEST(Proportion, AHugeKeyPathCostsAtMostThreeTimesTheInput) {
  for (std::string_view unit : {"a", "\u00e9"}) {
    std::string literal = "\"";
    for (std::size_t size = 0; size < kLong; size += unit.size()) literal += unit;
    std::vector<std::uint8_t> input = input_of("#[data_struct(M = " + literal + "\")] struct S;");
    Counted counted = expand_counted(input);
    ASSERT_EQ(counted.status, 0u) << unit;
    EXPECT_LE(counted.peak, 3 * input.size()) << unit;
    EXPECT_EQ(counted.left, 0u);
  }
}

// For many markers the answer itself is several times the input (each keyed
// marker writes its key twice, and some 300 bytes of code); beyond it the
// core holds at most 3 times the input, and the answer's storage is
// reserved from the sizes it will hold: it never grows, and little of it
// stays unused.
TEST(Proportion, ManyMarkersCostAtMostThreeTimesTheInputBeyondTheAnswer) {
  // The declarations have names and keys as long as `FooV1Marker` and
  // `"demo/foo@1"`: what the core holds for each is a few tokens and a
  // declaration, bytes whose number does not depend on their length.
  struct Shape {
    std::string_view name;
    std::string_view declaration;  // `#` stands for the marker's number.
    std::string_view item;
  };
  constexpr std::string_view kItem = "pub struct S<'a>(pub &'a u8);";
  for (Shape shape : {
           Shape{"plain", "M#Marker", kItem},
           Shape{"keyed", "M#Marker = \"demo/m#@1\"", kItem},
           Shape{"options", "marker(M#Marker, \"demo/m#@1\", fallback_by = \"region\")", kItem},
           Shape{"extension", "marker(M#Marker, \"demo/m#@1\", extension_key = \"ca\")", kItem},
           Shape{"supplement",
                 "marker(M#Marker, \"demo/m#@1\", fallback_supplement = \"collation\", singleton)",
                 kItem},
           Shape{"rotation",
                 "M#Marker, K#Marker = \"demo/m#@1\", marker(E#Marker, \"demo/m#@1\", fallback_by "
                 "= \"collation\", "
                 "extension_key = \"ca\")",
                 kItem},
           Shape{"keyed and plain", "M#Marker = \"demo/m#@1\", P#Marker", kItem},
           Shape{"pemmery", "M#Marker = \"demo/m#@1\", P#Marker", "#[pemmery(x)] pub struct S;"},
           Shape{"non-ASCII", "M#Marker = \"demo/m\\u{e9}#@1\", P#Marker", "pub struct \u00e9S;"},
       }) {
    std::string args;
    for (int i = 0; i < 2000; ++i) {
      std::string declaration(shape.declaration), n = std::to_string(i);
      for (std::size_t at; (at = declaration.find('#')) != std::string::npos;) {
        declaration.replace(at, 1, n);
      }
      args += (i == 0 ? "" : ", ") + declaration;
    }
    std::vector<std::uint8_t> input =
        input_of("#[data_struct(" + args + ")] " + std::string(shape.item));
    Counted counted = expand_counted(input);
    ASSERT_EQ(counted.status, 0u) << shape.name << ": " << counted.answer;
    std::size_t answer = counted.answer.size();
    EXPECT_LE(counted.peak - answer, 3 * input.size()) << shape.name;
    // Measured by writing it (`OpWriter::measuring`), the room misses the
    // answer by at most a run written twice and the copies that make the
    // item, besides the allocator's rounding of a large block to whole pages
    // (which 32-bit glibc shows): else the measuring writer and the writer
    // (src/host/op_writer.cpp, op_writer_text.cpp) no longer agree.
    constexpr std::size_t kPage = 4096;
    EXPECT_LE(counted.held, answer + 1024 + kPage) << shape.name;
    EXPECT_EQ(counted.left, 0u);
  }
}

// An invalid option is found before anything is made of the declarations:
// the value itself is neither copied nor written into a doc string.
TEST(Proportion, AHugeInvalidFallbackByAbortsBeforeAnythingIsMade) {
  for (std::string_view shape :
       {"marker(M, \"k\", fallback_by = %)", "A = \"k\", marker(M, \"k\", fallback_by = %)",
        "marker(M, \"k\", fallback_supplement = %)"}) {
    std::string args(shape);
    args.replace(args.find('%'), 1, long_string(kLong));
    std::vector<std::uint8_t> input = input_of("#[data_struct(" + args + ")] struct S;");
    Counted counted = expand_counted(input);
    EXPECT_EQ(counted.status, 1u) << shape;
    EXPECT_LT(counted.peak, kLong / 4) << shape;
    EXPECT_EQ(counted.left, 0u);
  }
}

}  // namespace
}  // namespace ds::test
