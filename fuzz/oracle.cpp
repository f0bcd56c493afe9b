#include "oracle.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/wire.h"
#include "testhost/literal.h"
#include "testhost/printer.h"
#include "tests/unit/roundtrip_support.h"

namespace ds::fuzz {
namespace {

constexpr std::string_view kMalformedBuffer = "data_struct: malformed token buffer from the bridge";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz oracle: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

struct CoreRun {
  std::uint32_t status;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const CoreRun&, const CoreRun&) = default;
};

CoreRun run_core(const std::uint8_t* data, std::size_t size) {
  ds_result result = ds_expand(data, size);
  CoreRun run{result.status, {}};
  if (result.data != nullptr) run.bytes.assign(result.data, result.data + result.size);
  ds_release(result.handle);
  return run;
}

// The last top-level item derive of `out`, if any.
std::optional<TokenRange> item_derive(const TokenBuffer& out) {
  std::optional<TokenRange> derive;
  for (TokenIndex i{0}; i + 1 < out.end(); i = out.tree_end(i)) {
    if (!out.is_punct(i, '#') || !out.is_open(i + 1, Delimiter::Bracket)) continue;
    TokenIndex end = out.partner(i + 1) + 1;
    if (testhost::print(out, {i, end}) == test::kItemDerive) derive = TokenRange{i, end};
  }
  return derive;
}

// The bridge only ever sends text the compiler gave it, which is UTF-8; the
// core passes other bytes on, and the output cannot decode then.
bool all_text_is_utf8(const TokenBuffer& input) {
  for (TokenIndex i{0}; i < input.end(); ++i) {
    if (!input.is_ident(i) && !input.is_literal(i)) continue;
    if (testhost::first_invalid_utf8(input.text(i)) != input.text(i).size()) return false;
  }
  return true;
}

// `tokens` without the delimiters of invisible groups.
std::vector<test::SpannedToken> visible(std::vector<test::SpannedToken> tokens) {
  std::erase_if(tokens, [](const test::SpannedToken& token) {
    return (token.kind == TokenKind::Open || token.kind == TokenKind::Close) &&
           (token.text == "\u27E6" || token.text == "\u27E7");
  });
  return tokens;
}

bool mentions_compile_error(const TokenBuffer& out) {
  for (TokenIndex i{0}; i < out.end(); ++i) {
    if (out.is_ident(i) && out.text(i) == "compile_error") return true;
  }
  return false;
}

enum class Verdict { Accepted, Refused, Unknown };

// The oracles on the output of one buffer that decodes, whose decoded tokens
// are `input` with the item at `item`. Accepted: the item comes back after
// the item derive; Unknown: the output cannot be decoded (text that is not
// UTF-8, which the bridge never sends). `repeat`: expand twice and compare.
Verdict check_output(const std::uint8_t* data, std::size_t size, const TokenBuffer& input,
                     TokenRange item, bool repeat = true) {
  CoreRun first = run_core(data, size);
  if (repeat && !(run_core(data, size) == first)) fail("two expansions of one input differ");
  if (first.status == static_cast<std::uint32_t>(Expansion::Status::Failed)) {
    if (first.bytes.empty()) fail("failed expansion without a message");
    return Verdict::Refused;
  }
  if (first.status != static_cast<std::uint32_t>(Expansion::Status::Tokens)) {
    fail("unknown status " + std::to_string(first.status));
  }
  if (!all_text_is_utf8(input)) return Verdict::Unknown;
  auto output = testhost::decode_output(first.bytes, input, item);
  if (!output) fail("malformed output: " + output.error());
  std::optional<TokenRange> derive = item_derive(output->tokens);
  if (!derive) {
    if (!mentions_compile_error(output->tokens)) {
      fail("output is neither an item nor an error: " + testhost::print(output->tokens));
    }
    return Verdict::Refused;
  }
  for (TokenIndex i = derive->begin; i < derive->end; ++i) {
    if (!output->spans[i.index()].is_call_site()) fail("item derive token with an input span");
  }
  std::vector<test::SpannedToken> expected = test::expected_item_tokens(input, item);
  std::vector<test::SpannedToken> got =
      test::output_tokens(*output, {derive->end, output->tokens.end()});
  std::string difference = test::compare_tokens(expected, got);
  // The printer drops the invisible groups around some parts of an item (a
  // brace body, a `where`, a `;`), which changes nothing for the compiler;
  // any other difference is a fault.
  if (!difference.empty() && !test::compare_tokens(visible(expected), visible(got)).empty()) {
    fail("item does not round-trip: " + difference + "\n  item:   " + testhost::print(input, item) +
         "\n  output: " + testhost::print(output->tokens));
  }
  return Verdict::Accepted;
}

// The derived inputs of the relations are expanded once each.
Verdict check_derived(const testhost::EncodedInput& input) {
  return check_output(input.bytes.data(), input.bytes.size(), input.tokens, input.item, false);
}

// Appends the tokens `range` of `from` to `to` and gives where they now
// stand. The range may end inside a group, or start inside one that an
// earlier append opened.
TokenRange append(testhost::LexedSource& to, const TokenBuffer& from,
                  const std::vector<testhost::SourceRange>& positions, TokenRange range) {
  TokenRange appended{to.tokens.end(), to.tokens.end() + range.size()};
  for (TokenIndex i = range.begin; i < range.end; ++i) {
    testhost::push_token(to.tokens, from, i);
    to.positions.push_back(i.index() < positions.size() ? positions[i.index()]
                                                        : testhost::SourceRange{});
  }
  return appended;
}

testhost::LexedSource source_of(const testhost::EncodedInput& input) {
  testhost::LexedSource source;
  append(source, input.tokens, input.positions, input.tokens.all());
  return source;
}

testhost::EncodedInput encode(const testhost::LexedSource& source, TokenRange args,
                              std::span<const TokenRange> item_parts) {
  auto encoded = testhost::encode_input(source, args, item_parts);
  if (!encoded) fail("a derived input does not encode: " + encoded.error());
  return *std::move(encoded);
}

// The bridge sends the item's braced body, its last tree, as an empty group:
// the core only copies it back. An item accepted with its body must be
// accepted without it, with the same output ops.
void check_body_emptied(const testhost::EncodedInput& input) {
  const TokenBuffer& tokens = input.tokens;
  TokenIndex last = input.item.begin;
  for (TokenIndex i = input.item.begin; i < input.item.end; i = tokens.tree_end(i)) last = i;
  if (input.item.empty() || !tokens.is_open(last, Delimiter::Brace) ||
      tokens.contents(last).empty()) {
    return;
  }
  testhost::LexedSource source;
  append(source, tokens, input.positions, {TokenIndex{0}, last + 1});
  append(source, tokens, input.positions, {tokens.partner(last), input.item.end});
  TokenRange item{input.item.begin, source.tokens.end()};
  testhost::EncodedInput emptied = encode(source, input.args, {&item, 1});
  // The same ops copy the same trees, the body being one of them, so the same
  // bytes are also the same verdict.
  if (run_core(emptied.bytes.data(), emptied.bytes.size()) ==
      run_core(input.bytes.data(), input.bytes.size())) {
    return;
  }
  fail((check_derived(emptied) == Verdict::Accepted
            ? "emptying the body changes the output: "
            : "an item accepted with its body is refused with the body emptied: ") +
       testhost::print(tokens, input.item));
}

// The arguments never decide whether the item is accepted: with its own
// arguments it is accepted exactly when it is accepted without arguments and
// the arguments are accepted with a plain item.
void check_arguments_independent(const testhost::EncodedInput& input, Verdict verdict) {
  testhost::LexedSource source = source_of(input);
  TokenRange none{source.tokens.end(), source.tokens.end()};
  Verdict item_alone = check_derived(encode(source, none, {&input.item, 1}));
  auto plain = testhost::lex("struct S;");
  if (!plain) fail("the plain item does not lex");
  TokenRange plain_item = append(source, plain->tokens, plain->positions, plain->tokens.all());
  Verdict args_alone = check_derived(encode(source, input.args, {&plain_item, 1}));
  if (item_alone == Verdict::Unknown || args_alone == Verdict::Unknown) return;
  bool expected = item_alone == Verdict::Accepted && args_alone == Verdict::Accepted;
  if ((verdict == Verdict::Accepted) != expected) {
    fail(std::string("the arguments decide whether the item is accepted: ") +
         (verdict == Verdict::Accepted ? "accepted" : "refused") + " with them, " +
         (item_alone == Verdict::Accepted ? "accepted" : "refused") + " without, and they are " +
         (args_alone == Verdict::Accepted ? "accepted" : "refused") + " with `struct S;`" +
         "\n  arguments: " + testhost::print(input.tokens, input.args) +
         "\n  item:      " + testhost::print(input.tokens, input.item));
  }
}

void check_relations(const testhost::EncodedInput& input, Verdict verdict) {
  if (verdict == Verdict::Unknown) return;
  if (verdict == Verdict::Accepted) check_body_emptied(input);
  check_arguments_independent(input, verdict);
}

}  // namespace

void check_expansion(const testhost::EncodedInput& input) {
  check_relations(input,
                  check_output(input.bytes.data(), input.bytes.size(), input.tokens, input.item));
}

void check_raw_buffer(const std::uint8_t* data, std::size_t size) {
  auto decoded = wire::decode_input(data, size);
  if (decoded) {
    Verdict verdict = check_output(data, size, decoded->tokens, decoded->item);
    testhost::EncodedInput input;
    input.bytes.assign(data, data + size);
    input.tokens = std::move(decoded->tokens);
    input.args = decoded->args;
    input.item = decoded->item;
    check_relations(input, verdict);
    return;
  }
  CoreRun run = run_core(data, size);
  std::string_view message(reinterpret_cast<const char*>(run.bytes.data()), run.bytes.size());
  if (run.status != static_cast<std::uint32_t>(Expansion::Status::Failed) ||
      message != kMalformedBuffer) {
    fail("a malformed buffer was not refused");
  }
}

}  // namespace ds::fuzz
