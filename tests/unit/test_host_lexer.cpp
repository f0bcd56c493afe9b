/*
 * Checks the lexer and the printer by turning token buffers into one-line text and comparing it
 * with tables. A source goes through lex, and lex_and_describe flattens the tokens, or the error
 * and its position, into one string. The tables at namespace scope serve twice, as expected tokens
 * and positions and as sources for the test that prints and lexes again. Groups are flat Open and
 * Close entries linked by partner, so a plain index loop can walk them, and one test runs very
 * deep nesting on a small stack.
 */
#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testhost/lexer.h"
#include "testhost/printer.h"

namespace ds::testhost {
namespace {

// One token per word: I(ident), L(literal), P(char + j/a for joint/alone), or
// a delimiter; with `with_positions`, each followed by its start-end range.
std::string describe_tokens(const LexedSource& lexed, bool with_positions) {
  const TokenBuffer& tokens = lexed.tokens;
  std::string out;
  // Walks the entries in order. Open and Close are entries of their own, so nested groups need no
  // recursion here.
  for (TokenIndex i{0}; i < tokens.end(); ++i) {
    if (i > TokenIndex{0}) out += ' ';
    switch (tokens.kind(i)) {
      case TokenKind::Ident:
        out += "I(" + std::string(tokens.text(i)) + ")";
        break;
      case TokenKind::Literal:
        out += "L(" + std::string(tokens.text(i)) + ")";
        break;
      case TokenKind::Punct:
        // The std::string has to come first: adding a char to the bare literal would move a
        // pointer instead of appending.
        out += std::string("P(") + tokens.punct(i) +
               (tokens.spacing(i) == Spacing::Joint ? "j)" : "a)");
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        out += token_text(tokens, i);
        break;
    }
    if (with_positions) {
      // Positions run parallel to the tokens, one range per entry, so the token index serves for
      // both.
      const SourceRange& range = lexed.positions[i.index()];
      out += to_string(range.start) + "-" + to_string(range.end);
    }
  }
  return out;
}

// A lex failure becomes text too, such as "error 1:3 ...", so one table layout can hold good and
// bad sources. The size check comes before describe_tokens, which indexes positions by token.
std::string lex_and_describe(std::string_view source, bool with_positions,
                             const LexOptions& options = {}) {
  auto lexed = lex(source, options);
  if (!lexed) return "error " + to_string(lexed.error().position) + " " + lexed.error().message;
  EXPECT_EQ(lexed->positions.size(), lexed->tokens.size());
  return describe_tokens(*lexed, with_positions);
}

// Runs `body` on a thread with a 256 KiB stack: recursing once per nesting
// level of a 100,000-deep input would overflow it.
void run_on_small_stack(std::function<void()> body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 262,144 bytes spread over 100,000 levels leave under three bytes per level, less than any call
  // frame needs.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, which a lambda converts to only without
  // captures. The body therefore travels through the void pointer.
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &body), 0);
  // The thread uses `body` through a pointer to this function's parameter, so the function must
  // not return before the thread has ended.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Shared by several tables. The views do not own their text; the tables fill them from string
// literals, which last for the whole run.
struct LexCase {
  std::string_view source;
  std::string_view expected;
};

// Expectations recorded from the tokens rustc 1.95 hands to a procedural
// macro (`Punct::spacing`, `Literal` text, `Span::line`/`column`).
const LexCase kCompilerTokens[] = {
    {R"~(a::b => 'a &'a -> #! ..= <- x.0.1 1..2 1.foo())~",
     R"~(I(a) P(:j) P(:a) I(b) P(=j) P(>a) P('j) I(a) P(&a) P('j) I(a) P(-j) P(>a) P(#j) P(!a) P(.j) P(.j) P(=a) P(<j) P(-a) I(x) P(.a) L(0.1) L(1) P(.j) P(.a) L(2) L(1) P(.a) I(foo) ( ))~"},
    {R"~(2. 1.0 1e10 1.5E-3f32 0x1Fu8 0b1_0i128 1.e3 1u 1_u8 0x1e5 1.0f32 2.f32 0o7)~",
     R"~(L(2.) L(1.0) L(1e10) L(1.5E-3f32) L(0x1Fu8) L(0b1_0i128) L(1) P(.a) I(e3) L(1u) L(1_u8) L(0x1e5) L(1.0f32) L(2) P(.a) I(f32) L(0o7))~"},
    {R"~("a"suffix 'a' b'a' '\n' '\u{1F600}' r#"x"# br#"y"# c"z" cr"w" b"q" 'a'x r"a"x)~",
     R"~(L("a"suffix) L('a') L(b'a') L('\n') L('\u{1F600}') L(r#"x"#) L(br#"y"#) L(c"z") L(cr"w") L(b"q") L('a'x) L(r"a"x))~"},
    {R"~(- 1 -1 a+=b $x ? ~ @ ^ % / * & | ! = < > , ; : # . $$ ~~ @@ <<= ::<)~",
     R"~(P(-a) L(1) P(-a) L(1) I(a) P(+j) P(=a) I(b) P($a) I(x) P(?a) P(~a) P(@a) P(^a) P(%a) P(/a) P(*a) P(&a) P(|a) P(!a) P(=a) P(<a) P(>a) P(,a) P(;a) P(:a) P(#a) P(.a) P($j) P($a) P(~j) P(~a) P(@j) P(@a) P(<j) P(<j) P(=a) P(:j) P(:j) P(<a))~"},
    {R"~(/** block */ /*! iblock */ x /* a /* nested */ still */ y)~",
     R"~(P(#a) [ I(doc) P(=a) L(" block ") ] P(#a) P(!a) [ I(doc) P(=a) L(" iblock ") ] I(x) I(y))~"},
    {R"~(1.0.foo 1.0e5.x 0.1.2 [(){}] ((())) {[a]})~",
     R"~(L(1.0) P(.a) I(foo) L(1.0e5) P(.a) I(x) L(0.1) P(.a) L(2) [ ( ) { } ] ( ( ( ) ) ) { [ I(a) ] })~"},
};

// Spacing and number splitting are the fine points here. `..=` gives two joint dots and a lone
// `=`, while the `&` in `&'a` is alone although a quote follows. `x.0.1` holds the single literal
// 0.1, but `1..2` splits into 1, two dots and 2, and `2.f32` into 2, a dot and an ident.
TEST(HostLexer, TokensMatchTheCompiler) {
  for (const LexCase& c : kCompilerTokens) {
    EXPECT_EQ(lex_and_describe(c.source, false), c.expected) << c.source;
  }
}

const LexCase kCompilerPositions[] = {
    {R"~(r#type _ 'static fn 'r#a '_ 'a, +'a +'a' -"a" #[x])~",
     R"~(I(r#type)1:1-1:7 I(_)1:8-1:9 P('j)1:10-1:17 I(static)1:10-1:17 I(fn)1:18-1:20 P('j)1:21-1:25 I(r#a)1:21-1:25 P('j)1:26-1:28 I(_)1:26-1:28 P('j)1:29-1:31 I(a)1:29-1:31 P(,a)1:31-1:32 P(+a)1:33-1:34 P('j)1:34-1:36 I(a)1:34-1:36 P(+a)1:37-1:38 L('a')1:38-1:41 P(-a)1:42-1:43 L("a")1:43-1:46 P(#a)1:47-1:48 [1:48-1:49 I(x)1:49-1:50 ]1:50-1:51)~"},
    {R"~(/// a "b"
  x)~",
     R"~(P(#a)1:1-1:10 [1:1-1:10 I(doc)1:1-1:10 P(=a)1:1-1:10 L(" a \"b\"")1:1-1:10 ]1:1-1:10 I(x)2:3-2:4)~"},
    {R"~(//! inner 'q' 	tab
  x)~",
     R"~(P(#a)1:1-1:19 P(!a)1:1-1:19 [1:1-1:19 I(doc)1:1-1:19 P(=a)1:1-1:19 L(" inner \'q\' \ttab")1:1-1:19 ]1:1-1:19 I(x)2:3-2:4)~"},
    {R"~(a; /* c */ ; //x
;)~",
     R"~(I(a)1:1-1:2 P(;a)1:2-1:3 P(;a)1:12-1:13 P(;a)2:1-2:2)~"},
    {R"~('a' 'a ' ' é ä·b 'é' "é" é.x)~",
     R"~(L('a')1:1-1:4 P('j)1:5-1:7 I(a)1:5-1:7 L(' ')1:8-1:11 I(é)1:12-1:13 I(ä·b)1:14-1:17 L('é')1:18-1:21 L("é")1:22-1:25 I(é)1:26-1:27 P(.a)1:27-1:28 I(x)1:28-1:29)~"},
    {R"~(+// c
+ +/**/+ +/// doc
x)~",
     R"~(P(+a)1:1-1:2 P(+a)2:1-2:2 P(+a)2:3-2:4 P(+a)2:8-2:9 P(+a)2:10-2:11 P(#a)2:11-2:18 [2:11-2:18 I(doc)2:11-2:18 P(=a)2:11-2:18 L(" doc")2:11-2:18 ]2:11-2:18 I(x)3:1-3:2)~"},
    {R"~(/**/ /***/ x //// y
)~",
     R"~(I(x)1:12-1:13)~"},
    {R"~(/*!*/ x /** a
 * b "q" é  */ y)~",
     R"~(P(#a)1:1-1:6 P(!a)1:1-1:6 [1:1-1:6 I(doc)1:1-1:6 P(=a)1:1-1:6 L("")1:1-1:6 ]1:1-1:6 I(x)1:7-1:8 P(#a)1:9-2:15 [1:9-2:15 I(doc)1:9-2:15 P(=a)1:9-2:15 L(" a\n * b \"q\" é  ")1:9-2:15 ]1:9-2:15 I(y)2:16-2:17)~"},
    {R"~(r"a\b" r##"a"#b"## "a\
   b" b'\x7f' '\'' "\u{10FFFF}" '\\' "x
y" z)~",
     R"~(L(r"a\b")1:1-1:7 L(r##"a"#b"##)1:8-1:19 L("a\
   b")1:20-2:6 L(b'\x7f')2:7-2:14 L('\'')2:15-2:19 L("\u{10FFFF}")2:20-2:32 L('\\')2:33-2:37 L("x
y")2:38-3:3 I(z)3:4-3:5)~"},
    {R"~(/*é*/x /*
*/ y 'é)~",
     R"~(I(x)1:6-1:7 I(y)2:4-2:5 P('j)2:6-2:8 I(é)2:6-2:8)~"},
    // Four-byte UTF-8 counts as one column.
    {R"~("😀" x /*😀*/y)~", R"~(L("😀")1:1-1:4 I(x)1:5-1:6 I(y)1:12-1:13)~"},
    // A CRLF line ending ends a doc comment before the CR.
    {"/// crlf\r\n x",
     R"~(P(#a)1:1-1:9 [1:1-1:9 I(doc)1:1-1:9 P(=a)1:1-1:9 L(" crlf")1:1-1:9 ]1:1-1:9 I(x)2:2-2:3)~"},
    {"/// ctl:\x01:\u0301:\u200b:\u00e9\\u{7}",
     R"~(P(#a)1:1-1:21 [1:1-1:21 I(doc)1:1-1:21 P(=a)1:1-1:21 L(" ctl:\u{1}:\u{301}:\u{200b}:é\\u{7}")1:1-1:21 ]1:1-1:21)~"},
};

