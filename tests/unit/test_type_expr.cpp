// The type and expression grammars: what they accept, where they stop, the
// errors they give and where, and how they bear deep nesting and long inputs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "syntax/expr.h"
#include "syntax/parser.h"
#include "syntax/type.h"
#include "testhost/lexer.h"

namespace ds {
namespace {

using Grammar = std::function<Status(Parser&)>;

// Gives `parse_type` the one signature that `Grammar` holds, so that `run` and `stop` can drive it
// in the same way as the other grammars here.
Status type_grammar(Parser& p) {
  return parse_type(p);
}
Status expr_grammar(Parser& p) {
  return parse_expr(p);
}
// Narrower than `expr_grammar`: `N` and `{ N + 1 }` pass, while a bare `N + 1` is refused with a
// request for braces.
Status const_arg_grammar(Parser& p) {
  return parse_const_arg(p);
}
// An empty list is a valid result here, so success alone does not mean that a bound was read.
Status bounds_grammar(Parser& p) {
  return parse_bounds(p);
}
Status lifetime_bounds_grammar(Parser& p) {
  return parse_lifetime_bounds(p);
}

// The column of the place a span names in a one-line source, or 0 for the
// call-site span (the end of the input).
std::uint32_t column_of(const testhost::LexedSource& lexed, Span span) {
  // This check has to come first, because the lookups below need a span that names a token.
  // Columns count from 1, so 0 cannot be mistaken for a real place.
  if (span.is_call_site()) return 0;
  TokenIndex token = span.token();
  // Part 2 of a span stands for the token's partner, so a place at the far delimiter of a group
  // gets that delimiter's own column instead of the column where the group opens.
  if (span.part() == 2) token = lexed.tokens.partner(token);
  // Columns count characters, not bytes: in `⟦u8 u16⟧` the second type is at column 5, although
  // the opening bracket alone takes three bytes in UTF-8.
  return lexed.positions[token.index()].start.column;
}

// "ok" when `grammar` consumed all of `source`, else "message @column"
// (column 0: the end of the input).
std::string run(const Grammar& grammar, std::string_view source) {
  auto lexed = testhost::lex(source);
  // A source that does not lex yields text that matches no expected value in the tables, so a
  // mistyped case fails with the lexer's message instead of reading an absent token list.
  if (!lexed) return "lex error: " + lexed.error().message;
  // `parse_whole` also refuses tokens that the grammar leaves behind. That is why `u8 u16` gives
  // `unexpected token @4` here, while `stop` would report the bare column for such input.
  Result<Unit> result =
      parse_whole<Unit>(lexed->tokens, lexed->tokens.all(), [&](Parser& p) { return grammar(p); });
  if (result.ok()) return "ok";
  // The column comes from where the error's span starts. The result is compared as one string, so
  // a case pins both the wording and the place.
  return std::string(result.error().message) + " @" +
         std::to_string(column_of(*lexed, result.error().start));
}

// The column of the first token `grammar` left unread (0: it read all).
std::string stop(const Grammar& grammar, std::string_view source) {
  auto lexed = testhost::lex(source);
  if (!lexed) return "lex error: " + lexed.error().message;
  // The parser is built by hand instead of through `parse_whole`, so that unread tokens are a
  // result and not an error. The state is a separate object because it is read again after the
  // grammar has returned.
  ParseState state;
  Parser p(lexed->tokens, lexed->tokens.all(), Span::call_site(), state);
  Status status = grammar(p);
  // An error is returned without a column, so it cannot pass for one of the numbers that the stop
  // tables expect.
  if (!status.ok()) return std::string(status.error().message);
  // A grammar can return success and still have recorded a message in the state. The prefix keeps
  // that apart from both a plain stop and a returned error.
  if (state.leftover) return "leftover: " + std::string(state.leftover->message);
  // This must be asked before `next()` below, which takes a token and so needs one to be there.
  if (p.at_end()) return "0";
  // `next()` moves the parser on, which does no harm because the parser is not used again. For
  // `u8, B` the type takes columns 1 and 2, and the answer is "3", the comma.
  return std::to_string(lexed->positions[p.next().index()].start.column);
}

// What `expected` means depends on the helper: `check_all` compares it with the text from `run`,
// `check_stops` with the text from `stop`. Both fields are views, so they must refer to text that
// outlives the check, as the string literals in the tables do.
struct Case {
  std::string_view source;
  std::string_view expected;
};

// A mismatch does not end the loop, so one run shows all the failing rows, with the source printed
// to tell them apart.
void check_all(const Grammar& grammar, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(grammar, c.source), c.expected) << c.source;
}

void check_stops(const Grammar& grammar, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(stop(grammar, c.source), c.expected) << c.source;
}

// The full size is reserved up front because the callers ask for 100,000 copies: `x as [u8; ` has
// ten characters and so makes a string of 1,000,000. A count of 0 gives an empty string.
std::string repeat(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t k = 0; k < count; ++k) out += text;
  return out;
}

