// Made tokens written as source text runs: whatever the stream writes must
// give back exactly the tokens, spacings and spans of the same tokens written
// as ops, and it must leave as ops what source text cannot say.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/op_writer.h"
#include "host/source_runs.h"
#include "host/wire.h"
#include "testhost/harness.h"

namespace ds {
namespace {

using testhost::decode_output;
using testhost::EncodedInput;
using testhost::lex;

struct Input {
  EncodedInput encoded;
  testhost::SpanTable spans;
};

// `struct S { a: u8 }` as the item: struct=0 S=1 {=2 a=3 :=4 u8=5 }=6.
Input item_input() {
  auto source = lex("struct S { a: u8 }");
  const TokenRange item[] = {source->tokens.all()};
  EncodedInput encoded = *testhost::encode_input(*source, {0, 0}, item);
  testhost::SpanTable spans(encoded, {{9, 1}, {9, 5}});
  return {std::move(encoded), std::move(spans)};
}

// The kinds of op in `bytes`, in order, as one letter each: c copy, i ident,
// p punct, l literal, s string, ( open, ) close, T sources, S source,
// I copy item.
std::string op_kinds(const Vec<std::uint8_t>& bytes) {
  std::string kinds;
  for (std::size_t at = 0; at < bytes.size();) {
    auto text_length = [&](std::size_t offset) {
      std::uint32_t n = 0;
      for (int k = 3; k >= 0; --k) n = (n << 8) | bytes[at + offset + k];
      return n;
    };
    switch (static_cast<wire::OutputOp>(bytes[at])) {
      case wire::OutputOp::Copy:
        kinds += 'c', at += 5;
        break;
      case wire::OutputOp::Ident:
        kinds += 'i', at += 9 + text_length(5);
        break;
      case wire::OutputOp::Literal:
        kinds += 'l', at += 9 + text_length(5);
        break;
      case wire::OutputOp::String:
        kinds += 's', at += 9 + text_length(5);
        break;
      case wire::OutputOp::Punct:
        kinds += 'p', at += 7;
        break;
      case wire::OutputOp::Open:
        kinds += '(', at += 6;
        break;
      case wire::OutputOp::Close:
        kinds += ')', at += 1;
        break;
      case wire::OutputOp::Sources:
        kinds += 'T', at += 5 + text_length(1);
        break;
      case wire::OutputOp::Source:
        kinds += 'S', at += 5;
        break;
      case wire::OutputOp::CopyItem:
        kinds += 'I', at += 1;
        break;
      default:
        return kinds + "?";
    }
  }
  return kinds;
}

struct RunCase {
  const char* name;
  std::function<void(OpWriter&)> write;
  const char* kinds;  // The ops after the rewrite.
};

class SourceRuns : public testing::TestWithParam<RunCase> {};

TEST_P(SourceRuns, GiveTheSameTokensAndSpans) {
  const RunCase& c = GetParam();
  Input input = item_input();
  OpWriter out;
  c.write(out);
  Vec<std::uint8_t> rewritten =
      to_source_runs(input.encoded.tokens, input.encoded.item, out.bytes());

  auto before = decode_output(out.bytes(), input.encoded.tokens, input.encoded.item);
  auto after = decode_output(rewritten, input.encoded.tokens, input.encoded.item);
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(testhost::print_with_spans(*after, input.spans),
            testhost::print_with_spans(*before, input.spans));
  ASSERT_EQ(after->tokens.size(), before->tokens.size());
  for (TokenIndex i = 0; i < before->tokens.size(); ++i) {
    if (before->tokens.is_punct(i)) {
      EXPECT_EQ(after->tokens.spacing(i), before->tokens.spacing(i)) << "token " << i;
    }
  }
  EXPECT_EQ(op_kinds(rewritten), c.kinds);

  // Written as source text from the start, as the generator writes, the
  // stream gives the same output.
  OpWriter direct(OpWriter::Made::AsSource);
  c.write(direct);
  EXPECT_EQ(std::move(direct).finish(input.encoded.tokens, input.encoded.item), rewritten);
}

void copy_item(OpWriter& o) {
  o.copy(0), o.copy(1), o.copy(2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceRuns,
    testing::Values(
        RunCase{"made_tokens_and_groups",
                [](OpWriter& o) {
                  o.punct('#'), o.open(Delimiter::Bracket), o.ident("doc"), o.punct('=');
                  o.string("a \"b\" \\ c\nd\te\r\x01\x7f"), o.close(), o.ident("r#type");
                  o.literal("1u8"), o.literal("'x'"), o.path({"a", "b"}), o.punct(';');
                },
                "TS"},
        RunCase{"lifetime", [](OpWriter& o) { o.punct('<'), o.lifetime("static"), o.punct('>'); },
                "TS"},
        RunCase{"joint_chain",
                [](OpWriter& o) {
                  o.punct('-', Spacing::Joint), o.punct('>'), o.punct('.', Spacing::Joint);
                  o.punct('.', Spacing::Joint), o.punct('='), o.ident("x");
                },
                "TS"},
        // Against a delimiter or an identifier a joint punctuation cannot be
        // written; neither can `//` or `/*`, which would start a comment.
        RunCase{"joint_before_identifier",
                [](OpWriter& o) { o.ident("a"), o.punct(':', Spacing::Joint), o.ident("b"); },
                "TSpS"},
        RunCase{"joint_before_group",
                [](OpWriter& o) {
                  o.punct('#', Spacing::Joint), o.open(Delimiter::Bracket), o.close();
                },
                "TpS"},
        RunCase{"joint_at_the_end", [](OpWriter& o) { o.punct('+', Spacing::Joint); }, "p"},
        RunCase{"comment_starts",
                [](OpWriter& o) {
                  o.punct('/', Spacing::Joint), o.punct('/'), o.punct('/', Spacing::Joint);
                  o.punct('*'), o.punct('*', Spacing::Joint), o.punct('/');
                },
                "TpSpS"},
        RunCase{"lone_quote",
                [](OpWriter& o) {
                  o.punct('\''), o.punct('\'', Spacing::Joint), o.ident("r#a");
                  o.punct('&', Spacing::Joint), o.lifetime("a");
                },
                "TppSpS"},
        RunCase{"negative_literal", [](OpWriter& o) { o.literal("-1"), o.ident("x"); }, "TlS"},
        RunCase{"non_ascii_string", [](OpWriter& o) { o.ident("x"), o.string("é"), o.ident("y"); },
                "TSsS"},
        RunCase{"shebang_start",
                [](OpWriter& o) { o.punct('#', Spacing::Joint), o.punct('!'), o.ident("x"); },
                "TS"},
        RunCase{"invisible_group",
                [](OpWriter& o) { o.open(Delimiter::None), o.ident("x"), o.close(); }, "T(S)"},
        RunCase{"own_spans",
                [](OpWriter& o) {
                  o.ident("x", Span::of_token(1)), o.punct(',', Spacing::Alone, Span::of_token(4));
                  o.open(Delimiter::Brace, Span::of_token(2)), o.ident("y"), o.close();
                },
                "Tip(S)"},
        RunCase{"group_around_a_copy",
                [](OpWriter& o) {
                  o.ident("impl"), o.open(Delimiter::Brace), o.ident("type"), o.copy(1);
                  o.punct(';'), o.close(), o.ident("after");
                },
                "TS(ScS)S"},
        RunCase{"repeated_runs",
                [](OpWriter& o) {
                  for (int i = 0; i < 3; ++i) o.ident("pub"), o.ident("struct"), o.copy(1);
                  o.ident("pub");
                },
                "TScScScS"},
        RunCase{"whole_item", [](OpWriter& o) { o.ident("x"), copy_item(o), o.ident("y"); },
                "TSIS"},
        RunCase{"part_of_the_item", [](OpWriter& o) { o.copy(0), o.copy(1), o.ident("y"); },
                "TccS"},
        RunCase{"path_separators",
                [](OpWriter& o) {
                  o.punct('<', Spacing::Joint), o.path_sep(), o.ident("a");
                  o.path_sep(Span::of_token(1)), o.ident("b"), o.path_sep();
                },
                "TSppS"},
        RunCase{"appended_stream",
                [](OpWriter& o) {
                  OpWriter part;
                  part.ident("type"), part.copy(1), part.punct('<'), part.lifetime("static");
                  o.ident("x"), o.append(part), o.append(part);
                },
                "TScScS"},
        RunCase{"item_in_a_group",
                [](OpWriter& o) { o.open(Delimiter::Brace), copy_item(o), o.close(); }, "(I)"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(SourceRuns, LeaveMalformedOpsAsTheyAre) {
  Input input = item_input();
  const Vec<std::uint8_t> malformed = {6, 42};
  EXPECT_EQ(to_source_runs(input.encoded.tokens, input.encoded.item, malformed), malformed);
}

TEST(SourceRuns, DeepGroupsAreLinear) {
  Input input = item_input();
  constexpr int kDepth = 100000;
  OpWriter out;
  for (int i = 0; i < kDepth; ++i) out.open(Delimiter::Parenthesis);
  out.copy(1);
  for (int i = 0; i < kDepth; ++i) out.close();
  Vec<std::uint8_t> rewritten =
      to_source_runs(input.encoded.tokens, input.encoded.item, out.bytes());
  // Every group holds the copy, so every group stays ops.
  EXPECT_EQ(op_kinds(rewritten), std::string(kDepth, '(') + "c" + std::string(kDepth, ')'));
}

}  // namespace
}  // namespace ds
