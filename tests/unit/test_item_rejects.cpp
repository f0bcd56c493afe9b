// Items the compiler refuses to parse get exactly one compile error, placed
// on the offending token (or at the call site when the item ends early),
// never a crash or a changed item.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testhost/harness.h"

namespace ds::test {
namespace {

struct RejectCase {
  std::string_view item;   // On line 2, after `#[data_struct]`.
  std::string_view where;  // `2:C` of the offending token, or `call-site`.
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.item;
}

// One line: the errors' places, or what came instead.
std::string error_places(std::string_view item) {
  auto expansion = testhost::expand("#[data_struct]\n" + std::string(item));
  if (!expansion) return "host error: " + expansion.error();
  if (const std::string* failure = expansion->failure()) return "failed: " + *failure;
  auto errors = testhost::compile_errors(*expansion->output(), expansion->spans);
  if (errors.empty()) return "accepted: " + testhost::print(*expansion->output());
  std::string places;
  for (const auto& e : errors) {
    if (!places.empty()) places += "; ";
    places += e.message.empty() ? "(no message) @ " + e.start : e.start;
  }
  return places;
}

class RejectedItem : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedItem, GetsOneErrorAtTheOffendingToken) {
  EXPECT_EQ(error_places(GetParam().item), GetParam().where) << GetParam().item;
}

// Each checked to be refused by the compiler's parser.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedItem,
    testing::Values(
        // Fields.
        RejectCase{"struct S { a u8 }", "2:14"}, RejectCase{"struct S { a: u8 b: u8 }", "2:18"},
        RejectCase{"struct S { a: }", "2:15"}, RejectCase{"struct S { : u8 }", "2:12"},
        RejectCase{"struct S { struct: u8 }", "2:12"}, RejectCase{"struct S { a: u8,, }", "2:18"},
        RejectCase{"struct S { pub pub a: u8 }", "2:16"},
        RejectCase{"struct S { a: u8 = 3 }", "2:18"}, RejectCase{"struct S(u8 u16);", "2:13"},
        RejectCase{"struct S(u8,,);", "2:13"}, RejectCase{"struct S(pub a: u8);", "2:15"},
        RejectCase{"union U { a: u8 b: u8 }", "2:17"},
        // Bodies and what follows them.
        RejectCase{"struct S(u8)", "call-site"}, RejectCase{"struct S(u8) {}", "2:14"},
        RejectCase{"struct S { a: u8 };", "2:19"}, RejectCase{"struct S; x", "2:11"},
        RejectCase{"struct S {} x", "2:13"}, RejectCase{"struct S;;", "2:10"},
        RejectCase{"struct S where T: Clone", "call-site"},
        RejectCase{"struct S where T: Clone {} ;", "2:28"},
        RejectCase{"struct S<T>(T) where T: Clone {}", "2:31"},
        RejectCase{"struct S { a: u8 } where T: Clone;", "2:20"},
        RejectCase{"struct S<>> ;", "2:11"}, RejectCase{"struct 3;", "2:8"},
        RejectCase{"enum E;", "2:7"}, RejectCase{"enum E(u8);", "2:7"},
        RejectCase{"union U(u8);", "2:8"}, RejectCase{"union U;", "2:8"},
        // Generics and where clauses.
        RejectCase{"struct S<T where T: Clone;", "2:12"}, RejectCase{"struct S<T,, U>;", "2:12"},
        RejectCase{"struct S<'a 'b>;", "2:13"}, RejectCase{"struct S<'a: T>;", "2:14"},
        RejectCase{"struct S<const N>;", "2:17"},
        RejectCase{"struct S<const N: usize = 1 + 2>;", "2:27"},
        RejectCase{"struct S<T> where T Clone;", "2:21"},
        RejectCase{"struct S<T> where T: Clone T: Copy;", "2:28"},
        // Variants.
        RejectCase{"enum E { A B }", "2:12"}, RejectCase{"enum E { A = }", "2:14"},
        RejectCase{"enum E { A(u8) B }", "2:16"}, RejectCase{"enum E { A: u8 }", "2:11"},
        RejectCase{"enum E { struct }", "2:10"}, RejectCase{"enum E { A = 1 2 }", "2:16"},
        RejectCase{"enum E { A { a: u8 } = }", "2:24"},
        // Types.
        RejectCase{"struct S { a: Vec<u8 }", "2:22"}, RejectCase{"struct S { a: &'a }", "2:19"},
        RejectCase{"struct S { a: [u8; ] }", "2:20"},
        RejectCase{"struct S { a: &dyn A + B }", "2:16"},
        // Attributes and visibilities.
        RejectCase{"pub(in) struct S;", "2:7"}, RejectCase{"#[] struct S;", "2:3"},
        RejectCase{"#[a b] struct S;", "2:5"}, RejectCase{"#a struct S;", "2:2"},
        RejectCase{"fn f() {}", "2:1"}, RejectCase{"struct S where <T>::A: Clone;", "2:16"},
        RejectCase{"struct S where <'a> &'a u8: Copy;", "2:16"}));

