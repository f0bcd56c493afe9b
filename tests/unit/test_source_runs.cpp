// Made tokens written as source text runs: whatever the stream writes must
// give back exactly the tokens, spacings and spans of the same tokens written
// as ops, and it must leave as ops what source text cannot say.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/op_writer.h"
#include "host/wire.h"
#include "source_runs_support.h"
#include "testhost/harness.h"
#include "testhost/ops.h"

namespace ds {
namespace {

using test::to_source_runs;
using testhost::decode_output;
using testhost::EncodedInput;
using testhost::lex;
using testhost::RawOpWriter;

struct Input {
  EncodedInput encoded;
  testhost::SpanTable spans;
};

// `struct S { a: u8 }` as the item: struct=0 S=1 {=2 a=3 :=4 u8=5 }=6.
Input item_input() {
  auto source = lex("struct S { a: u8 }");
  const TokenRange item[] = {source->tokens.all()};
  EncodedInput encoded = *testhost::encode_input(*source, {}, item);
  testhost::SpanTable spans(encoded, {{9, 1}, {9, 5}});
  return {std::move(encoded), std::move(spans)};
}

char letter(wire::OutputOp kind) {
  switch (kind) {
    case wire::OutputOp::Copy:
      return 'c';
    case wire::OutputOp::Ident:
      return 'i';
    case wire::OutputOp::Punct:
      return 'p';
    case wire::OutputOp::Literal:
      return 'l';
    case wire::OutputOp::String:
      return 's';
    case wire::OutputOp::Open:
      return '(';
    case wire::OutputOp::Close:
      return ')';
    case wire::OutputOp::Sources:
      return 'T';
    case wire::OutputOp::Source:
      return 'S';
    case wire::OutputOp::CopyItem:
      return 'I';
  }
  return '?';
}

// The kinds of op in `bytes`, in order, as one letter each: c copy, i ident,
// p punct, l literal, s string, ( open, ) close, T sources, S source,
// I copy item.
std::string op_kinds(const Vec<std::uint8_t>& bytes) {
  std::string kinds;
  testhost::OpReader reader(bytes);
  while (!reader.at_end()) {
    auto op = reader.next();
    if (!op) return kinds + "?";
    kinds += letter(op->kind);
  }
  return kinds;
}

// `write` is called with either writer: the test host's, which writes every
// token as an op, and the core's.
struct RunCase {
  RunCase(const char* case_name, auto write, const char* op_kinds)
      : name(case_name), as_ops(write), as_source(write), kinds(op_kinds) {}
  const char* name;
  std::function<void(RawOpWriter&)> as_ops;
  std::function<void(OpWriter&)> as_source;
  const char* kinds;  // The ops after the rewrite.
};

class SourceRuns : public testing::TestWithParam<RunCase> {};

TEST_P(SourceRuns, GiveTheSameTokensAndSpans) {
  const RunCase& c = GetParam();
  Input input = item_input();
  RawOpWriter out;
  c.as_ops(out);
  Vec<std::uint8_t> rewritten =
      to_source_runs(input.encoded.tokens, input.encoded.item, out.bytes());

  auto before = decode_output(out.bytes(), input.encoded.tokens, input.encoded.item);
  auto after = decode_output(rewritten, input.encoded.tokens, input.encoded.item);
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(testhost::print_with_spans(*after, input.spans),
            testhost::print_with_spans(*before, input.spans));
  ASSERT_EQ(after->tokens.size(), before->tokens.size());
  for (TokenIndex i{0}; i < before->tokens.end(); ++i) {
    if (before->tokens.is_punct(i)) {
      EXPECT_EQ(after->tokens.spacing(i), before->tokens.spacing(i)) << "token " << i.index();
    }
  }
  EXPECT_EQ(op_kinds(rewritten), c.kinds);

  // Written as source text from the start, as the generator writes, the
  // stream gives the same output.
  OpWriter direct;
  c.as_source(direct);
  EXPECT_EQ(std::move(direct).finish(input.encoded.tokens, input.encoded.item), rewritten);

  // Measured first, the output is made in a buffer of its size that never
  // grows: a difference is between `OpWriter::measuring` and the writer
  // (src/host/op_writer.cpp, op_writer_text.cpp).
  OpWriter measure = OpWriter::measuring();
  c.as_source(measure);
  OpWriter::Size size = std::move(measure).measured();
  OpWriter sized;
  sized.reserve(size.text, size.ops, size.runs);
  c.as_source(sized);
  Vec<std::uint8_t> finished = std::move(sized).finish(input.encoded.tokens, input.encoded.item);
  EXPECT_EQ(finished, rewritten);
  EXPECT_EQ(finished.capacity(), OutputBuffer::kSourcesOpSize + size.text + size.ops)
      << "the writer grew beyond what was measured";
  std::size_t text =
      finished.empty() || finished[0] != static_cast<std::uint8_t>(wire::OutputOp::Sources)
          ? 0
          : get_u32(finished.data() + 1);
  // The text measured is the most held at once: a run written again is
  // held until it is found to be kept already.
  EXPECT_LE(text, size.text);
}

void copy_item(auto& o) {
  o.copy(TokenIndex{0}), o.copy(TokenIndex{1}), o.copy(TokenIndex{2});
}

// Ops written elsewhere: appended to the test host's writer, replayed into
// the core's.
void write_ops(RawOpWriter& o, const RawOpWriter& part) {
  o.append(part.bytes());
}
void write_ops(OpWriter& o, const RawOpWriter& part) {
  EXPECT_TRUE(test::replay_ops(part.bytes(), o));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceRuns,
    testing::Values(
        RunCase{"made_tokens_and_groups",
                [](auto& o) {
                  o.punct('#'), o.open(Delimiter::Bracket), o.ident("doc"), o.punct('=');
                  o.string("a \"b\" \\ c\nd\te\r\x01\x7f"), o.close(), o.ident("r#type");
                  o.literal("1u8"), o.literal("'x'"), o.path({"a", "b"}), o.punct(';');
                },
                "TS"},
        RunCase{"lifetime", [](auto& o) { o.punct('<'), o.lifetime("static"), o.punct('>'); },
                "TS"},
        RunCase{"joint_chain",
                [](auto& o) {
                  o.punct('-', Spacing::Joint), o.punct('>'), o.punct('.', Spacing::Joint);
                  o.punct('.', Spacing::Joint), o.punct('='), o.ident("x");
                },
                "TS"},
        // Against a delimiter or an identifier a joint punctuation cannot be
        // written; neither can `//` or `/*`, which would start a comment.
        RunCase{"joint_before_identifier",
                [](auto& o) { o.ident("a"), o.punct(':', Spacing::Joint), o.ident("b"); }, "TSpS"},
        RunCase{
            "joint_before_group",
            [](auto& o) { o.punct('#', Spacing::Joint), o.open(Delimiter::Bracket), o.close(); },
            "TpS"},
        RunCase{"joint_at_the_end", [](auto& o) { o.punct('+', Spacing::Joint); }, "p"},
        RunCase{"comment_starts",
                [](auto& o) {
                  o.punct('/', Spacing::Joint), o.punct('/'), o.punct('/', Spacing::Joint);
                  o.punct('*'), o.punct('*', Spacing::Joint), o.punct('/');
                },
                "TpSpS"},
        RunCase{"lone_quote",
                [](auto& o) {
                  o.punct('\''), o.punct('\'', Spacing::Joint), o.ident("r#a");
                  o.punct('&', Spacing::Joint), o.lifetime("a");
                },
                "TppSpS"},
        RunCase{"negative_literal", [](auto& o) { o.literal("-1"), o.ident("x"); }, "TlS"},
        RunCase{"non_ascii_string", [](auto& o) { o.ident("x"), o.string("é"), o.ident("y"); },
                "TSsS"},
        RunCase{"shebang_start",
                [](auto& o) { o.punct('#', Spacing::Joint), o.punct('!'), o.ident("x"); }, "TS"},
        RunCase{"invisible_group",
                [](auto& o) { o.open(Delimiter::None), o.ident("x"), o.close(); }, "T(S)"},
        RunCase{"own_spans",
                [](auto& o) {
                  o.ident("x", Span::of_token(TokenIndex{1})),
                      o.punct(',', Spacing::Alone, Span::of_token(TokenIndex{4}));
                  o.open(Delimiter::Brace, Span::of_token(TokenIndex{2})), o.ident("y"), o.close();
                },
                "Tip(S)"},
        RunCase{"group_around_a_copy",
                [](auto& o) {
                  o.ident("impl"), o.open(Delimiter::Brace), o.ident("type"), o.copy(TokenIndex{1});
                  o.punct(';'), o.close(), o.ident("after");
                },
                "TS(ScS)S"},
        RunCase{"repeated_runs",
                [](auto& o) {
                  for (int i = 0; i < 3; ++i)
                    o.ident("pub"), o.ident("struct"), o.copy(TokenIndex{1});
                  o.ident("pub");
                },
                "TScScScS"},
        RunCase{"whole_item", [](auto& o) { o.ident("x"), copy_item(o), o.ident("y"); }, "TSIS"},
        RunCase{"part_of_the_item",
                [](auto& o) { o.copy(TokenIndex{0}), o.copy(TokenIndex{1}), o.ident("y"); },
                "TccS"},
        RunCase{"path_separators",
                [](auto& o) {
                  o.punct('<', Spacing::Joint), o.path_sep(), o.ident("a");
                  o.path_sep(Span::of_token(TokenIndex{1})), o.ident("b"), o.path_sep();
                },
                "TSppS"},
        RunCase{"appended_stream",
                [](auto& o) {
                  RawOpWriter part;
                  part.ident("type"), part.copy(TokenIndex{1}), part.punct('<'),
                      part.lifetime("static");
                  o.ident("x"), write_ops(o, part), write_ops(o, part);
                },
                "TScScS"},
        RunCase{"strings_kept_once_and_split",
                [](auto& o) {
                  for (int i = 0; i < 2; ++i) {
                    o.ident("doc"), o.string("a \"b\" c"), o.open(Delimiter::Brace);
                    o.string(""), o.copy(TokenIndex{1}), o.string("\x01\n"), o.close();
                  }
                  o.string("a \"b\" c"), o.copy(TokenIndex{1});
                },
                "TS(ScS)S(ScS)Sc"},
        RunCase{"item_in_a_group",
                [](auto& o) { o.open(Delimiter::Brace), copy_item(o), o.close(); }, "(I)"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(SourceRuns, LeaveMalformedOpsAsTheyAre) {
  Input input = item_input();
  // A close without an open group, then no op at all.
  const Vec<std::uint8_t> malformed = {static_cast<std::uint8_t>(wire::OutputOp::Close), 42};
  EXPECT_EQ(to_source_runs(input.encoded.tokens, input.encoded.item, malformed), malformed);
}

TEST(SourceRuns, DeepGroupsAreLinear) {
  Input input = item_input();
  constexpr int kDepth = 100000;
  RawOpWriter out;
  for (int i = 0; i < kDepth; ++i) out.open(Delimiter::Parenthesis);
  out.copy(TokenIndex{1});
  for (int i = 0; i < kDepth; ++i) out.close();
  Vec<std::uint8_t> rewritten =
      to_source_runs(input.encoded.tokens, input.encoded.item, out.bytes());
  // Every group holds the copy, so every group stays ops.
  EXPECT_EQ(op_kinds(rewritten), std::string(kDepth, '(') + "c" + std::string(kDepth, ')'));
}

}  // namespace
}  // namespace ds