// A prefix of what `run` returns, without the column, so that the deep cases need not say at which
// token the limit is met.
constexpr std::string_view kTooDeep = "nesting too deep: more than 512 levels";

// The whole source has to be consumed, so a form that is read halfway fails as well. Several rows
// depend on taking adjacent punctuation apart: the `>>` in `Vec<Vec<u8>>` closes two lists, and
// the `<<` in `<<A as B>::C as D>::E` opens two qualified paths.
TEST(TypeGrammar, AcceptsTheTypeForms) {
  for (std::string_view source : {
           "u8",
           "a::B<'a, T, N, { N + 1 }, Item = u8, Assoc: Bound>",
           "Vec<Vec<u8>>",
           "Vec<u8,>",
           "Foo<-1, 3, N>",
           "Self::Assoc",
           "crate::a::B",
           "Fn(u8)",
           "FnMut() -> ()",
           "Fn::(u8)",
           "dyn Fn(&str) -> bool + Send",
           "Box<dyn Fn(&str) -> bool + Send>",
           "<T as Trait>::Assoc",
           "<T>::Assoc",
           "<Vec<u8> as IntoIterator>::Item",
           "<<A as B>::C as D>::E",
           "&T",
           "&&T",
           "&'a mut T",
           "&mut [u8]",
           "*const T",
           "*mut *const T",
           "[T]",
           "[T; 4]",
           "[T; N * 2]",
           "[[u8; 2]; 3]",
           "()",
           "(T,)",
           "(A, B)",
           "(u8, u16,)",
           "(T)",
           "(dyn A + B)",
           "(A) + B",
           "fn(u8) -> u8",
           "unsafe extern \"C\" fn(i32, ...)",
           "extern fn()",
           "fn(x: u8, _: u16)",
           "fn(mut x: u8)",
           "fn(#[attr] x: u8)",
           "for<'a> fn(&'a u8)",
           "Option<fn() -> u8>",
           "impl Trait + 'a",
           "impl A +",
           "impl Sized + use<'a, T>",
           "impl use<> + A",
           "impl const Trait + [const] Other",
           "impl async Fn()",
           "dyn Trait + Send + 'static",
           "Box<Trait + Send>",
           "Box<dyn ?Sized>",
           "Box<(?Sized)>",
           "Box<dyn for<'a> Fn(&'a u8)>",
           "Box<for<'a> Fn(&'a u8) + Send>",
           "Box<dyn for<T> A>",
           "!",
           "_",
           "mac!(a b c)",
           "mac![1, 2]",
           "mac! { x }",
           "a::b!(x)",
           // The compiler's parser takes these; later passes refuse them.
           "impl",
           "dyn",
       }) {
    EXPECT_EQ(run(type_grammar, source), "ok") << source;
  }
}

