// The expansion of valid arguments on valid items: markers, keyed markers,
// the item decoration, and the refusals of the generator.
#include <gtest/gtest.h>

#include <string>

#include "expansion_test_support.h"
#include "golden_support.h"

namespace ds::test {
namespace {

// The whole output of an expansion is kept in tests/unit/golden/, which
// DS_BLESS=1 rewrites; review the difference with `git diff`.
TEST(Generate, TheTypicalCall) {
  expect_golden("typical_call.rs",
                expansion_record("#[data_struct(FooV1Marker, BarV1Marker = \"demo/bar@1\", "
                                 "marker(BazV1Marker, \"demo/baz@1\", fallback_by = \"region\", "
                                 "extension_key = \"ca\"))]\n"
                                 "pub struct FooV1<'data> { pub message: &'data str, }"));
}

// Made tokens carry the call-site span; the marker path, the item name, the
// extension literal and the item keep their own.
TEST(Generate, SpansOfMadeAndCopiedTokens) {
  // The newline lets the checks below tell the two origins apart: a place `1:C` comes from the
  // arguments, `2:C` from the item. Columns start at 1, so `M`, after the 21 characters of
  // `#[data_struct(marker(`, is at 1:22.
  auto expansion = testhost::expand(
      "#[data_struct(marker(M, \"k\", extension_key = \"ca\"))]\nstruct S<'a>(&'a u8);");
  // Both checks must stop the test, because the lines after them dereference the expansion and
  // then its output.
  ASSERT_TRUE(expansion.ok()) << expansion.error();
  ASSERT_NE(expansion->output(), nullptr);
  std::string printed = testhost::print_with_spans(*expansion->output(), expansion->spans);
  EXPECT_NE(printed.find("pub@call-site struct@call-site M@1:22 ;@call-site"), std::string::npos)
      << printed;
  // The alias mixes origins: `S` is copied from the item at 2:8, while the `'static` that replaces
  // `'a` is made, so its quote and its name both have the call-site span.
  EXPECT_NE(printed.find("type@call-site Harlable@call-site =@call-site S@2:8 <@call-site "
                         "'@call-site static@call-site >@call-site"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("!@call-site (@call-site \"ca\"@1:46 )"), std::string::npos) << printed;
  // The key is written in the arguments too, yet its literal is expected at the call site: it is
  // made anew, unlike the extension literal checked above, which keeps 1:46.
  EXPECT_NE(printed.find("data_key@call-site !@call-site (@call-site \"k\"@call-site"),
            std::string::npos)
      << printed;
  // The quote and the name of `'a` share the place where the lifetime starts, 2:10. The group's
  // end is exclusive: `(` is in column 13 and `)` in column 20, hence 2:13-2:21.
  EXPECT_NE(printed.find("struct@2:1 S@2:8 <@2:9 '@2:10 a@2:10 >@2:12 (@2:13-2:21"),
            std::string::npos)
      << printed;
}

struct ItemCase {
  std::string_view source;  // Follows `#[data_struct(M)]`.
  std::string_view result;  // The static item type, or the error.
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ItemCase`; without it a failing case would be shown as raw bytes.
void PrintTo(const ItemCase& c, std::ostream* os) {
  *os << c.source;
}

class Items : public testing::TestWithParam<ItemCase> {};

// The attribute and the space after it take 18 columns, so an item starts in column 19. In `struct
// Foo<T>(T);` the `<` is then at 1:29, which is where the refusals point, not at the offending
// parameter.
TEST_P(Items, StaticItemTypeOrRefusal) {
  const ItemCase& c = GetParam();
  std::string out = outcome("#[data_struct(M)] " + std::string(c.source));
  // A refusal is compared as a whole, so extra output beside the error fails the case. An accepted
  // item is searched for its alias alone.
  if (c.result.substr(0, 6) == "error:") {
    EXPECT_EQ(out, c.result) << c.source;
  } else {
    // The closing ` ;` pins the full type: a case that expects `Foo` does not match an output with
    // `Foo < 'static >`.
    EXPECT_NE(out.find("type Harlable = " + std::string(c.result) + " ;"), std::string::npos)
        << c.source << "\n"
        << out;
  }
}

// A lifetime parameter becomes `'static` and a const parameter adds no argument to the type. With
// two lifetimes and a type parameter, the type parameter is the one reported. A lifetime in a
// `where` clause does not count as a parameter, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Table, Items,
    testing::Values(
        ItemCase{"struct Foo;", "Foo"},
        ItemCase{"struct FooV1<'data>(&'data str);", "FooV1 < 'static >"},
        ItemCase{"struct Foo<const N: usize>;", "Foo"},
        ItemCase{"struct Foo<'a, const N: usize>(&'a [u8; N]);", "Foo < 'static >"},
        ItemCase{"struct Foo<>;", "Foo"}, ItemCase{"struct r#Foo;", "r#Foo"},
        ItemCase{"enum E<'a> { A(&'a str), B = 3 }", "E < 'static >"},
        ItemCase{"union U { a: u8, b: u16 }", "U"},
        ItemCase{"struct Foo<T>(T);",
                 "error: #[data_struct] does not support type parameters @ 1:29"},
        ItemCase{"struct Foo<'a, T>(&'a T);",
                 "error: #[data_struct] does not support type parameters @ 1:29"},
        ItemCase{"struct Foo<'a, 'b>(&'a u8, &'b u8);",
                 "error: #[data_struct] does not support more than one lifetime parameter @ 1:29"},
        ItemCase{"struct Foo<'a, 'b, T>(T);",
                 "error: #[data_struct] does not support type parameters @ 1:29"},
        ItemCase{"enum Foo<T: Copy = u8> { A(T) }",
                 "error: #[data_struct] does not support type parameters @ 1:27"},
        ItemCase{"struct Foo where 'static: 'static;", "Foo"}));

// The item derive, then the item printed back with its normalisations.
TEST(Generate, PrintedItemsWithTheirNormalisations) {
  std::string records;
  for (std::string_view item : {
           "struct Foo<const N: usize, 'a>(&'a [u8; N]);",
           "struct Foo<const N: usize, 'a,>;",
           "struct Foo<'a, const N: usize>;",
           "struct Foo<>;",
           "struct Foo where {}",
           "struct Foo() where;",
           "struct Foo<'a>(&'a u8) where Self: Sized;",
           "/// Doc.\n#[derive(Debug)] pub(crate) struct Foo;",
           "enum E where { A }",
           "union U where { a: u8 }",
       }) {
    // The records share one golden file, with a newline between them and none before the first;
    // adding or reordering items changes that file.
    if (!records.empty()) records += "\n";
    records += expansion_record("#[data_struct] " + std::string(item));
  }
  expect_golden("printed_items.rs", records);
}

TEST(Generate, PemmeryAttributeOnEveryMarkerAndTheItem) {
  std::string_view source =
      "#[data_struct(A, B, C)] #[pemmery(path = a::b)] #[pemmery(second)] struct S;";
  std::string out = outcome(source);
  // Ends just before the marker name, so the loop can complete it for each marker. It also fixes
  // the order: the derive, then the copied attribute, then the struct.
  std::string derive_and_copy =
      "# [ derive ( pemmery :: Pemm ) ] # [ pemmery ( path = a :: b ) ] pub struct ";
  for (std::string_view name : {"A", "B", "C"}) {
    EXPECT_NE(out.find(derive_and_copy + std::string(name) + " ;"), std::string::npos) << out;
  }
  // Only the first `pemmery` attribute is copied to the markers. The item's own copy of the second
  // cannot match here, because `S` is declared without `pub`.
  EXPECT_EQ(out.find("pemmery ( second ) ] pub struct"), std::string::npos) << out;
  // The item keeps both, after the item derive.
  expect_golden("pemmery_attributes.rs", expansion_record(source));
}

TEST(Generate, OnlyThePlainIdentifierPemmeryCounts) {
  // A longer path, a leading `::`, a raw identifier, another case and a longer name must all leave
  // the derive out.
  for (std::string_view attr :
       {"#[pemmery::x]", "#[::pemmery]", "#[r#pemmery]", "#[Pemmery]", "#[pemmery2]"}) {
    std::string out = outcome("#[data_struct(A)] " + std::string(attr) + " struct S;");
    EXPECT_EQ(out.find("pemmery :: Pemm"), std::string::npos) << attr << ": " << out;
  }
  // What follows the identifier does not matter: nothing, a value or a braced group each bring the
  // derive.
  for (std::string_view attr : {"#[pemmery]", "#[pemmery = \"x\"]", "#[pemmery{a}]"}) {
    std::string out = outcome("#[data_struct(A)] " + std::string(attr) + " struct S;");
    EXPECT_NE(out.find("pemmery :: Pemm"), std::string::npos) << attr << ": " << out;
  }
}

struct AbortCase {
  std::string_view args;
  std::string_view result;  // `failed: ...`, or a fragment of the keyed form.
};

void PrintTo(const AbortCase& c, std::ostream* os) {
  *os << c.args;
}

class KeyedOptions : public testing::TestWithParam<AbortCase> {};

TEST_P(KeyedOptions, SelectTheirExpressionOrAbort) {
  const AbortCase& c = GetParam();
  std::string out = outcome("#[data_struct(" + std::string(c.args) + ")] struct S;");
  // An abort must give exactly its message; for a keyed form a fragment is enough, since the rest
  // of the output is the same kind of text in many cases.
  if (c.result.substr(0, 7) == "failed:") {
    EXPECT_EQ(out, c.result) << c.args;
  } else {
    EXPECT_NE(out.find(c.result), std::string::npos) << c.args << "\n" << out;
  }
}

// Option values are compared after escapes are decoded, so `re\x67ion` is `region`, but case
// matters. Within one declaration `fallback_by` is checked before `fallback_supplement`; without a
// key neither value is checked. An extension literal is copied as written, raw form included,
// while the key is written anew: `r#"a"b"#` comes out as `"a\"b"`.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyedOptions,
    testing::Values(
        AbortCase{"marker(M, \"k\", fallback_by = \"language\")",
                  "LocaleFallbackPriority :: Language , None , None , false , )"},
        AbortCase{"marker(M, \"k\", fallback_by = \"collation\")",
                  "LocaleFallbackPriority :: Collation ,"},
        AbortCase{"marker(M, \"k\", fallback_by = \"re\\x67ion\")",
                  "LocaleFallbackPriority :: Region ,"},
        AbortCase{"marker(M, \"k\", fallback_by = \"language\")", "Fallback priority: language\\n"},
        AbortCase{"marker(M, \"k\", fallback_by = \"Region\")",
                  "failed: Invalid value for fallback_by"},
        AbortCase{"marker(M, \"k\", fallback_by = \"REGION\")",
                  "failed: Invalid value for fallback_by"},
        AbortCase{"marker(M, \"k\", fallback_supplement = \"region\")",
                  "failed: Invalid value for fallback_supplement"},
        AbortCase{"marker(M, \"k\", fallback_by = \"x\", fallback_supplement = \"y\")",
                  "failed: Invalid value for fallback_by"},
        AbortCase{"A, B = \"k\", marker(C, \"k\", fallback_by = \"bad\")",
                  "failed: Invalid value for fallback_by"},
        // The declarations are checked in the order written, each one whole.
        AbortCase{"marker(A, \"k\", fallback_supplement = \"bad\"), marker(B, \"k\", "
                  "fallback_by = \"bad\")",
                  "failed: Invalid value for fallback_supplement"},
        AbortCase{"marker(A, fallback_supplement = \"bad\"), marker(B, \"k\", fallback_by = "
                  "\"bad\")",
                  "failed: Invalid value for fallback_by"},
        AbortCase{"marker(M, fallback_by = \"bad\", fallback_supplement = \"bad\", singleton)",
                  "\"Marker type for [`S`]\" ] pub struct M ;"},
        AbortCase{"marker(M, \"k\", extension_key = r\"anything at all\")",
                  "key ! ( r\"anything at all\" ) ) , None , false , )"},
        AbortCase{"marker(M, \"k\", singleton)", "None , None , true , ) ) ; }"},
        AbortCase{"marker(M, r#\"a\"b\"#)", "data_key ! ( \"a\\\"b\" ,"}));

// The path is repeated token for token in both the struct declaration and the impl, even where
// Rust would not take it as a struct name; the generator passes it on instead of refusing it.
TEST(Generate, MarkerPathsAreEmittedAsWritten) {
  std::string out = outcome("#[data_struct(::a::B<'x>)] struct S;");
  EXPECT_NE(out.find("pub struct :: a :: B < 'x > ; impl nolt_provider :: DataMarker for :: a :: "
                     "B < 'x > {"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace ds::test
