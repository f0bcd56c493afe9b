// The entry: the order of the two parses, the compile-error form, and the
// whole-stream rules.
#include <gtest/gtest.h>

#include <string>

#include "compile_error.h"
#include "expansion_test_support.h"
#include "host/tokens.h"

namespace ds::test {
namespace {

// Checks what the entry returns for a whole source text: the item's expansion, or a
// `::core::compile_error!{...}` call that carries one message. Two tests look at the tokens of
// that call directly, one through a full expansion and one by building it from an Error and
// decoding it again. The table and the last test go through outcome, which turns either result
// into text. Together they fix which error wins, where it points and how invisible groups, written
// ⟦ ⟧, are treated.
TEST(Entry, CompileErrorFormIsEightTreesWithStartAndEndSpans) {
  auto expansion = testhost::expand("#[data_struct]\nfn f() {}");
  ASSERT_TRUE(expansion.ok()) << expansion.error();
  // The pointer is tested with ASSERT_NE before use because the checks below dereference it.
  const testhost::ResolvedTokens* out = expansion->output();
  ASSERT_NE(out, nullptr);
  // In token order 0 and 1 are the first `::`, 2 is `core`, 3 and 4 the second `::`, 5 is
  // `compile_error`, 6 the `!` and 7 the brace group. The literal is token 8 but lies inside the
  // group, so there are eight trees at the top level.
  EXPECT_EQ(testhost::print_with_spans(*out, expansion->spans),
            ":@2:1 :@2:1 core@2:1 :@2:1 :@2:1 compile_error@2:1 !@2:1 {@2:1 "
            "\"expected one of: `struct`, `enum`, `union`\"@2:1 }");
  // The first colon of each pair has to be Joint for the two to be read as one `::`; the second
  // colon and the `!` stand alone.
  EXPECT_EQ(out->tokens.spacing(TokenIndex{0}), Spacing::Joint);
  EXPECT_EQ(out->tokens.spacing(TokenIndex{1}), Spacing::Alone);
  EXPECT_EQ(out->tokens.spacing(TokenIndex{3}), Spacing::Joint);
  EXPECT_EQ(out->tokens.spacing(TokenIndex{4}), Spacing::Alone);
  EXPECT_EQ(out->tokens.spacing(TokenIndex{6}), Spacing::Alone);
  EXPECT_EQ(out->tokens.delimiter(TokenIndex{7}), Delimiter::Brace);
}

// A message with quotes, backslashes and line breaks is denoted exactly.
TEST(Entry, CompileErrorLiteralDenotesTheMessage) {
  TokenBuffer input;
  // The two identifiers exist to give the error a start and an end token that differ, so that a
  // mix-up of the two spans shows.
  input.push_ident("x");
  input.push_ident("y");
  Error error{"a \"quoted\" \\ back\nslash", Span::of_token(TokenIndex{0}),
              Span::of_token(TokenIndex{1})};
  Vec<std::uint8_t> ops = compile_error(error).finish(input, {});
  // The output is decoded against the same buffer it was finished with, since its spans refer to
  // tokens of that input.
  auto resolved = testhost::decode_output(ops, input);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  // The start span goes to the path and the `!` (tokens 0 to 6), the end span to the group and its
  // literal (7 and 8). The first and last token of the start part are checked.
  EXPECT_EQ(resolved->spans[0], Span::of_token(TokenIndex{0}));
  EXPECT_EQ(resolved->spans[6], Span::of_token(TokenIndex{0}));
  EXPECT_EQ(resolved->spans[7], Span::of_token(TokenIndex{1}));
  EXPECT_EQ(resolved->spans[8], Span::of_token(TokenIndex{1}));
}

// `result` is compared in full, so a row holds either the error with its place or the complete
// printed expansion.
struct EntryCase {
  std::string_view source;
  std::string_view result;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.source;
}

class EntryErrors : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryErrors, OneErrorAtItsSpan) {
  EXPECT_EQ(outcome(GetParam().source), GetParam().result) << GetParam().source;
}

// Running out of tokens is reported at the call site, and a leftover group over its whole extent
// with an exclusive end: `(x)` is 1:28-1:31. Empty invisible groups are not leftovers, even when
// nested, but a token inside one is, and the error points at that token: `x` in `⟦ x ⟧` is at
// column 28. Columns count characters, so ⟦ takes one. Empty groups after the finished item vanish
// from the output, while those within the item or an attribute are printed back.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryErrors,
    testing::Values(
        // Arguments come first; the item is not looked at.
        EntryCase{"#[data_struct(Foo Bar)] fn f() {}", "error: expected `,` @ 1:19"},
        EntryCase{"#[data_struct(Foo = 5)] struct S;", "error: expected string literal @ 1:21"},
        EntryCase{"#[data_struct] fn f() {}",
                  "error: expected one of: `struct`, `enum`, `union` @ 1:16"},
        EntryCase{"#[data_struct] pub(crate) trait T {}",
                  "error: expected one of: `struct`, `enum`, `union` @ 1:27"},
        EntryCase{"#[data_struct] #[a] pub { }",
                  "error: expected one of: `struct`, `enum`, `union` @ 1:25"},
        EntryCase{"#[data_struct] #[derive(Debug)]",
                  "error: unexpected end of input, expected one of: `struct`, `enum`, `union` @ "
                  "call-site"},
        EntryCase{"#[data_struct]",
                  "error: unexpected end of input, expected one of: `struct`, "
                  "`enum`, `union` @ call-site"},
        // Whole-stream leftovers, at the top level and inside groups.
        EntryCase{"#[data_struct] struct S; struct T;", "error: unexpected token @ 1:26"},
        EntryCase{"#[data_struct] struct S {} (x)", "error: unexpected token @ 1:28-1:31"},
        EntryCase{"#[data_struct] #[doc = \"a\" \"b\"] struct S;",
                  "error: unexpected token, expected `]` @ 1:28"},
        EntryCase{"#[data_struct] #[cfg(x) y] struct S;",
                  "error: unexpected token, expected `]` @ 1:25"},
        EntryCase{"#[data_struct] struct S ⟦⟧;",
                  "# [ derive ( nolt_provider :: prelude :: harl "
                  ":: Harlable , nolt_provider :: prelude :: "
                  "mivvel :: Mivvel ) ] struct S ⟦ ⟧ ;"},
        EntryCase{"#[data_struct] struct S; ⟦⟧ ⟦ ⟦⟧ ⟧",
                  "# [ derive ( nolt_provider :: prelude :: "
                  "harl :: Harlable , nolt_provider :: prelude "
                  ":: mivvel :: Mivvel ) ] struct S ;"},
        EntryCase{"#[data_struct] struct S; ⟦ x ⟧", "error: unexpected token @ 1:28"},
        EntryCase{"#[data_struct] #[a(b) ⟦ c ⟧] struct S;", "error: unexpected token @ 1:25"},
        EntryCase{"#[data_struct] #[a(b) ⟦⟧] struct S;",
                  "# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: "
                  "prelude :: mivvel :: Mivvel ) ] # [ a ( b ) ⟦ ⟧ ] struct S ;"},
        // Errors inside the item.
        EntryCase{"#[data_struct] struct S { a u8 }", "error: expected `:` @ 1:29"},
        EntryCase{"#[data_struct] struct S { a: u8 b: u8 }", "error: expected `,` @ 1:33"},
        EntryCase{"#[data_struct] struct S { type: u8 }",
                  "error: expected identifier, found keyword `type` @ 1:27"},
        EntryCase{"#[data_struct] struct { }", "error: expected identifier @ 1:23"},
        EntryCase{"#[data_struct] struct S",
                  "error: unexpected end of input, expected one of: "
                  "`where`, parentheses, curly braces, `;` @ call-site"},
        EntryCase{"#[data_struct] struct S(u8)",
                  "error: unexpected end of input, expected `;` @ "
                  "call-site"},
        EntryCase{"#[data_struct] struct S where u8: Copy = 1;",
                  "error: expected curly braces or `;` @ 1:40"},
        EntryCase{"#[data_struct] enum E;", "error: expected curly braces @ 1:22"},
        EntryCase{"#[data_struct] union U(u8);", "error: expected curly braces @ 1:23"},
        EntryCase{"#[data_struct] enum E { A B }", "error: expected `,` @ 1:27"}));

// An invisible group from a `$vis:vis` fragment: empty is no visibility.
TEST(Entry, InvisibleVisibilityAndTypes) {
  // The empty group is accepted where a visibility may stand and is printed back, and the group
  // around the field type survives too.
  EXPECT_EQ(outcome("#[data_struct] ⟦⟧ struct S { a: ⟦ Vec<u8> ⟧ }"),
            "# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: "
            "prelude :: mivvel :: Mivvel ) ] ⟦ ⟧ struct S { a : ⟦ Vec < u8 > ⟧ }");
  // Here the visibility group has content and the name sits in a group of its own. The marker M
  // makes the generator need that name, because it becomes the marker's type.
  EXPECT_EQ(outcome("#[data_struct(M)] ⟦ pub(crate) ⟧ struct ⟦S⟧;").find("error"),
            std::string::npos);
}

}  // namespace
}  // namespace ds::test