// The two errors about `+` point at different places. `&dyn A + B` is reported at column 2, where
// the bounds begin, but `fn() -> A + B` at column 11, on the `+` itself. Input that runs out
// inside a group is placed at the closing delimiter, so `[u8; ]` gives column 6, and 0 is kept for
// the end of the whole source.
TEST(TypeGrammar, ReportsErrorsAtTheOffendingToken) {
  check_all(type_grammar, {
                              {"&dyn A + B", "ambiguous `+` in a type @2"},
                              {"*const impl A + B", "ambiguous `+` in a type @8"},
                              {"&A + B", "expected a path on the left-hand side of `+` @4"},
                              {"fn() -> A + B", "expected a path on the left-hand side of `+` @11"},
                              {"*u8", "expected `mut` or `const` keyword in raw pointer type @2"},
                              {"Box<dyn !A>", "negative bounds are not supported @9"},
                              {"dyn ('a) + A", "lifetime bounds may not be parenthesized @6"},
                              {"[u8; N N]", "unexpected token, expected `]` @8"},
                              {"[u8; ]", "unexpected end of input, expected expression @6"},
                              {"(u8 u16)", "unexpected token, expected `)` @5"},
                              {"Vec<u8 u16>", "expected `,` @8"},
                              {"fn(u8 u16)", "expected `,` @7"},
                              {"u8 u16", "unexpected token @4"},
                              {"3", "expected type @1"},
                              {"", "unexpected end of input, expected type @0"},
                              {"&", "unexpected end of input, expected type @0"},
                              {"<T as Trait>", "unexpected end of input, expected `::` @0"},
                          });
}

// Closing punctuation can be taken in part. `Vec<u8>> x` stops at column 8, on the second `>`,
// which belongs to an enclosing list, and `Foo<u8>= x` also stops at 8, with the `>` used and the
// `=` left for the caller.
TEST(TypeGrammar, StopsWhereTheTypeEnds) {
  check_stops(type_grammar, {
                                {"u8, B", "3"},
                                {"Vec<u8>> x", "8"},
                                {"&u8 = x", "5"},
                                {"dyn A + B, C", "10"},
                                {"impl A + 'a > x", "13"},
                                {"u8 = 3", "4"},
                                {"Foo<u8>= x", "8"},
                                {"fn() -> u8 , x", "12"},
                            });
}

// The lexer's `⟦ ⟧` marks a group without visible delimiters. Such a group shields its content:
// `&⟦dyn A + B⟧` is accepted although `&dyn A + B` is ambiguous. It must still hold exactly one
// type, so the second one in `⟦u8 u16⟧` is refused.
TEST(TypeGrammar, TakesAnInvisibleGroupAsOneType) {
  check_all(type_grammar, {
                              {"&⟦dyn A + B⟧", "ok"},
                              {"Vec<⟦u8⟧>", "ok"},
                              {"⟦u8⟧", "ok"},
                              {"⟦u8 u16⟧", "unexpected token @5"},
                          });
}

TEST(BoundsGrammar, AcceptsBoundLists) {
  for (std::string_view source : {
           "",
           "A",
           "A + B",
           "A +",
           "'a + ?Sized + for<'b> Fn(&'b u8)",
           "(Trait) + 'a",
           "(for<'a> Fn(&'a u8))",
           "use<'a, T, Self> + A",
           "const A + [const] B + async Fn()",
           "Fn() -> u8 + Send",
           "Iterator<Item = u8> + Clone",
           "for<'a, T: Copy, const N: usize> A",
           "::std::fmt::Debug",
       }) {
    EXPECT_EQ(run(bounds_grammar, source), "ok") << source;
  }
  // Since an empty list is valid, `~const A` is refused as an unexpected token at column 1 and not
  // as a bad bound. A `[` does commit the parser to `[const]`, so `[mut] A` gets a message of its
  // own.
  check_all(bounds_grammar, {
                                {"~const A", "unexpected token @1"},
                                {"A + B C", "unexpected token @7"},
                                {"[mut] A", "expected `[const]` @1"},
                            });
  // Lifetime lists follow the same rules on empty input and a trailing `+`. Without a `+` between
  // them, the second lifetime is left over, here at column 4.
  check_all(lifetime_bounds_grammar, {
                                         {"", "ok"},
                                         {"'b + 'c", "ok"},
                                         {"'b +", "ok"},
                                         {"'b 'c", "unexpected token @4"},
                                     });
}