TEST(HostLexer, PositionsMatchTheCompiler) {
  for (const LexCase& c : kCompilerPositions) {
    EXPECT_EQ(lex_and_describe(c.source, true), c.expected) << c.source;
  }
}

TEST(HostLexer, InvisibleGroupsNestAndMayBeEmpty) {
  // The bracket characters take several bytes but one column, so the empty inner group covers 1:2
  // to 1:4. An empty group still has both of its entries.
  EXPECT_EQ(lex_and_describe("⟦⟦⟧ a ⟦1 + ⟦⟧⟧⟧ * 2", true),
            "⟦1:1-1:2 ⟦1:2-1:3 ⟧1:3-1:4 I(a)1:5-1:6 ⟦1:7-1:8 L(1)1:8-1:9 P(+a)1:10-1:11 "
            "⟦1:12-1:13 ⟧1:13-1:14 ⟧1:14-1:15 ⟧1:15-1:16 P(*a)1:17-1:18 L(2)1:19-1:20");
  auto lexed = lex("⟦a⟧");
  ASSERT_TRUE(lexed);
  EXPECT_TRUE(lexed->tokens.is_open(TokenIndex{0}, Delimiter::None));
  // The link works both ways: entry 0 leads to 2 and entry 2 back to 0.
  EXPECT_EQ(lexed->tokens.partner(TokenIndex{0}), TokenIndex{2});
  EXPECT_EQ(lexed->tokens.partner(TokenIndex{2}), TokenIndex{0});
}

