/*
 * Tests the host side of a macro expansion, from source text to resolved tokens, with small fake
 * cores answering the calls. Source is lexed, argument and item ranges are encoded into bytes, a
 * core answers with bytes, a status and a handle, and the answer is decoded against the input
 * tokens or taken as an error message. Some tests feed one stage directly, while the HostExpand
 * tests run the chain through expand. Token indexes tie the stages together: copies and spans in
 * an answer name entries of the encoded input, where the arguments come first.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testhost/harness.h"
#include "testhost/literal.h"
#include "testhost/ops.h"
#include "testhost/printer.h"

namespace ds::testhost {
namespace {

// The end is exclusive, so range(0, 3) covers tokens 0, 1 and 2, and range(0, 0) stands for no
// tokens.
TokenRange range(std::uint32_t begin, std::uint32_t end) {
  return {TokenIndex{begin}, TokenIndex{end}};
}

// Little-endian: the bytes 3, 0, 0, 0 read as 3. The bytes are widened before the shift because a
// plain uint8_t would become a signed int, and a shift by 24 could then reach its sign bit. The
// caller must have four readable bytes at data.
std::uint32_t read_u32(const std::uint8_t* data) {
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

// The result points into a vector on the heap, and the handle is that vector. The data pointer
// therefore stays valid until release_fake gets the handle, and the vector must not be changed in
// between.
ds_result hand_over(std::vector<std::uint8_t> bytes, std::uint32_t status) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  ds_result result{nullptr, owned->data(), owned->size(), status};
  result.handle = owned.release();
  return result;
}

// Takes ownership back from hand_over and frees the vector when the pointer goes out of scope. The
// cast has to name the exact type that hand_over allocated. A null handle frees nothing.
void release_fake(void* handle) {
  std::unique_ptr<std::vector<std::uint8_t>> owned(static_cast<std::vector<std::uint8_t>*>(handle));
}

// A stand-in core: a compile error at the call site naming the argument
// record count, then every top-level item tree copied. Walks the input
// records itself, so it depends on nothing but the wire format.
ds_result echo_core(const std::uint8_t* input, std::size_t size) {
  // The size test comes first so that a buffer shorter than the 12-byte header is never read. The
  // empty braces pass an empty vector, so this failure carries no message.
  if (size < 12 || read_u32(input) != wire::kInputMagic) return hand_over({}, 1);
  std::uint32_t args = read_u32(input + 4);
  // Argument and item records lie in one sequence, so a single loop covers both. For 3 arguments
  // and 3 item tokens, records 0 to 2 are arguments and 3 to 5 belong to the item.
  std::uint32_t total = args + read_u32(input + 8);
  RawOpWriter out;
  out.path_sep();
  out.ident("core");
  out.path_sep();
  out.ident("compile_error");
  out.punct('!');
  out.open(Delimiter::Brace);
  out.string("args=" + std::to_string(args));
  out.close();
  std::size_t offset = 12;
  std::uint32_t depth = 0;
  for (std::uint32_t record = 0; record < total; ++record) {
    // Steps past the tag, so in the cases below the offset points at the record's payload.
    auto tag = static_cast<wire::InputTag>(input[offset++]);
    // Runs before the switch changes depth: an Open at depth 0 is still copied, and that one copy
    // brings its whole group. The entries inside then see a depth of at least 1 and are skipped.
    // For `struct S { x: u8 }` the copies are `struct`, `S` and `{`.
    if (record >= args && depth == 0 && tag != wire::InputTag::Close) out.copy(TokenIndex{record});
    switch (tag) {
      case wire::InputTag::Ident:
      case wire::InputTag::Literal:
        // The payload is a four-byte length and then the text. For the ident `a` the offset moves
        // by 4 + 1 = 5.
        offset += 4 + read_u32(input + offset);
        break;
      case wire::InputTag::Punct:
        // One byte for the character and one for the spacing.
        offset += 2;
        break;
      case wire::InputTag::Open:
        offset += 1;
        ++depth;
        break;
      case wire::InputTag::Close:
        // A Close has no payload, so the tag was all there was to step over.
        --depth;
        break;
    }
  }
  return hand_over(out.bytes(), 0);
}

// A non-zero status makes the bytes a message instead of output ops. The braces around the two
// iterators pick the vector's range constructor, since iterators cannot be elements of a byte
// list.
ds_result failing_core(const std::uint8_t*, std::size_t) {
  std::string_view message = "cannot expand";
  return hand_over({message.begin(), message.end()}, 1);
}

// The braces make a vector of one byte with the value 6, not of six zero bytes. Status 0 sends it
// to the decoder, which finds a close with no open group.
ds_result malformed_core(const std::uint8_t*, std::size_t) {
  return hand_over({6}, 0);
}

// The fake cores here build their results with hand_over, so release_fake has to be the matching
// release function. The other options keep their defaults, and a test may change them afterwards.
ExpandOptions with_core(ds_result (*core)(const std::uint8_t*, std::size_t)) {
  ExpandOptions options;
  options.core = {core, &release_fake};
  return options;
}

// Uses EXPECT because ASSERT needs a function that returns void. After a failure the test goes on
// with an empty source.
LexedSource lex_ok(std::string_view source) {
  auto lexed = lex(source);
  EXPECT_TRUE(lexed) << source;
  return lexed ? *std::move(lexed) : LexedSource{};
}

TEST(HostEncodeInput, WritesArgumentsThenItemPartsAndKeepsPositions) {
  LexedSource source = lex_ok("(a) b\n 'c");
  // The item comes in two parts, `b` and `'c`, which are encoded back to back. This is the shape
  // left when an attribute is cut from the middle of an item.
  const TokenRange item[] = {range(3, 4), range(4, 6)};
  auto input = encode_input(source, range(0, 3), item);
  ASSERT_TRUE(input) << input.error();
  // The item count is 3 because the lifetime takes two records, a joint `'` and the ident `c`.
  const std::vector<std::uint8_t> expected = {
      0x44, 0x53, 0x58, 0x31, 3, 0,   0, 0, 3, 0, 0, 0,  // magic, counts
      3,    0,                                           // open (
      0,    1,    0,    0,    0, 'a',                    // ident a
      4,                                                 // close
      0,    1,    0,    0,    0, 'b',                    // ident b
      1,    '\'', 1,                                     // ' joint
      0,    1,    0,    0,    0, 'c',                    // ident c
  };
  EXPECT_EQ(input->bytes, expected);
  EXPECT_EQ(print(input->tokens), "( a ) b 'c");
  EXPECT_EQ(input->args.size(), 3u);
  EXPECT_EQ(input->item.begin, TokenIndex{3});
  EXPECT_EQ(input->item.end, TokenIndex{6});
  ASSERT_EQ(input->positions.size(), 6u);
  EXPECT_EQ(input->positions[2], (SourceRange{{1, 3}, {1, 4}}));
  // Both tokens of a lifetime carry the range of the whole `'c`, so the ident starts at column 2,
  // where the quote is, and not at column 3.
  EXPECT_EQ(input->positions[5], (SourceRange{{2, 2}, {2, 4}}));
}

TEST(HostEncodeInput, RejectsRangesThatCutATree) {
  LexedSource source = lex_ok("(a) b");
  // Tokens are (=0 a=1 )=2 b=3. Arguments 0 to 2 lose the `)`, item 1 to 4 holds a `)` without its
  // `(`, and 3 to 9 runs past the end. An empty item list is accepted.
  const TokenRange whole[] = {range(0, 4)};
  const TokenRange cut[] = {range(1, 4)};
  EXPECT_FALSE(encode_input(source, range(0, 2), whole));
  EXPECT_FALSE(encode_input(source, range(0, 0), cut));
  EXPECT_FALSE(encode_input(source, range(3, 9), whole));
  EXPECT_TRUE(encode_input(source, range(0, 3), {}));
}

// The input `struct S { a: u8 }` taken whole as the item.
struct StructInput {
  EncodedInput input;
  SpanTable spans;
};

StructInput struct_input() {
  LexedSource source = lex_ok("struct S { a: u8 }");
  const TokenRange item[] = {source.tokens.all()};
  EncodedInput input = *encode_input(source, range(0, 0), item);
  SpanTable spans(input, {{9, 1}, {9, 5}});
  return {std::move(input), std::move(spans)};
}

TEST(HostSpanTable, DescribesEveryKindOfSpan) {
  StructInput s = struct_input();  // struct=0 S=1 {=2 a=3 :=4 u8=5 }=6
  struct Case {
    Span span;
    std::string_view expected;
  };
  // A group is named by its opening entry, so the closing entry 6 is invalid, as are a delimiter
  // of the plain token 1 and index 7, one past the end. The raw numbers follow 1 + 3 * index, plus
  // 1 for open and 2 for close: 1 + 18 = 19, 1 + 3 + 1 = 5, 1 + 21 = 22.
  const Case cases[] = {
      {Span::call_site(), "call-site"},
      {Span::of_token(TokenIndex{0}), "1:1"},
      {Span::of_token(TokenIndex{5}), "1:15"},
      {Span::of_token(TokenIndex{2}), "1:10-1:19"},
      {Span::of_token(TokenIndex{2}).open(), "1:10"},
      {Span::of_token(TokenIndex{2}).close(), "1:18"},
      {Span::of_token(TokenIndex{6}), "invalid span 19"},
      {Span::of_token(TokenIndex{1}).open(), "invalid span 5"},
      {Span::of_token(TokenIndex{7}), "invalid span 22"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.spans.describe(c.span), c.expected) << c.span.raw();
  EXPECT_EQ(s.spans.resolve(Span::call_site()), (SourceRange{{9, 1}, {9, 5}}));
}

TEST(HostDecodeOutput, ResolvesMadeAndCopiedTokens) {
  StructInput s = struct_input();
  RawOpWriter out;
  out.ident("pub", Span::of_token(TokenIndex{0}));
  out.copy(TokenIndex{0});
  out.ident("T");
  out.lifetime("a", Span::of_token(TokenIndex{1}));
  // One op yields five tokens, input entries 2 to 6, which land at output indexes 5 to 9.
  out.copy(TokenIndex{2});
  // A made group can borrow the span of a single delimiter, here the input's `}` at 1:18.
  out.open(Delimiter::None, Span::of_token(TokenIndex{2}).close());
  out.string("q\"'\n", Span::of_token(TokenIndex{3}));
  out.literal("1u8");
  out.close();
  auto resolved = decode_output(out.bytes(), s.input.tokens);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(print(*resolved), R"(pub struct T 'a { a : u8 } ⟦ "q\"'\n" 1u8 ⟧)");
  EXPECT_EQ(print_with_spans(*resolved, s.spans),
            R"(pub@1:1 struct@1:1 T@call-site '@1:8 a@1:8 {@1:10-1:19 a@1:12 :@1:13 u8@1:15 } )"
            R"(⟦@1:18 "q\"'\n"@1:12 1u8@call-site ⟧)");
  ASSERT_EQ(resolved->spans.size(), resolved->tokens.size());
  // A closing entry gets the span of its group's opener, because a span cannot name a closing
  // entry.
  EXPECT_EQ(resolved->spans[9], Span::of_token(TokenIndex{2}));  // The copied Close.
}

TEST(HostDecodeOutput, CopiesDeepGroupsWithoutRecursion) {
  constexpr std::uint32_t kDepth = 100000;
  LexedSource source = lex_ok(std::string(kDepth, '[') + std::string(kDepth, ']'));
  const TokenRange item[] = {source.tokens.all()};
  EncodedInput input = *encode_input(source, range(0, 0), item);
  RawOpWriter out;
  // A single op brings in all 200,000 entries. Handling one nesting level per call would need
  // 100,000 nested calls.
  out.copy(TokenIndex{0});
  auto resolved = decode_output(out.bytes(), input.tokens);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->tokens.size(), 2 * kDepth);
  // The innermost pair sits in the middle: the last `[` is entry 99,999 and the first `]` is entry
  // 100,000.
  EXPECT_EQ(resolved->tokens.partner(TokenIndex{kDepth - 1}), TokenIndex{kDepth});
  EXPECT_EQ(resolved->spans.back(), Span::of_token(TokenIndex{0}));
}

TEST(HostDecodeOutput, MalformedOutputIsAnError) {
  StructInput s = struct_input();
  auto bytes_of = [](auto write) {
    RawOpWriter out;
    write(out);
    return out.bytes();
  };
  // The one-letter ident takes ten bytes. Dropping the last one cuts the text, and the error still
  // names byte 0, where the op starts.
  auto truncated = bytes_of([](RawOpWriter& o) { o.ident("x"); });
  truncated.pop_back();
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view error;
  };
  constexpr auto kSources = static_cast<std::uint8_t>(wire::OutputOp::Sources);
  constexpr auto kSource = static_cast<std::uint8_t>(wire::OutputOp::Source);
  constexpr auto kPunct = static_cast<std::uint8_t>(wire::OutputOp::Punct);
  constexpr auto kOpen = static_cast<std::uint8_t>(wire::OutputOp::Open);
  // Hand-written bytes give values outside the enums, such as spacing 2 and delimiter 4. Positions
  // name the start of the failing op: the first sources op fills bytes 0 to 6, so the next is at
  // byte 7, and a copy after the ident `x` is at byte 10.
  const Case cases[] = {
      {{10}, "at byte 0: unknown op 10"},
      {{kSources, 1, 0, 0, 0, '"'}, "sources do not lex"},
      {{kSources, 1, 0, 0, 0, 'x'}, "sources hold a token outside parentheses"},
      {{kSources, 2, 0, 0, 0, '(', ')', kSources, 2, 0, 0, 0, '(', ')'},
       "at byte 7: a second sources op"},
      {{kSources, 2, 0, 0, 0, '(', ')', kSource, 1, 0, 0, 0}, "at byte 7: source 1 of none so far"},
      {{static_cast<std::uint8_t>(wire::OutputOp::CopyItem)},
       "copy of the item, but there is none"},
      {truncated, "at byte 0: truncated op"},
      {{static_cast<std::uint8_t>(wire::OutputOp::Ident), 0, 0}, "at byte 0: truncated op"},
      {bytes_of([](RawOpWriter& o) { o.ident("x"), o.copy(TokenIndex{7}); }),
       "at byte 10: copy of 7, which"},
      {bytes_of([](RawOpWriter& o) { o.copy(TokenIndex{6}); }),
       "at byte 0: copy of 6, which starts no"},
      {bytes_of([](RawOpWriter& o) { o.ident("x", Span::of_token(TokenIndex{7})); }),
       "span 22 names no input"},
      {bytes_of([](RawOpWriter& o) { o.ident("x", Span::of_token(TokenIndex{6})); }),
       "names a closing entry"},
      {bytes_of([](RawOpWriter& o) { o.ident("x", Span::of_token(TokenIndex{0}).close()); }),
       "span 3 is a delimiter span of a token that is no group"},
      {bytes_of([](RawOpWriter& o) { o.punct('a'); }), "punct character 97 is no punctuation"},
      {{kPunct, 0, 0, 0, 0, '+', 2}, "spacing 2"},
      {{kOpen, 0, 0, 0, 0, 4}, "delimiter 4"},
      {bytes_of([](RawOpWriter& o) { o.close(); }), "close without an open group"},
      {bytes_of([](RawOpWriter& o) { o.open(Delimiter::Brace), o.open(Delimiter::Brace); }),
       "2 group(s) left open"},
      {bytes_of([](RawOpWriter& o) { o.ident("\xff"); }), "text is not UTF-8"},
      {bytes_of([](RawOpWriter& o) { o.ident(""); }), "empty token text"},
  };
  for (const Case& c : cases) {
    auto resolved = decode_output(c.bytes, s.input.tokens);
    ASSERT_FALSE(resolved) << c.error;
    // Looks for a fragment, so cases without an "at byte" prefix do not pin down the position.
    EXPECT_NE(resolved.error().find(c.error), std::string::npos) << resolved.error();
  }
}

TEST(HostLiterals, StringValuesRoundTrip) {
  const std::string_view values[] = {"",          "plain",          "q\"'\\",
                                     "\n\r\t\0x", "é\u0301\u200b😀", "\x01\x7f"};
  for (std::string_view value : values) {
    std::string quoted = quote_string(value, SingleQuotes::Keep);
    EXPECT_EQ(string_literal_value(quoted), std::string(value)) << quoted;
    EXPECT_EQ(string_literal_value(raw_string_literal(value)), std::string(value));
  }
  EXPECT_EQ(quote_string("a'b\x01\u0301", SingleQuotes::Keep), R"("a'b\u{1}\u{301}")");
  EXPECT_EQ(quote_string("a'b", SingleQuotes::Escape), R"("a\'b")");
}

TEST(HostLiterals, UnescapesEveryEscapeForm) {
  struct Case {
    std::string_view literal;
    std::optional<std::string> value;
  };
  // The first value needs its length of 7 because it holds a zero byte, which would otherwise end
  // it. A backslash before a newline drops that newline and the blanks after it. No value comes
  // back for \x80, which is above 7F, for a code point above 10FFFF, or for a literal with a
  // suffix or a `b` prefix.
  const Case cases[] = {
      {R"("\n\r\t\\\0\'\"")", std::string("\n\r\t\\\0'\"", 7)},
      {R"("\x41\u{e9}\u{1_F600}")", "Aé😀"},
      {"\"a\\\n   \t b\"", "ab"},
      {R"(r"a\n")", "a\\n"},
      {R"(r##"a"#b"##)", "a\"#b"},
      {R"("\x80")", std::nullopt},
      {R"("\u{110000}")", std::nullopt},
      {R"("\u{}")", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("a"s)", std::nullopt},
      {R"(b"a")", std::nullopt},
      {R"(r#"a")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(string_literal_value(c.literal), c.value) << c.literal;
}

TEST(HostCompileErrors, FindsEveryFormWithItsSpans) {
  StructInput s = struct_input();
  RawOpWriter out;
  // The start span goes on the first `::` and the end span on the literal, the two places that
  // compile_errors reports. The tokens between them keep the call site.
  auto compile_error = [&](Span start, std::string_view literal, Span end) {
    out.path_sep(start);
    out.ident("core");
    out.path_sep();
    out.ident("compile_error");
    out.punct('!');
    out.open(Delimiter::Brace);
    out.literal(literal, end);
    out.close();
  };
  compile_error(Span::of_token(TokenIndex{1}), R"("bad \"S\"")", Span::of_token(TokenIndex{5}));
  // Puts the second error inside a group, so the search has to look below the top level.
  out.open(Delimiter::Brace, Span::of_token(TokenIndex{2}));
  compile_error(Span::call_site(), R"(r#"raw"#)", Span::of_token(TokenIndex{2}).close());
  out.close();
  // `\q` is no valid escape, so no message can be read. The error is still reported, with the
  // literal's own text after "invalid literal: ".
  compile_error(Span::call_site(), R"("\q")", Span::call_site());
  // Near misses: a `::` that is not joint, and two literals in the braces.
  out.punct(':');
  out.punct(':');
  out.ident("core");
  out.path_sep();
  out.ident("compile_error");
  out.punct('!');
  out.open(Delimiter::Brace);
  out.string("no");
  out.close();
  out.path_sep();
  out.ident("core");
  out.path_sep();
  out.ident("compile_error");
  out.punct('!');
  out.open(Delimiter::Brace);
  out.string("no");
  out.string("no");
  out.close();
  auto resolved = decode_output(out.bytes(), s.input.tokens);
  ASSERT_TRUE(resolved) << resolved.error();
  const std::vector<CompileError> expected = {
      {"bad \"S\"", "1:8", "1:15"},
      {"raw", "call-site", "1:18"},
      {R"(invalid literal: "\q")", "call-site", "call-site"},
  };
  EXPECT_EQ(compile_errors(*resolved, s.spans), expected);
}

TEST(HostExpand, CutsTheAttributeAndCallsTheCore) {
  constexpr std::string_view kSource =
      "/// d\n#[derive(X)] #[data_struct(a, b)] #[other]\nstruct S { x: u8 }";
  // The attribute sits between two others, so the item reaches the core in two parts. Its
  // arguments `a , b` are three tokens, hence "args=3".
  auto expansion = expand(kSource, with_core(&echo_core));
  ASSERT_TRUE(expansion) << expansion.error();
  const ResolvedTokens* output = expansion->output();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(print(*output),
            R"(:: core :: compile_error ! { "args=3" } # [ doc = " d" ] # [ derive ( X ) ] )"
            R"(# [ other ] struct S { x : u8 })");
  EXPECT_EQ(compile_errors(*output, expansion->spans),
            (std::vector<CompileError>{{"args=3", "call-site", "call-site"}}));
  EXPECT_EQ(print(expansion->input.tokens, expansion->input.args), "a , b");
  // The call site is the whole cut attribute, `#` to `]`: it starts at column 14 and is 20
  // characters long, so it ends at 34.
  EXPECT_EQ(expansion->spans.resolve(Span::call_site()), (SourceRange{{2, 14}, {2, 34}}));
  // The item's tokens keep their source positions: `struct` and its braces.
  std::string with_spans = print_with_spans(*output, expansion->spans);
  EXPECT_NE(with_spans.find("struct@3:1 S@3:8 {@3:10-3:19 x@3:12"), std::string::npos)
      << with_spans;
  // Tokens made from a doc comment share its range. `/// d` has five characters, which gives
  // 1:1-1:6.
  EXPECT_NE(with_spans.find("#@1:1 [@1:1-1:6 doc@1:1"), std::string::npos) << with_spans;
}

TEST(HostExpand, FindsOnlyTheFirstMatchingOuterAttribute) {
  struct Case {
    std::string_view source;
    std::string_view printed;  // Or the error.
  };
  // Bare and empty-parenthesis forms both give zero arguments, and a second match stays in the
  // item. The third source holds near misses: an inner attribute, a longer name, a path, a `= 1`
  // value and a token after the arguments.
  const Case cases[] = {
      {"#[data_struct] struct S;", R"(:: core :: compile_error ! { "args=0" } struct S ;)"},
      {"#[data_struct()] #[data_struct(x)] struct S;",
       R"(:: core :: compile_error ! { "args=0" } # [ data_struct ( x ) ] struct S ;)"},
      {"#![data_struct] #[data_struct_x] #[a::data_struct] #[data_struct = 1] "
       "#[data_struct(x) y] struct S;",
       "no #[data_struct] attribute in the source"},
      {"#[data_struct] (", "lex error at 1:16: unclosed delimiter `(`"},
  };
  for (const Case& c : cases) {
    auto expansion = expand(c.source, with_core(&echo_core));
    std::string printed = expansion ? print(*expansion->output()) : expansion.error();
    EXPECT_EQ(printed, c.printed) << c.source;
  }
}

TEST(HostExpand, ReportsFailedAndMalformedResults) {
  // A failure reported by the core is still a successful expansion: failure() holds the message
  // and output() is null. Output that cannot be decoded makes expand itself fail, as the second
  // half checks.
  auto failed = expand("#[data_struct] struct S;", with_core(&failing_core));
  ASSERT_TRUE(failed) << failed.error();
  ASSERT_NE(failed->failure(), nullptr);
  EXPECT_EQ(*failed->failure(), "cannot expand");
  EXPECT_EQ(failed->output(), nullptr);

  auto malformed = expand("#[data_struct] struct S;", with_core(&malformed_core));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(), "malformed output: at byte 0: close without an open group");
}

TEST(HostExpand, RawDocCommentOptionReachesTheItem) {
  ExpandOptions options = with_core(&echo_core);
  options.lex.doc_comments = DocCommentForm::RawString;
  auto expansion = expand("#[data_struct] /// \"q\"\nstruct S;", options);
  ASSERT_TRUE(expansion) << expansion.error();
  // The doc text contains a quote, so the raw string needs one `#` to keep that quote from ending
  // it.
  EXPECT_EQ(print(*expansion->output()),
            R"(:: core :: compile_error ! { "args=0" } # [ doc = r#" "q""# ] struct S ;)");
}

}  // namespace
}  // namespace ds::testhost