// Some rows pass only because of what surrounds an operator. `x as Vec<u8> < y` is a comparison
// because the type already has its generic arguments, whereas `x as u8 < 3` is an error in the
// next test. Likewise `a..b..c` is refused by itself but accepted after `x =` or as the body of a
// closure.
TEST(ExprGrammar, AcceptsTheExpressionForms) {
  for (std::string_view source : {
           "1",
           "1u8",
           "1.5e3",
           "0x1F_u32",
           "'c'",
           "b'c'",
           "\"s\"",
           "r#\"s\"#",
           "b\"x\"",
           "c\"x\"",
           "true",
           "false",
           "foo::<A, B>",
           "a::b::C",
           "<T as Trait>::C",
           "<T>::f()",
           "-1",
           "!x",
           "*x",
           "&x",
           "&mut x",
           "&raw const x",
           "&raw mut x",
           "&&x",
           "- - -x",
           "a + b * c - d / e % f",
           "a ^ b & c | d << e >> f",
           "a == b && c != d || e < f && g > h",
           "a <= b",
           "a >= b",
           "a < b && c < d",
           "a..b",
           "a..=b",
           "..",
           "a..",
           "..b",
           "..=b",
           "-..a",
           "a = b = c",
           "a += b += c",
           "a <<= 1",
           "a >>= 1",
           "a %= 2",
           "x = a..b..c",
           "x as u8",
           "x as u8 as u16",
           "-x as u8",
           "x as u8 > 3",
           "x as u8 <= 3",
           "x as Vec<u8> < y",
           "x as u8 + 1",
           "x?",
           "f(a, b)",
           "f()",
           "f(a,)",
           "a.b.c",
           "a.b::<T>()",
           "x.0",
           "x.0.1",
           "a.1e3",
           "x.await",
           "a[0][1]",
           "f()?.g()[1]",
           "{ let x = 1; x }",
           "{ 1 } + 2",
           "unsafe { 1 }",
           "const { 1 }",
           "try { 1 }",
           "if a { 1 } else if b { 2 } else { 3 }",
           "if let Some(x) = y && z {}",
           "if let 1..=5 | 7 = n {}",
           "match x { _ => 1 }",
           "match x {} + 1",
           "loop { break 1; }",
           "while a < b {}",
           "while let Some(x) = it.next() {}",
           "for x in 0..10 {}",
           "for (a, b) in v.iter() {}",
           "'a: loop {}",
           "'a: {}",
           "'a: while x {}",
           "()",
           "(a)",
           "(a,)",
           "(a, b)",
           "[]",
           "[a, b]",
           "[a, b,]",
           "[x; N]",
           "Foo { a: 1, ..Default::default() }",
           "Foo { a, b: 2, }",
           "S { 0: 1 }",
           "S { a: 1, .. }",
           "S { #[cfg(x)] a: 1 }",
           "S {}",
           "<S as T>::A { x: 1 }",
           "|x| x + 1",
           "|| 1",
           "| | 1",
           "|x: u8, (a, b): (u8, u8)| x",
           "move || 1",
           "|x: u8| -> u8 { x }",
           "|x| x..y..z",
           "async {}",
           "async move {}",
           "async || 1",
           "async move |x| x",
           "concat!(\"a\", \"b\")",
           "vec![1, 2]",
           "m! {}",
           "a::m!(x)",
           "_",
           "_ = x",
           "#[attr] 1",
           "return",
           "return 1",
           "break",
           "break 'a 1",
           "continue 'a",
           "x - -1",
           "a--b",
           "a != b",
           "!a == b",
           "x.f().g::<u8>().h",
           "self.0",
           "Self::X",
           "super::X",
           "crate::X",
       }) {
    EXPECT_EQ(run(expr_grammar, source), "ok") << source;
  }
}