TEST(HostLexer, RawDocCommentsUseEnoughHashes) {
  // The literal takes one more `#` than the longest run of them after a quote in the text: none
  // without a quote, one for `"b"`, three for `"##`. Backslashes and newlines stay as they are,
  // since a raw string has no escapes.
  const LexCase cases[] = {
      {"/// plain", R"~(P(#a) [ I(doc) P(=a) L(r" plain") ])~"},
      {R"~(/// a "b")~", R"~(P(#a) [ I(doc) P(=a) L(r#" a "b""#) ])~"},
      {R"~(/// x "## y)~", R"~(P(#a) [ I(doc) P(=a) L(r###" x "## y"###) ])~"},
      {R"~(//! a\n)~", R"~(P(#a) P(!a) [ I(doc) P(=a) L(r" a\n") ])~"},
      {"/** two\nlines */", "P(#a) [ I(doc) P(=a) L(r\" two\nlines \") ]"},
  };
  LexOptions raw{DocCommentForm::RawString};
  for (const LexCase& c : cases) {
    EXPECT_EQ(lex_and_describe(c.source, false, raw), c.expected) << c.source;
  }
}

TEST(HostLexer, ErrorsAreValuesWithPositions) {
  // A bad literal is reported at its start, not at the bad character, while a wrong closing
  // delimiter is reported at itself and names its opener. In `((b)` the inner pair is complete, so
  // the error points at the outer `(` in column 3. Columns count characters here too: the `⟧`
  // after `é` and a blank is at 1:3.
  const LexCase cases[] = {
      {"(]", "error 1:2 mismatched closing delimiter `]`: the `(` at 1:1 needs `)`"},
      {"a )", "error 1:3 unexpected closing delimiter `)`"},
      {"a\n  ((b)", "error 2:3 unclosed delimiter `(`"},
      {"⟦ )", "error 1:3 mismatched closing delimiter `)`: the `⟦` at 1:1 needs `⟧`"},
      {"é ⟧", "error 1:3 unexpected closing delimiter `⟧`"},
      {"x /* /* */", "error 1:3 unterminated block comment"},
      {"é \"abc", "error 1:3 unterminated double quote string"},
      {"r#\"x\"", "error 1:1 unterminated raw string"},
      {"r# x", "error 1:1 invalid raw string literal: only `#` may come before the quote"},
      {"'ab'", "error 1:1 character literal may only contain one codepoint"},
      {"''", "error 1:1 empty character literal"},
      {"'''", "error 1:1 character constant must be escaped"},
      {"x '\\n", "error 1:3 unterminated character literal"},
      {"'\\u{d800}'", "error 1:1 invalid escape in character literal"},
      {"b'é'", "error 1:1 non-ASCII character in byte literal"},
      {"'1a", "error 1:1 lifetimes cannot start with a number"},
      {"\"\\q\"", "error 1:1 invalid escape in string literal"},
      {"1e", "error 1:1 expected at least one digit in exponent"},
      {"1.5e+", "error 1:1 expected at least one digit in exponent"},
      {"0x", "error 1:1 no valid digits found for number"},
      {"foo\"x\"", "error 1:1 prefix `foo` is unknown"},
      {"a'b", "error 1:1 prefix `a` is unknown"},
      {"a \\", "error 1:3 unknown start of token"},
      {"é \xff", "error 1:3 invalid UTF-8"},
  };
  for (const LexCase& c : cases) {
    EXPECT_EQ(lex_and_describe(c.source, false), c.expected) << c.source;
  }
}

TEST(HostLexer, HundredThousandLevelsNeitherCrashNorRecurse) {
  constexpr std::uint32_t kDepth = 100000;
  // Lexing, printing and freeing the buffers all happen inside the body, so they all run on the
  // small stack.
  run_on_small_stack([&] {
    std::string source = std::string(kDepth, '(') + "x" + std::string(kDepth, ')');
    auto lexed = lex(source);
    ASSERT_TRUE(lexed);
    const TokenBuffer& tokens = lexed->tokens;
    // The entries are 100,000 openers, the `x` at index 100,000 and 100,000 closers, 200,001 in
    // all. The innermost pair therefore sits at 99,999 and 100,001.
    ASSERT_EQ(tokens.size(), 2 * kDepth + 1);
    EXPECT_EQ(tokens.partner(TokenIndex{0}), TokenIndex{2 * kDepth});
    EXPECT_EQ(tokens.partner(TokenIndex{kDepth - 1}), TokenIndex{kDepth + 1});
    // Columns start at 1, so the last entry, index 200,000, is in column 200,001.
    EXPECT_EQ(lexed->positions.back().start, (Position{1, 2 * kDepth + 1}));
    std::string printed = print(tokens);
    // 200,001 one-character tokens with 200,000 blanks between them make 400,001 characters.
    EXPECT_EQ(printed.size(), 2 * (2 * kDepth + 1) - 1);
    // Token i is printed at offset 2 * i, which puts `x` at 200,000, exactly half the size rounded
    // down. Three characters on either side show the innermost pair.
    EXPECT_EQ(printed.substr(printed.size() / 2 - 3, 7), " ( x ) ");

    auto unclosed = lex(std::string(kDepth, '('));
    ASSERT_FALSE(unclosed);
    // With nothing closed, the error names the innermost opener, which is the last character of
    // the source.
    EXPECT_EQ(unclosed.error().position, (Position{1, kDepth}));
  });
}

TEST(HostPrinter, GluesJointPunctOnly) {
  // Only a joint punct goes without a blank after it. `#!` stays together, but the `!` is alone,
  // so a blank comes before `[`. The quote of a lifetime is joint, which keeps `'a` in one piece.
  const LexCase cases[] = {
      {"a::b=>c", "a :: b => c"},
      {"&'a T", "& 'a T"},
      {"f(x,y){}", "f ( x , y ) { }"},
      {"⟦1+1⟧*2", "⟦ 1 + 1 ⟧ * 2"},
      {"/// d\nx", "# [ doc = \" d\" ] x"},
      {"#![a]", "#! [ a ]"},
      {"x . 0.1", "x . 0.1"},
  };
  for (const LexCase& c : cases) {
    auto lexed = lex(c.source);
    ASSERT_TRUE(lexed) << c.source;
    EXPECT_EQ(print(lexed->tokens), c.expected) << c.source;
  }
}

TEST(HostPrinter, PrintsSubranges) {
  auto lexed = lex("a (b c) d");
  ASSERT_TRUE(lexed);
  // Tokens are a=0 (=1 b=2 c=3 )=4 d=5. The contents of the group are 2 to 4 with the end
  // excluded, so the parentheses are left out, while 1 to 5 includes them.
  EXPECT_EQ(print(lexed->tokens, lexed->tokens.contents(TokenIndex{1})), "b c");
  EXPECT_EQ(print(lexed->tokens, {TokenIndex{1}, TokenIndex{5}}), "( b c )");
  EXPECT_EQ(print(lexed->tokens, {TokenIndex{2}, TokenIndex{2}}), "");
}

TEST(HostPrinter, PrintedTextLexesToTheSameTokens) {
  // An ASSERT that fails in here leaves only the lambda, so the remaining sources are still tried.
  auto round_trip = [](std::string_view source) {
    auto first = lex(source);
    ASSERT_TRUE(first) << source;
    std::string printed = print(first->tokens);
    auto second = lex(printed);
    ASSERT_TRUE(second) << printed;
    // Compared without positions, because printing changes the blanks and turns doc comments into
    // attributes. Spacing is compared: the printer must glue joint puncts for the second lex to
    // find them joint again.
    EXPECT_EQ(describe_tokens(*second, false), describe_tokens(*first, false)) << source;
  };
  for (const LexCase& c : kCompilerTokens) round_trip(c.source);
  for (const LexCase& c : kCompilerPositions) round_trip(c.source);
}

}  // namespace
}  // namespace ds::testhost
