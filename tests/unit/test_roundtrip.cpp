// The item parser and printer give every accepted item back as it was
// written: token by token, span by span, apart from the printer's
// normalisations. Covers a table of items, the corpus in tests/corpus/, and
// the item as it follows the item derive through the whole entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "roundtrip_support.h"
#include "testhost/items.h"

namespace ds::test {
namespace {

// Items the parser accepts, in every form the grammar has.
constexpr std::string_view kAcceptedItems[] = {
    // Bodies.
    "struct S;",
    "struct S {}",
    "struct S();",
    "struct S { a: u8, }",
    "struct S(u8, u16,);",
    "pub struct S { pub a: u8, pub(crate) b: u16, pub(self) c: (), pub(super) d: [u8; 2], "
    "pub(in crate::a::b) e: u32 }",
    "struct S(pub u8, pub(crate) u16, pub (u8,), pub(in self::x) bool);",
    "pub(crate) enum E {}",
    "enum E { A, B(u8), C { x: u8, y: u16, }, }",
    "union U { a: u8, b: std::mem::ManuallyDrop<String>, }",
    "pub(in crate) union U<'a> { a: &'a u8 }",
    // Attributes.
    "#[derive(Clone, Debug)] #[serde(rename = \"x\", default)] struct S;",
    "#[doc = \"text\"] #[doc = r#\"raw \"text\"\"#] struct S;",
    "#[cfg_attr(feature = \"x\", derive(Debug))] #[repr(C, align(8))] #[rustfmt::skip] struct S;",
    "#[a::b::c] #[::x] #[unsafe(no_mangle)] #[self::y = 3] #[w{x}] #[v[1]] struct S;",
    "#[doc = concat!(\"a\", \"b\")] #[k = -1] #[k = 1 + 2] struct S;",
    "struct S { #[serde(skip)] #[doc = \"f\"] a: u8, #[cfg(x)] pub b: u8 }",
    "struct S(#[a] u8, #[b(c)] pub u16);",
    "enum E { #[default] A, #[serde(rename = \"b\")] B(#[x] u8), #[c] C { #[d] f: u8 } }",
    "struct S<#[a] 'a, #[b] const N: usize, #[c] T>(&'a [T; N]);",
    // Generics.
    "struct S<'a, 'b: 'a, 'c: 'a + 'b, 'd:>(&'a &'b &'c &'d u8);",
    "struct S<'a,>(&'a u8);",
    "struct S<const N: usize, const M: usize = 3, const L: i32 = -1, const C: char = 'c'>;",
    "struct S<const N: usize = { 1 + 2 }, const B: bool = true, const P: usize = N>;",
    "struct S<T, U: Clone, V: ?Sized, W: Clone + Send + 'static = u8, X = Vec<u8>>;",
    "struct S<T: Iterator<Item = u8>, U: for<'a> Fn(&'a u8) -> &'a u8, V: Trait<Assoc: Bound>>;",
    "struct S<T: ?Sized + Send, U: (Clone) + ?Sized, W: Tr<'static, u8, 3>>;",
    "struct S<T, 'a>(&'a T);",
    "struct S<T, 'a,>(&'a T);",
    "struct S<T, const N: usize, 'a, 'b: 'a>(&'a [T; N], &'b u8);",
    "struct S<#[a] T, #[b] 'a>(&'a T);",
    "struct S<>;",
    "enum E<> { A }",
    "struct S<const N: usize = ⟦3⟧, T = ⟦u8⟧, const M: ⟦usize⟧>(T);",
    "struct S<'a, T: ⟦Clone⟧ + Send, U: ⟦'a⟧ + Copy, V: Tr<⟦'a⟧, ⟦u8⟧>>(&'a (T, U, V));",
    // Where clauses.
    "struct S<T> where T: Clone;",
    "struct S<T> where T: Clone, { a: T }",
    "struct S<T>(T) where T: Clone;",
    "struct S<T>(T) where T: Clone,;",
    "struct S<'a, T> where 'a: 'static, T: 'a + ?Sized, for<'b> &'b T: IntoIterator, {}",
    "struct S<T> where <T as Iterator>::Item: Clone, Self: Sized, Vec<T>: Default { a: T }",
    "struct S<T> where T: Iterator<Item: Clone>, [T; 2]: Copy, (T, u8): Eq, &'static T: Send;",
    "enum E<T> where T: Copy { A(T) }",
    "union U<T: Copy> where T: Clone { a: T }",
    "struct S where;",
    "struct S where {}",
    "struct S() where;",
    "enum E where {}",
    "union U where { a: u8 }",
    "struct S<T> where T:, { a: T }",
    // Discriminants.
    "enum E { A = 1 << 3, B = foo::<A, B>(), C = -1, D = { const X: u8 = 1; X }, E = 1 as isize, "
    "F = if true { 1 } else { 2 }, G = [1, 2][0], H = (1, 2).0, I = mac!(x, y) }",
    "enum E { A = 0x10, B = b'x' as isize, C = !0, D = u8::MAX as isize + 1, E = S::X.0, }",
    "#[repr(u8)] enum E { A(u8) = 1, B { x: u16 } = 2, C = 3 }",
    // Types.
    "struct S { a: std::collections::HashMap<String, Vec<Option<u8>>>, b: ::core::marker::"
    "PhantomData<()> }",
    "struct S { a: Box<dyn Fn(u8) -> u16 + Send + 'static>, b: fn(), c: Vec::<u8>, d: Option<"
    "Box<dyn Iterator<Item = u8>>> }",
    "struct S<T: Iterator> { a: <T as Iterator>::Item, b: <T>::Item, c: <Vec<u8> as "
    "IntoIterator>::IntoIter }",
    "struct S<'a> { a: &'a str, b: &'a mut [u8], c: *const u8, d: *mut (), e: &'static &'a u8 }",
    "struct S { a: [u8; 4], b: [u8; N * 2], c: [[u8; 2]; { 3 + 1 }], d: &'static [u8] }",
    "struct S { a: (), b: (u8,), c: (u8, u16), d: ((),), e: (u8) }",
    "struct S { a: unsafe fn(u8) -> u8, b: extern \"C\" fn(i32, ...) -> i32, c: unsafe extern "
    "\"C\" fn(x: i32, ...), d: extern fn(), e: for<'a> fn(&'a u8) -> &'a u8 }",
    "struct S { a: fn(u8, u16,) -> !, b: fn(_: u8, name: u16), c: Box<dyn for<'a> Fn(&'a u8)> }",
    "struct S { a: impl Clone + Send, b: Box<dyn ?Sized + Tr>, c: Box<dyn Tr + 'static> }",
    "struct S { a: !, b: _, c: (dyn Tr), d: &'static (dyn Tr + Send), e: Box<(dyn Tr)> }",
    "struct S { a: mac!(u8), b: path::mac![x], c: mac! { y }, d: Vec<mac!()> }",
    "struct S { a: r#type, r#b: u8, c: Self, d: self::T, e: super::T, f: crate::T }",
    "struct S { a: Option<fn(u8) -> Option<u8>>, b: Vec<Vec<Vec<u8>>>, c: Fn<(u8,), Output = u8> }",
    "struct S { a: Foo<'static, u8, 3, { 1 + 2 }, -1, 'c', true, Item = u8> }",
    "struct S { a: Foo<Assoc<u8> = u16, Gat<'a>: Clone>, b: dyn Trait<Output = impl Sized> }",
    // Macro fragments: invisible groups around visibilities, types, paths,
    // lifetimes, literals and expressions; an empty one for an empty `$vis`.
    "⟦pub(crate)⟧ struct S { ⟦pub⟧ a: ⟦Vec<u8>⟧, ⟦⟧ b: &⟦'static⟧ ⟦str⟧, c: [u8; ⟦N * 2⟧] }",
    "⟦⟧ struct S(⟦⟧ u8, ⟦pub(super)⟧ ⟦u16⟧);",
    "#[doc = ⟦\"x\"⟧] #[⟦serde(rename = \"y\")⟧] #[a(⟦b⟧ = ⟦1⟧)] enum E { A = ⟦1 + 2⟧ * 3, "
    "B = ⟦-1⟧, C = ⟦f::<u8>⟧(⟦1⟧) }",
    // A fragment that starts with a prefix operator and ends in a cast is one
    // operand: the `<<` after it is a shift, not the cast type's generics.
    "enum E { A = ⟦!(1, 2).0 as isize⟧ << 1, B = ⟦-X as i8⟧ < 3 }",
    "struct S { a: &⟦dyn A + B⟧, b: *const ⟦dyn A + 'static⟧, c: ⟦⟦u8⟧⟧, d: Foo<⟦'a⟧, ⟦3⟧> }",
    "struct S { a: ⟦a::b⟧, c: <⟦T⟧ as ⟦Tr⟧>::A, d: ⟦fn(u8) -> u8⟧ }",
    "struct S<T> where ⟦T⟧: Clone, ⟦'a⟧: 'b, T: ⟦Clone⟧ + ⟦'a⟧, ⟦Vec<T>⟧: ⟦Default⟧;",
    "struct S(⟦u8⟧) where ⟦u8⟧: Copy;",
    "struct S<⟦⟧>;",
    // Raw identifiers.
    "struct r#S { r#struct: u8 }",
    "enum r#E { r#A, r#B(u8) }",
    "struct S { a: <F as FnOnce(u8)>::Output, b: <F as Fn(u8) -> u8>::Output }",
    // Invisible groups of macro fragments at the edges of a generic parameter.
    "struct S<⟦'a⟧>(&'a u8);",
    "struct S<'a: ⟦'static⟧>(&'a u8);",
    "struct S<T, ⟦'a⟧>(&'a T);",
    "struct S<T: ⟦Clone⟧>(T);",
    "struct S<T: Copy + ⟦'static⟧>(T);",
    "struct S<T = impl Tr + ⟦Send⟧>(T);",
    "struct S<'a>(&'a u8) where 'a: ⟦'static⟧;",
    // Qualified paths whose self type has several segments, in where predicates.
    "struct S<'a>(&'a u8) where <core::primitive::u8 as Tr>::A: Copy;",
    "struct S where <crate::X as Tr>::A: Copy, <Self::A as Tr>::B: Copy, <::a::B as Tr>::C: Copy;",
    "struct S where for<'a> <crate::X<'a> as Tr>::A: Copy, for<'a> <::a::B as Tr<'a>>::C: Copy;",
    "struct S where <T::A as Tr>::B: Copy, <a::b::C<u8> as Tr>::D:, <_ as Tr>::E: Copy;",
    // Macro fragments at the top level of items with a normalisation.
    "pub struct S<>(pub u8) where &'static ⟦dyn Send + Sync⟧: Sized;",
    "struct S<>(u8) where ⟦fn(u8)⟧: Copy;",
    "⟦pub(crate)⟧ enum E<> where ⟦u8⟧: Copy { A }",
    "union U<> where { a: ⟦u8⟧ }",
    "struct S<const N: ⟦usize⟧ = ⟦3⟧, 'a>(&'a u8) where;",
    "struct S<'a, const N: ⟦usize⟧>(&'a u8) where ⟦&'a u8⟧: Copy, ;",
};

class AcceptedItem : public testing::TestWithParam<std::string_view> {};

TEST_P(AcceptedItem, PrintsBackAsWritten) {
  EXPECT_EQ(roundtrip_failure(GetParam()), "") << GetParam();
  EXPECT_EQ(entry_failure(GetParam()), "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedItem, testing::ValuesIn(kAcceptedItems));

// The texts separated by spaces, a lifetime's `'` glued to its name.
std::string text_of(const std::vector<SpannedToken>& tokens) {
  std::string text;
  bool glue = true;
  for (const SpannedToken& token : tokens) {
    if (!glue) text += ' ';
    text += token.text;
    glue = token.text == "'";
  }
  return text;
}

// The normalisations, written out: the comparison above works them out from
// the input, so they are pinned here by hand once.
TEST(Roundtrip, NormalisationsAsPrinted) {
  struct Case {
    std::string_view item;
    std::string_view printed;
  };
  const Case cases[] = {
      {"struct S<T, 'a>;", "struct S < 'a , T , > ;"},
      {"struct S<T, 'a,>;", "struct S < 'a , T , > ;"},
      {"struct S<T, 'a, U, 'b>;", "struct S < 'a , 'b , T , U , > ;"},
      {"struct S<'a, T>;", "struct S < 'a , T > ;"},
      {"struct S<>;", "struct S ;"},
      {"struct S where { a: u8 }", "struct S { a : u8 }"},
      {"struct S<T>() where;", "struct S < T > ( ) ;"},
      // A macro fragment at the top level: the compiler reads a top-level
      // invisible group only in the item stream it handed over, so the item
      // comes back whole unless its lifetimes must be put first.
      {"struct S<>(u8) where &'static ⟦dyn A + B⟧: Sized;",
       "struct S < > ( u8 ) where & 'static ⟦ dyn A + B ⟧ : Sized ;"},
      {"⟦pub⟧ struct S where { a: u8 }", "⟦ pub ⟧ struct S where { a : u8 }"},
      {"struct S<const N: usize, ⟦'a⟧>(&'a u8) where;",
       "struct S < ⟦ 'a ⟧ , const N : usize , > ( & 'a u8 ) ;"},
      {"struct S(⟦u8⟧) where;", "struct S ( ⟦ u8 ⟧ ) ;"},
      {"struct S<⟦⟧>;", "struct S < ⟦ ⟧ > ;"},
      {"⟦⟧ struct S<>;", "⟦ ⟧ struct S < > ;"},
  };
  for (const Case& c : cases) {
    auto lexed = testhost::lex(c.item);
    ASSERT_TRUE(lexed.ok()) << c.item;
    auto printed = print_back(lexed->tokens, lexed->tokens.all());
    ASSERT_TRUE(printed.ok()) << c.item << ": " << printed.error();
    const std::vector<SpannedToken>& printed_tokens = *printed;
    auto worked_out = expected_item_tokens(lexed->tokens, lexed->tokens.all());
    EXPECT_EQ(text_of(printed_tokens), c.printed) << c.item;
    EXPECT_EQ(text_of(worked_out), c.printed) << c.item;
    EXPECT_EQ(compare_tokens(worked_out, printed_tokens), "") << c.item;
  }
}

// The corpus: files of struct, enum and union definitions, each checked to
// parse with the compiler (tests/corpus/check_parses.sh). Every item of every
// file must print back as written.
std::filesystem::path corpus_dir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "corpus";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Roundtrip, CorpusItems) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
    if (entry.path().extension() == ".rs") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << corpus_dir();
  std::size_t items_seen = 0;
  for (const auto& path : files) {
    std::string source = read_file(path);
    auto lexed = testhost::lex(source);
    ASSERT_TRUE(lexed.ok()) << path << ": " << lexed.error().message << " at "
                            << testhost::to_string(lexed.error().position);
    auto items = testhost::split_items(lexed->tokens);
    EXPECT_FALSE(items.empty()) << path;
    for (TokenRange range : items) {
      ++items_seen;
      std::string where = path.filename().string() + ":" +
                          testhost::to_string(lexed->positions[range.begin.index()].start);
      std::string printed = testhost::print(lexed->tokens, range);
      EXPECT_EQ(roundtrip_failure(lexed->tokens, range), "") << where << ": " << printed;
      EXPECT_EQ(entry_failure(printed), "") << where << ": " << printed;
    }
  }
  EXPECT_GE(items_seen, files.size());
}

}  // namespace
}  // namespace ds::test