// Chained comparisons are reported at the second operator: `a == b == c` gives column 8, and the
// `+` in `a < b + c < d` does not break the chain, which gives 11. In `a &&= b` the `&&` is read
// as an operator, so the error is at the `=` in column 5, where an operand should start. `for x 0
// {}` fails at the end of the input, not at the `0`, because the pattern runs on until an `in` is
// found.
TEST(ExprGrammar, ReportsErrorsAtTheOffendingToken) {
  check_all(
      expr_grammar,
      {
          {"x as u8 < 3",
           "`<` is interpreted as a start of generic arguments for `u8`, not a comparison @9"},
          {"x as u8 << 3",
           "`<<` is interpreted as a start of generic arguments for `u8`, not a shift @9"},
          {"x as a::B < 3",
           "`<` is interpreted as a start of generic arguments for `a::B`, not a comparison "
           "@11"},
          {"x as u8.a", "cast cannot be followed by a field access @8"},
          {"x as u8.f()", "cast cannot be followed by a method call @8"},
          {"x as u8[0]", "cast cannot be followed by indexing @8"},
          {"x as u8?", "cast cannot be followed by `?` @8"},
          {"x as u8.await", "cast cannot be followed by `.await` @8"},
          {"a == b == c", "comparison operators cannot be chained @8"},
          {"a < b > c", "comparison operators cannot be chained @7"},
          {"x && a < b < c", "comparison operators cannot be chained @12"},
          {"a < b + c < d", "comparison operators cannot be chained @11"},
          {"a..b..c", "unexpected token @5"},
          {"..b = c", "unexpected token @5"},
          {"a..=", "inclusive range with no end @2"},
          {"..=", "inclusive range with no end @1"},
          {"a...b", "unexpected token: `...` @2"},
          {"a <- b", "unexpected token: `<-` @3"},
          {"a.0u8", "suffixes on a tuple index are invalid @3"},
          {"let x = 3", "expected expression, found `let` statement @1"},
          {"(let x = 3)", "expected expression, found `let` statement @2"},
          {"box 3", "`box_syntax` has been removed @1"},
          {"a +", "unexpected end of input, expected expression @0"},
          {"", "unexpected end of input, expected expression @0"},
          {"a &&= b", "expected expression @5"},
          {"f(a b)", "expected `,` @5"},
          {"[1; 2; 3]", "unexpected token, expected `]` @6"},
          {"(1 2)", "expected `,` @4"},
          {"S { a: 1 b }", "expected `,` @10"},
          {"S { a: 1, ..b, c }", "cannot use a comma after the base struct @14"},
          {"S { ..b c }", "unexpected token, expected `}` @9"},
          {"'a: unsafe {}", "expected `while`, `for`, `loop` or `{` after a label @5"},
          {"if a {} else 3", "expected `{` @14"},
          {"if a", "unexpected end of input, expected `{` @0"},
          {"for x 0 {}", "unexpected end of input, expected `in` @0"},
          {"unsafe 1", "expected `{` @8"},
          {"|x", "unexpected end of input, expected `|` @0"},
          {"|x| -> u8 x", "expected `{` @11"},
          {"x.", "unexpected end of input, expected identifier @0"},
          {"x.fn", "expected identifier, found keyword `fn` @3"},
          {"struct", "expected expression @1"},
          {",", "expected expression @1"},
      });
}

// The place an expression ends decides how an item's enum variants,
// attribute arguments and generic arguments split.
TEST(ExprGrammar, StopsWhereTheCompilerWould) {
  // Commas inside generic arguments, calls or braces do not end an expression: `foo::<A, B>(), B =
  // 2` stops at column 14, the comma after the call. A block-like expression goes on as an
  // operand, so `if a {} else {} + 1, c` runs up to column 20. `1 => x` stops at 3 because `=>`
  // must not be taken for an assignment.
  check_stops(expr_grammar, {
                                {"foo::<A, B>(), B = 2", "14"},
                                {"1 << 3, B", "7"},
                                {"a = 1, b", "6"},
                                {"x as u8 > 3, B", "12"},
                                {"x as u8, B", "8"},
                                {"Foo { a: 1 }, B", "13"},
                                {"|x| x + 1, B", "10"},
                                {"a..b..c", "5"},
                                {"..b = c", "5"},
                                {"1 => x", "3"},
                                {"a -> b", "3"},
                                {"x.0.1, y", "6"},
                                {"a == b, c", "7"},
                                {"a.. , c", "5"},
                                {"if a {} else {} + 1, c", "20"},
                                {"match x {} , 2", "12"},
                                {"return, x", "7"},
                                {"a ! b", "3"},
                                {"a: u8", "2"},
                                {"a; b", "2"},
                            });
}

// In a condition, braces after a path are the body and not a struct literal. In `match Foo {} {}`
// the first pair therefore becomes the body of the match and the second pair, at column 14, is
// left over. Parentheses lift the restriction, as in `if x == (Foo {}) {}`, while the body of a
// closure, as in `if |x| x {}`, keeps it.
TEST(ExprGrammar, KeepsStructLiteralsOutOfConditions) {
  check_all(expr_grammar, {
                              {"if x == Foo {}", "ok"},
                              {"if x == (Foo {}) {}", "ok"},
                              {"match Foo {} {}", "unexpected token @14"},
                              {"while a.. {}", "ok"},
                              {"for x in S {}", "ok"},
                              {"if |x| x {}", "ok"},
                          });
}

