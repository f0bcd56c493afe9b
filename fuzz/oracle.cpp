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

constexpr std::string_view kItemDerive =
    "# [ derive ( nolt_provider :: prelude :: harl :: Harlable , nolt_provider :: prelude :: "
    "mivvel :: Mivvel ) ]";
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
  for (TokenIndex i = 0; i + 1 < out.size(); i = out.tree_end(i)) {
    if (!out.is_punct(i, '#') || !out.is_open(i + 1, Delimiter::Bracket)) continue;
    TokenIndex end = out.partner(i + 1) + 1;
    if (testhost::print(out, {i, end}) == kItemDerive) derive = TokenRange{i, end};
  }
  return derive;
}

// The bridge only ever sends text the compiler gave it, which is UTF-8; the
// core passes other bytes on, and the output cannot decode then.
bool all_text_is_utf8(const TokenBuffer& input) {
  for (TokenIndex i = 0; i < input.size(); ++i) {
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
  for (TokenIndex i = 0; i < out.size(); ++i) {
    if (out.is_ident(i) && out.text(i) == "compile_error") return true;
  }
  return false;
}

// The oracles on the output of one accepted buffer, whose decoded tokens are
// `input` with the item at `item`.
void check_output(const std::uint8_t* data, std::size_t size, const TokenBuffer& input,
                  TokenRange item) {
  CoreRun first = run_core(data, size);
  if (!(run_core(data, size) == first)) fail("two expansions of one input differ");
  if (first.status == static_cast<std::uint32_t>(Expansion::Status::Failed)) {
    if (first.bytes.empty()) fail("failed expansion without a message");
    return;
  }
  if (first.status != static_cast<std::uint32_t>(Expansion::Status::Tokens)) {
    fail("unknown status " + std::to_string(first.status));
  }
  if (!all_text_is_utf8(input)) return;
  auto output = testhost::decode_output(first.bytes, input, item);
  if (!output) fail("malformed output: " + output.error());
  std::optional<TokenRange> derive = item_derive(output->tokens);
  if (!derive) {
    if (!mentions_compile_error(output->tokens)) {
      fail("output is neither an item nor an error: " + testhost::print(output->tokens));
    }
    return;
  }
  for (TokenIndex i = derive->begin; i < derive->end; ++i) {
    if (!output->spans[i].is_call_site()) fail("item derive token with an input span");
  }
  std::vector<test::SpannedToken> expected = test::expected_item_tokens(input, item);
  std::vector<test::SpannedToken> got =
      test::output_tokens(*output, {derive->end, output->tokens.size()});
  std::string difference = test::compare_tokens(expected, got);
  // The printer drops the invisible groups around some parts of an item (a
  // brace body, a `where`, a `;`), which changes nothing for the compiler;
  // any other difference is a fault.
  if (!difference.empty() && test::compare_tokens(visible(expected), visible(got)).empty()) return;
  if (!difference.empty()) {
    fail("item does not round-trip: " + difference + "\n  item:   " + testhost::print(input, item) +
         "\n  output: " + testhost::print(output->tokens));
  }
}

}  // namespace

void check_expansion(const testhost::EncodedInput& input) {
  check_output(input.bytes.data(), input.bytes.size(), input.tokens, input.item);
}

void check_raw_buffer(const std::uint8_t* data, std::size_t size) {
  std::optional<wire::Input> decoded = wire::decode_input(data, size);
  if (decoded) {
    check_output(data, size, decoded->tokens, decoded->item);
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
