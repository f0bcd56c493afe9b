// Drives the core from Rust source text: builds its input buffer from lexed
// tokens, calls `ds_expand`, and resolves the output ops into tokens with
// spans that can be shown as source positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/tokens.h"
#include "lib.h"
#include "testhost/expected.h"
#include "testhost/lexer.h"

namespace ds::testhost {

// Appends token `i` of `from`, a delimiter entry too, to the end of `to`.
void push_token(TokenBuffer& to, const TokenBuffer& from, TokenIndex i);

// An input buffer for the core, with what the core will make of it.
struct EncodedInput {
  std::vector<std::uint8_t> bytes;
  // The argument tokens followed by the item tokens: input token `i` here is
  // record `i` of `bytes`.
  TokenBuffer tokens;
  TokenRange args;
  TokenRange item;
  // Per input token, the source range it was lexed from.
  std::vector<SourceRange> positions;
};

// Encodes `args` and the concatenation of `item_parts`, all ranges of
// `source.tokens`. Each range must hold whole token trees.
Expected<EncodedInput, std::string> encode_input(const LexedSource& source, TokenRange args,
                                                 std::span<const TokenRange> item_parts);

// An attribute `#[PATH]` or `#[PATH(…)]` to cut out of an item.
struct AttributeCut {
  TokenIndex hash;   // The `#`.
  TokenIndex close;  // The `]`.
  TokenRange args;   // Inside the parentheses; empty without them.
};

// The attribute whose `#` is at `hash`, when `names` accepts the tokens of
// its PATH (an attribute path as the core's parser reads one).
std::optional<AttributeCut> attribute_at(const TokenBuffer& tokens, TokenIndex hash,
                                         const std::function<bool(TokenRange)>& names);

// Resolves span handles against the input they refer to.
class SpanTable {
 public:
  SpanTable(const EncodedInput& input, SourceRange call_site);

  // The source range of a span: the call-site range, a token, a delimiter,
  // or for a group's joined span the open delimiter's start to the close
  // delimiter's end. Nothing for a handle that names no such span.
  std::optional<SourceRange> resolve(Span span) const;

  // "call-site", "L:C" (the start of a token or delimiter), "L:C-L:C" (a
  // group's joined span), or "invalid span N".
  std::string describe(Span span) const;

 private:
  struct Entry {
    TokenKind kind;
    SourceRange range;        // The token, or the opening delimiter of a group.
    SourceRange close_range;  // The closing delimiter of a group.
  };
  std::vector<Entry> entries_;
  SourceRange call_site_;
};

// An output token stream with the span of every token. An Open and its
// Close carry the group's span.
struct ResolvedTokens {
  TokenBuffer tokens;
  std::vector<Span> spans;
};

// Turns output ops into tokens, expanding `copy` ops to the copied input
// trees with their input spans (`copy item` to the trees of `item`), and
// lexing `source` text into tokens with the call-site span. Checks everything
// a bridge would: ops, bounds, UTF-8, balance, punct characters, and that each
// span handle names a span of `input`.
Expected<ResolvedTokens, std::string> decode_output(std::span<const std::uint8_t> ops,
                                                    const TokenBuffer& input, TokenRange item = {});

// The C entry points to call; tests substitute a fake core here.
struct CoreEntry {
  ds_result (*expand)(const std::uint8_t* input, std::size_t size) = &ds_expand;
  void (*release)(void* handle) = &ds_release;
};

struct ExpandOptions {
  LexOptions lex;
  CoreEntry core;
};

// The output tokens, or the message of a failed expansion.
using CoreAnswer = std::variant<ResolvedTokens, std::string>;

// One expansion of `input` through the core's C entry. Errors: an unknown
// result status, a malformed result.
Expected<CoreAnswer, std::string> call_core(const EncodedInput& input, const CoreEntry& core = {});

struct HostExpansion {
  EncodedInput input;
  SpanTable spans;
  CoreAnswer result;

  const ResolvedTokens* output() const { return std::get_if<ResolvedTokens>(&result); }
  const std::string* failure() const { return std::get_if<std::string>(&result); }
};

// Lexes `source`, cuts out its first `#[data_struct]` or `#[data_struct(…)]`
// attribute (the tokens inside the parentheses are the arguments, every other
// token of the source the item), and expands. The call-site span is the
// attribute's. Errors: a lex error, no such attribute, a malformed result.
Expected<HostExpansion, std::string> expand(std::string_view source,
                                            const ExpandOptions& options = {});

std::string print(const ResolvedTokens& output);

// Every token as `text@span` (a Close without span: it shares its Open's),
// separated by spaces: `struct@1:16 S@1:23 {@1:25-1:27 }`.
std::string print_with_spans(const ResolvedTokens& output, const SpanTable& spans);

// One `::core::compile_error!{"message"}` of an output.
struct CompileError {
  std::string message;  // The literal's value; "invalid literal: …" if it has none.
  std::string start;    // `describe` of the leading `:`'s span.
  std::string end;      // `describe` of the string literal's span.
  friend bool operator==(const CompileError&, const CompileError&) = default;
};

// Where a compile-error form stands in a token stream.
struct CompileErrorForm {
  TokenIndex start;    // The leading `:`.
  TokenIndex literal;  // The message's string literal.
  std::string message;
};
std::vector<CompileErrorForm> compile_error_forms(const TokenBuffer& tokens);

// The compile-error forms anywhere in `output`, in order.
std::vector<CompileError> compile_errors(const ResolvedTokens& output, const SpanTable& spans);

}  // namespace ds::testhost