// A `where` predicate that starts with `<` is a parameter list, which the
// language reserves, when the compiler reads it so: `<` then `#`, `>`,
// `const`, or a name or lifetime followed by `>`, `,`, `=` or a lone `:`.
// Anything else is a qualified path. Each checked with the compiler.
TEST(RejectedItem, WhereParameterListsAreReservedQualifiedPathsAreNot) {
  const std::string reserved =
      "generic parameters on `where` clauses are reserved for future use @ 2:22";
  const struct {
    std::string_view predicate;
    bool reserved;
  } cases[] = {
      {"<T> T: Copy", true},
      {"<T: Copy> T: Copy", true},
      {"<'a> &'a u8: Copy", true},
      {"<T, U> T: Copy", true},
      {"<T = u8> T: Copy", true},
      {"<#[a] T> T: Copy", true},
      {"<const N: usize> u8: Copy", true},
      {"<> u8: Copy", true},
      {"<u8>::A: Copy", true},
      {"<core::primitive::u8 as Tr>::A: Copy", false},
      {"<crate::X as Tr>::A: Copy", false},
      {"<Self::A as Tr>::B: Copy", false},
      {"<::a::B as Tr>::C: Copy", false},
      {"<T::A as Tr>::B: Copy", false},
      {"<_ as Tr>::A: Copy", false},
      {"<u8 as Tr>::A: Copy", false},
      {"for<'a> <crate::X as Tr<'a>>::A: Copy", false},
      {"for<'a> <::a::B as Tr>::C: Copy", false},
  };
  for (const auto& c : cases) {
    std::string item = "struct S<T>(T) where " + std::string(c.predicate) + ";";
    auto expansion = testhost::expand("#[data_struct]\n" + item);
    ASSERT_TRUE(expansion) << item;
    ASSERT_EQ(expansion->failure(), nullptr) << item;
    auto errors = testhost::compile_errors(*expansion->output(), expansion->spans);
    std::string got;
    for (const auto& e : errors) got += e.message + " @ " + e.start;
    // The type parameter is refused after the item has parsed.
    std::string accepted = "#[data_struct] does not support type parameters @ 2:9";
    EXPECT_EQ(got, c.reserved ? reserved : accepted) << item;
  }
}

// Forms the compiler's parser refuses that the item parser lets through (the
// compiler then reports them on the copied tokens, in the same place). Each
// must still be accepted; once one is refused, move it to the table above.
constexpr std::string_view kKnownAcceptedRejects[] = {
    // A `:` right after a function pointer type is taken for a misspelt `->`.
    "struct S where *mut fn(): Clone;",
};

TEST(RejectedItem, KnownAcceptedRejectsStillAccepted) {
  for (std::string_view item : kKnownAcceptedRejects) {
    EXPECT_EQ(error_places(item).rfind("accepted: ", 0), 0u) << item << " is refused now";
  }
}

// Malformed items of every size and nesting never crash and always get an
// answer: the item printed back or errors.
TEST(RejectedItem, TruncatedItemsGetAnAnswer) {
  const std::string item =
      "#[derive(Debug)] pub(crate) struct S<'a, const N: usize = { 1 }> where 'a: 'static "
      "{ pub a: &'a [u8; N], b: fn(u8) -> Option<Vec<u8>>, c: <u8 as Tr>::A }";
  // Cut at every token boundary the lexer can still read: groups stay
  // balanced because cuts inside one are closed again.
  for (std::size_t cut = 0; cut <= item.size(); ++cut) {
    std::string prefix = item.substr(0, cut);
    std::string closers;
    for (char c : prefix) {
      if (c == '(' || c == '[' || c == '{')
        closers.insert(closers.begin(), c == '(' ? ')' : c == '[' ? ']' : '}');
      if ((c == ')' || c == ']' || c == '}') && !closers.empty()) closers.erase(closers.begin());
    }
    std::string source = prefix + closers;
    std::string places = error_places(source);
    if (places.starts_with("host error: lex error")) continue;
    EXPECT_FALSE(places.starts_with("failed:") || places.starts_with("host error"))
        << source << ": " << places;
    if (!places.starts_with("accepted: ")) {
      EXPECT_EQ(places.find("; "), std::string::npos) << source << ": " << places;
    }
  }
}

}  // namespace
}  // namespace ds::test
