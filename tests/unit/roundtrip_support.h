// The round trip of an item through the item parser and printer: what the
// printed tokens must be (the input's own tokens with their own spans, apart
// from the printer's normalisations), worked out from the input tokens alone,
// and the comparison with what the printer gave.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generate.h"
#include "host/tokens.h"
#include "syntax/item.h"
#include "syntax/parser.h"
#include "testhost/harness.h"
#include "testhost/lexer.h"
#include "testhost/printer.h"

namespace ds::test {

// One token of a stream as the compiler would see it, with its span.
struct SpannedToken {
  TokenKind kind;
  std::string text;  // `token_text`: identifier, literal, punct or delimiter.
  Spacing spacing = Spacing::Alone;
  Span span;
  friend bool operator==(const SpannedToken&, const SpannedToken&) = default;
};

inline SpannedToken input_token(const TokenBuffer& tokens, TokenIndex i) {
  SpannedToken token{tokens.kind(i), testhost::token_text(tokens, i), Spacing::Alone,
                     tokens.span(i)};
  if (tokens.is_punct(i)) token.spacing = tokens.spacing(i);
  return token;
}

inline std::string describe(const SpannedToken& token) {
  std::string text = token.text;
  if (token.kind == TokenKind::Punct && token.spacing == Spacing::Joint) text += "(joint)";
  if (token.span.is_call_site()) return text + "@call-site";
  return text + "@" + std::to_string(token.span.token().index()) + "." +
         std::to_string(token.span.part());
}

namespace roundtrip_detail {

// The next token at or after `i` that is not an invisible delimiter.
inline TokenIndex skip_invisible(const TokenBuffer& t, TokenIndex i, TokenIndex end) {
  while (i < end &&
         (t.is_open(i, Delimiter::None) || (t.is_close(i) && t.delimiter(i) == Delimiter::None))) {
    ++i;
  }
  return i;
}

// Steps over one token at the item's level: a visible group whole, an
// invisible delimiter or a leaf by itself (invisible groups are looked into).
inline TokenIndex step(const TokenBuffer& t, TokenIndex i) {
  if (t.is_open(i) && t.delimiter(i) != Delimiter::None) return t.partner(i) + 1;
  return i + 1;
}

inline bool is_arrow_head(const TokenBuffer& t, TokenIndex i, TokenIndex begin) {
  return i > begin && t.is_punct(i - 1, '-') && t.spacing(i - 1) == Spacing::Joint;
}

struct ParamSlice {
  TokenRange tokens;  // The parameter, attributes and invisible delimiters included.
  std::optional<TokenIndex> comma;
  bool lifetime = false;
};

// Whether the parameter in `range` is a lifetime parameter: `'` after its
// attributes.
inline bool is_lifetime_param(const TokenBuffer& t, TokenRange range) {
  TokenIndex i = skip_invisible(t, range.begin, range.end);
  while (i < range.end && t.is_punct(i, '#')) {
    i = skip_invisible(t, step(t, skip_invisible(t, i + 1, range.end)), range.end);
  }
  return i < range.end && t.is_punct(i, '\'');
}

// Whether the tree at `i` holds no token but invisible delimiters.
inline bool holds_no_token(const TokenBuffer& t, TokenIndex i) {
  if (!t.is_open(i, Delimiter::None)) return false;
  for (TokenIndex j = i + 1; j < t.partner(i); ++j) {
    if (!t.is_open(j, Delimiter::None) && !t.is_close(j)) return false;
  }
  return true;
}

// The item of the item stream `item` as the parser reads it: the trees
// behind it that hold no token, which the whole-stream rules pass over,
// are not part of it.
inline TokenRange item_as_read(const TokenBuffer& t, TokenRange item) {
  TokenIndex end = item.begin;
  for (TokenIndex i = item.begin; i < item.end; i = t.tree_end(i)) {
    if (!holds_no_token(t, i)) end = t.tree_end(i);
  }
  return {item.begin, end};
}

}  // namespace roundtrip_detail

// What printing the item of the item stream `stream` of `t` back must give
// (trees behind the item that hold no token are dropped): its tokens with
// their own spans; lifetime parameters moved first (with a call-site `,`
// where none stands behind the last of them), an empty `<>` and a `where`
// without predicates left out. An item with an invisible group (a macro
// fragment) at its top level whose lifetimes stand first comes back
// unchanged.
inline std::vector<SpannedToken> expected_item_tokens(const TokenBuffer& t, TokenRange stream) {
  using namespace roundtrip_detail;
  TokenRange item = item_as_read(t, stream);
  std::vector<SpannedToken> out;
  bool reordered = false;
  bool top_level_fragment = false;
  for (TokenIndex i = item.begin; i < item.end; i = t.tree_end(i)) {
    top_level_fragment = top_level_fragment || t.is_open(i, Delimiter::None);
  }
  auto copy = [&](TokenRange range) {
    for (TokenIndex i = range.begin; i < range.end; ++i) out.push_back(input_token(t, i));
  };
  TokenIndex i = item.begin;
  // Up to the name: attributes, visibility, the keyword.
  std::optional<TokenIndex> keyword;
  for (; i < item.end && !keyword; i = step(t, i)) {
    if (t.is_ident(i) && (t.text(i) == "struct" || t.text(i) == "enum" || t.text(i) == "union")) {
      keyword = i;
    }
  }
  TokenIndex name = skip_invisible(t, i, item.end);
  TokenIndex after_name = name + 1;
  copy({item.begin, after_name});
  i = after_name;
  TokenIndex lt = skip_invisible(t, i, item.end);
  if (lt < item.end && t.is_punct(lt, '<')) {
    copy({i, lt});
    std::vector<ParamSlice> params;
    TokenIndex start = lt + 1;
    int depth = 1;
    TokenIndex k = start;
    for (; k < item.end; k = step(t, k)) {
      if (t.is_punct(k, '<')) ++depth;
      if (t.is_punct(k, '>') && !is_arrow_head(t, k, lt)) {
        if (--depth == 0) break;
      }
      if (depth == 1 && t.is_punct(k, ',')) {
        params.push_back({{start, k}, k, false});
        start = k + 1;
      }
    }
    TokenIndex gt = k;
    if (skip_invisible(t, start, gt) < gt) params.push_back({{start, gt}, std::nullopt, false});
    bool other_seen = false;
    for (ParamSlice& param : params) {
      param.lifetime = is_lifetime_param(t, param.tokens);
      reordered = reordered || (param.lifetime && other_seen);
      other_seen = other_seen || !param.lifetime;
    }
    if (!params.empty()) {
      out.push_back(input_token(t, lt));
      bool comma_pending = false;
      for (const ParamSlice& param : params) {
        if (!param.lifetime) continue;
        copy(param.tokens);
        if (param.comma) out.push_back(input_token(t, *param.comma));
        comma_pending = !param.comma;
      }
      for (const ParamSlice& param : params) {
        if (param.lifetime) continue;
        if (comma_pending) {
          out.push_back({TokenKind::Punct, ",", Spacing::Alone, Span::call_site()});
          comma_pending = false;
        }
        copy(param.tokens);
        if (param.comma) out.push_back(input_token(t, *param.comma));
      }
      out.push_back(input_token(t, gt));
    }
    i = gt + 1;
  }
  // The rest, without a `where` that has no predicate behind it.
  for (; i < item.end; i = step(t, i)) {
    if (t.is_ident(i) && t.text(i) == "where") {
      TokenIndex next = skip_invisible(t, i + 1, item.end);
      if (next >= item.end || t.is_punct(next, ';') || t.is_open(next, Delimiter::Brace)) {
        continue;
      }
    }
    copy({i, step(t, i)});
  }
  if (top_level_fragment && !reordered) {
    out.clear();
    copy(item);
  }
  return out;
}

inline std::vector<SpannedToken> output_tokens(const testhost::ResolvedTokens& output,
                                               TokenRange range) {
  std::vector<SpannedToken> out;
  for (TokenIndex i = range.begin; i < range.end; ++i) {
    SpannedToken token = input_token(output.tokens, i);
    token.span = output.spans[i.index()];
    out.push_back(token);
  }
  return out;
}

// Empty when the two agree, else where and how they first differ.
inline std::string compare_tokens(const std::vector<SpannedToken>& expected,
                                  const std::vector<SpannedToken>& got) {
  std::size_t n = std::min(expected.size(), got.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (expected[k] == got[k]) continue;
    return "token " + std::to_string(k) + ": expected " + describe(expected[k]) + ", got " +
           describe(got[k]);
  }
  if (expected.size() == got.size()) return {};
  std::string text = "expected " + std::to_string(expected.size()) + " tokens, got " +
                     std::to_string(got.size()) + "; first extra: ";
  return text + describe(expected.size() > n ? expected[n] : got[n]);
}

// Parses the item in `range` of `tokens` with the item parser and prints it
// back: the printed tokens, or the parse error.
inline testhost::Expected<std::vector<SpannedToken>, std::string> print_back(
    const TokenBuffer& tokens, TokenRange range) {
  Result<Item> item = parse_whole<Item>(tokens, range, parse_item);
  if (!item.ok()) return "rejected: " + std::string(item.error().message);
  OpWriter printed;
  emit_item(tokens, *item, printed);
  auto decoded = testhost::decode_output(std::move(printed).finish(tokens, {}), tokens);
  if (!decoded) return "bad output: " + decoded.error();
  return output_tokens(*decoded, decoded->tokens.all());
}

// Prints the item in `range` back and compares. Empty on success; else the
// parse error or the difference.
inline std::string roundtrip_failure(const TokenBuffer& tokens, TokenRange range) {
  auto printed = print_back(tokens, range);
  if (!printed) return printed.error();
  return compare_tokens(expected_item_tokens(tokens, range), *printed);
}

inline std::string roundtrip_failure(std::string_view source) {
  auto lexed = testhost::lex(source);
  if (!lexed) return "lex error: " + lexed.error().message;
  std::string failure = roundtrip_failure(lexed->tokens, lexed->tokens.all());
  if (failure.empty()) return failure;
  return failure + "\n  printed input: " + testhost::print(lexed->tokens);
}

// The item derive attribute as the test host prints it, from the
// generator's own list of paths.
inline const std::string kItemDerive = [] {
  std::string source = "#[derive(";
  for (const PathSegments& path : kItemDerives) {
    if (source.back() != '(') source += ", ";
    for (std::string_view segment : path) {
      if (segment.data() != path.segments[0].data()) source += "::";
      source += segment;
    }
  }
  auto lexed = testhost::lex(source + ")]");
  return lexed ? testhost::print(lexed->tokens) : "lex error: " + lexed.error().message;
}();

inline bool refused_by_generator(std::string_view message) {
  for (std::string_view refusal : kItemRefusals) {
    if (message == refusal) return true;
  }
  return false;
}

// Expands `#[data_struct]` on `item` (Rust source of the item) and checks that
// the output is the item derive followed by the item as printed back. Items
// the generator refuses must get its refusal, never a parse error. Empty on
// success.
inline std::string entry_failure(std::string_view item) {
  auto expansion = testhost::expand("#[data_struct]\n" + std::string(item));
  if (!expansion) return "host error: " + expansion.error();
  if (const std::string* failure = expansion->failure()) return "failed: " + *failure;
  const testhost::ResolvedTokens& output = *expansion->output();
  auto errors = testhost::compile_errors(output, expansion->spans);
  if (!errors.empty()) {
    if (errors.size() == 1 && refused_by_generator(errors[0].message)) return {};
    return "compile error: " + errors[0].message + " @ " + errors[0].start;
  }
  if (output.tokens.size() < 2 || !output.tokens.is_open(TokenIndex{1}, Delimiter::Bracket)) {
    return "no item derive: " + testhost::print(output);
  }
  TokenIndex derive_end = output.tokens.partner(TokenIndex{1}) + 1;
  std::string derive = testhost::print(output.tokens, {TokenIndex{0}, derive_end});
  if (derive != kItemDerive) return "not the item derive: " + derive;
  for (TokenIndex i{0}; i < derive_end; ++i) {
    if (!output.spans[i.index()].is_call_site()) return "item derive token without call-site span";
  }
  const testhost::EncodedInput& input = expansion->input;
  return compare_tokens(expected_item_tokens(input.tokens, input.item),
                        output_tokens(output, {derive_end, output.tokens.end()}));
}

}  // namespace ds::test