// A group counts as a finished operand, so the comparison inside `⟦a < b⟧ < c` does not chain with
// the one outside, while the bare `a < b < c` fails at column 7. A group can also stand for the
// path of a struct literal or a macro call.
TEST(ExprGrammar, TakesAnInvisibleGroupAsOneOperand) {
  check_all(expr_grammar, {
                              {"⟦a < b⟧ < c", "ok"},
                              {"a < b < c", "comparison operators cannot be chained @7"},
                              {"⟦1 + 2⟧ * 3", "ok"},
                              {"-⟦x⟧.f()", "ok"},
                              {"⟦a::P⟧ { a: 1 }", "ok"},
                              {"⟦m⟧!(x)", "ok"},
                              {"⟦1 2⟧", "unexpected token @4"},
                          });
}

// The request for braces is placed at the start of the expression: `N + 1` gives column 1, not the
// `+` at 3. A minus sign is allowed before a literal but not before a name, so `-1` passes and
// `-N` does not.
TEST(ConstArgGrammar, AcceptsOnlyWhatNeedsNoBraces) {
  check_all(const_arg_grammar,
            {
                {"1", "ok"},
                {"-1", "ok"},
                {"'c'", "ok"},
                {"true", "ok"},
                {"N", "ok"},
                {"{ N + 1 }", "ok"},
                {"{}", "ok"},
                {"N + 1",
                 "expressions must be enclosed in braces to be used as const generic "
                 "arguments @1"},
                {"a::B",
                 "expressions must be enclosed in braces to be used as const generic "
                 "arguments @1"},
                {"-N",
                 "expressions must be enclosed in braces to be used as const generic "
                 "arguments @1"},
                {"f()",
                 "expressions must be enclosed in braces to be used as const generic "
                 "arguments @1"},
                {"", "unexpected end of input, expected expression @0"},
            });
  // A `>` ends the argument even when `=` follows. `N >= 2` stops at column 3, because in a
  // generic list that `>` is the closing bracket and not part of a comparison.
  check_stops(const_arg_grammar, {
                                     {"N>", "2"},
                                     {"3, x", "2"},
                                     {"N >= 2", "3"},
                                 });
}

// The sources are well formed apart from their depth, so the limit is the one reason to refuse
// them. At 100,000 levels against a limit of 512, the error has to come while the parser is still
// descending; a check made after the recursion could exhaust the stack first.
TEST(Nesting, DeepInputGivesTheDepthError) {
  constexpr std::size_t kDeep = 100'000;
  // The string is owned because `repeat` returns temporaries, which a view would outlive. The
  // grammar is held by address, so the `Grammar` objects below must be declared before the table
  // and live as long as it does.
  struct Deep {
    const Grammar* grammar;
    std::string source;
  };
  Grammar type = type_grammar;
  Grammar expr = expr_grammar;
  // The rows reach the limit by different routes, among them prefixes, generic lists, delimiters
  // and return types. Some cross from one grammar to the other: `[u8; [[1]]]` nests expressions
  // inside a type, and `x as [u8; x as [u8; 1]]` alternates between the two.
  const Deep cases[] = {
      {&type, repeat("&", kDeep) + "u8"},
      {&type, repeat("*const ", kDeep) + "u8"},
      {&type, repeat("Vec<", kDeep) + "u8" + repeat(">", kDeep)},
      {&type, repeat("(", kDeep) + "u8" + repeat(")", kDeep)},
      {&type, repeat("[", kDeep) + "u8" + repeat("]", kDeep)},
      {&type, repeat("fn() -> ", kDeep) + "u8"},
      {&type, repeat("<", kDeep) + "u8" + repeat(">::A", kDeep)},
      {&type, repeat("dyn Fn(", kDeep) + "u8" + repeat(")", kDeep)},
      {&type, "[u8; " + repeat("[", kDeep) + "1" + repeat("]", kDeep) + "]"},
      {&expr, repeat("(", kDeep) + "1" + repeat(")", kDeep)},
      {&expr, repeat("[", kDeep) + "1" + repeat("]", kDeep)},
      {&expr, repeat("f(", kDeep) + "1" + repeat(")", kDeep)},
      {&expr, repeat("S { a: ", kDeep) + "1" + repeat(" }", kDeep)},
      {&expr, repeat("if ", kDeep) + "x" + repeat(" {}", kDeep)},
      {&expr, repeat("x as [u8; ", kDeep) + "1" + repeat("]", kDeep)},
  };
  for (const Deep& c : cases) {
    std::string result = run(*c.grammar, c.source);
    // `substr` cuts at the end of a shorter string, so a result such as "ok" just compares
    // unequal. The message shows 40 characters of the source because the longest one here has
    // 1,100,001.
    EXPECT_EQ(result.substr(0, kTooDeep.size()), kTooDeep) << c.source.substr(0, 40);
  }
}

// The same 100,000 levels must be accepted here, so these forms may neither recurse nor count
// towards the limit of 512. Nested blocks belong to this group although nested parentheses do not,
// and `&mut ` is free as an expression prefix while `&` before a type is counted.
TEST(Nesting, PrefixChainsNeedNoStack) {
  constexpr std::size_t kDeep = 100'000;
  // The strings live in the array behind the braced list, which lasts as long as the loop, so the
  // reference stays valid.
  for (const std::string& source : {
           repeat("-", kDeep) + "1",
           repeat("!", kDeep) + "x",
           repeat("&mut ", kDeep) + "x",
           repeat("|x| ", kDeep) + "1",
           repeat("return ", kDeep) + "1",
           repeat("{", kDeep) + repeat("}", kDeep),
       }) {
    EXPECT_EQ(run(expr_grammar, source), "ok") << source.substr(0, 40);
  }
}

// Long flat inputs are accepted without recursion per element. (Their time
// is measured by the scaling program, not asserted here: each would take
// minutes if any step were quadratic in its length.)
TEST(LongInput, FlatSequencesAreAccepted) {
  // Far above the limit of 512 on purpose: if a step added to the depth per element and did not
  // give it back, these rows would fail with the nesting error.
  constexpr std::size_t kLong = 100'000;
  // Same layout and lifetime rules as the table of deep inputs: the strings are owned, and the
  // grammars are pointed to and must outlive the table.
  struct Long {
    const Grammar* grammar;
    std::string source;
  };
  Grammar type = type_grammar;
  Grammar expr = expr_grammar;
  Grammar bounds = bounds_grammar;
  // The repeated pieces end in a comma in the list rows, so those also exercise a trailing comma.
  // In the `&&` row the check against chained comparisons has to start afresh after `&&`, or the
  // second `a < b` would be refused. The ` = a` row groups to the right, which makes it 100,000
  // levels deep in meaning though flat in text.
  const Long cases[] = {
      {&expr, "1" + repeat(" + 1", kLong)},
      {&expr, "a" + repeat(" = a", kLong)},
      {&expr, "a < b" + repeat(" && a < b", kLong)},
      {&expr, "x" + repeat(" as u8", kLong)},
      {&expr, "x" + repeat(".f()", kLong)},
      {&expr, "x" + repeat("?", kLong)},
      {&expr, "(" + repeat("1, ", kLong) + ")"},
      {&expr, "[" + repeat("1, ", kLong) + "]"},
      {&expr, "f(" + repeat("a, ", kLong) + ")"},
      {&expr, "S {" + repeat(" a: 1,", kLong) + " }"},
      {&expr, "a" + repeat("::a", kLong)},
      {&type, "(" + repeat("u8, ", kLong) + ")"},
      {&type, "fn(" + repeat("u8, ", kLong) + ")"},
      {&type, "Foo<" + repeat("u8, ", kLong) + ">"},
      {&type, "dyn A" + repeat(" + A", kLong)},
      {&bounds, "A" + repeat(" + 'a", kLong)},
  };
  for (const Long& c : cases) {
    EXPECT_EQ(run(*c.grammar, c.source), "ok") << c.source.substr(0, 40);
  }
}

}  // namespace
}  // namespace ds
