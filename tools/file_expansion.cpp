#include "file_expansion.h"

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "cfg_evaluation.h"
#include "lib.h"
#include "source_items.h"
#include "syntax/item.h"
#include "testhost/harness.h"
#include "testhost/literal.h"
#include "testhost/printer.h"

namespace ds::tools {
namespace {

using testhost::push_token;
using testhost::ResolvedTokens;

// One call of the core: the input as encoded, and where each of its tokens
// came from.
struct Call {
  const TokenBuffer& input;
  std::vector<Location> locations;  // Per input token.
  Location call_site;

  Location locate(Span span, bool closing) const {
    if (span.is_call_site()) return call_site;
    TokenIndex token = span.token();
    bool close_delimiter = span.part() == 2 || (closing && span.part() == 0);
    if (close_delimiter && input.is_open(token)) token = input.partner(token);
    return locations[token.index()];
  }
};

// `::core::compile_error!{"…"}` starting at `i`, as the core writes it:
// gives the message.
std::optional<std::string> compile_error_at(const TokenBuffer& tokens, TokenIndex i) {
  static constexpr std::array<std::string_view, 8> kForm = {
      ":", ":", "core", ":", ":", "compile_error", "!", "{"};
  if (i.index() + kForm.size() + 2 > tokens.size()) return std::nullopt;
  for (std::size_t k = 0; k < kForm.size(); ++k) {
    if (testhost::token_text(tokens, i + k) != kForm[k]) return std::nullopt;
  }
  TokenIndex literal = i + kForm.size();
  if (!tokens.is_literal(literal) || tokens.partner(literal - 1) != literal + 1) {
    return std::nullopt;
  }
  return testhost::string_literal_value(tokens.text(literal));
}

// Appends a call's output, and a diagnostic for each compile-error form.
void append_output(const ResolvedTokens& output, const Call& call, FileExpansion& out) {
  const TokenBuffer& tokens = output.tokens;
  for (TokenIndex i{0}; i < tokens.end(); ++i) {
    push_token(out.output.tokens, tokens, i);
    out.output.locations.push_back(call.locate(output.spans[i.index()], tokens.is_close(i)));
    if (auto message = compile_error_at(tokens, i)) {
      out.diagnostics.push_back({call.locate(output.spans[i.index()], false), *message});
    }
  }
}

// A source to encode: the tokens, with where each came from.
struct Source {
  LexedSource lexed;  // Positions as the lexer would give them; only starts matter.
  std::vector<Location> locations;

  explicit Source(const LocatedTokens& located) : locations(located.locations) {
    for (TokenIndex i{0}; i < located.tokens.end(); ++i) {
      push_token(lexed.tokens, located.tokens, i);
      Position at = located.locations[i.index()].position;
      lexed.positions.push_back({at, at});
    }
  }
};

// Expands one item made of `item_parts` of `source`; gives whether it
// expanded, or what went wrong in the host.
Expected<bool, std::string> expand_call(const Source& source, TokenRange args,
                                        std::span<const TokenRange> item_parts, Location call_site,
                                        FileExpansion& out) {
  auto input = testhost::encode_input(source.lexed, args, item_parts);
  if (!input) return input.error();
  // The input is the arguments, then the item parts, in order.
  Call call{input->tokens, {}, call_site};
  call.locations.reserve(input->tokens.size());
  auto add_locations = [&](TokenRange range) {
    for (TokenIndex i = range.begin; i < range.end; ++i) {
      call.locations.push_back(source.locations[i.index()]);
    }
  };
  add_locations(args);
  for (TokenRange part : item_parts) add_locations(part);

  Expansion expansion = data_struct(input->tokens, input->args, input->item);
  ++out.expanded_items;
  if (expansion.status == Expansion::Status::Failed) {
    out.diagnostics.push_back(
        {call_site, "custom attribute panicked: " + std::string(expansion.message)});
    return false;
  }
  auto output = testhost::decode_output(expansion.tokens, input->tokens, input->item);
  if (!output) return "malformed output from the core: " + output.error();
  append_output(*output, call, out);
  return true;
}

// Expands the data_struct items of `located` once: the output can hold
// items with a further data_struct attribute.
Expected<FileExpansion, std::string> expand_once(const LocatedTokens& located,
                                                 const AttributePaths& paths) {
  Source source(located);
  const TokenBuffer& tokens = located.tokens;
  FileExpansion out;
  std::optional<std::string> failure;
  walk_items(
      tokens, tokens.all(), paths,
      [&](const AttributedItem& item) {
        if (failure) return;
        const DataStructAttribute& attr = item.attribute;
        const std::array<TokenRange, 2> parts = {TokenRange{item.range.begin, attr.hash},
                                                 TokenRange{attr.close + 1, item.range.end}};
        Location call_site{Location::Origin::CallSite,
                           located.locations[attr.hash.index()].position};
        auto done = expand_call(source, attr.args, parts, call_site, out);
        if (!done) failure = done.error();
      },
      [&](TokenIndex i) {
        push_token(out.output.tokens, tokens, i);
        out.output.locations.push_back(located.locations[i.index()]);
      });
  if (failure) return *failure;
  return out;
}

// Combining characters, and the Hangul jamo that compose into syllables:
// where NFC may change an identifier. Not all of them do (a mark may have
// nothing to compose with); full NFC needs the Unicode tables.
bool may_compose(char32_t cp) {
  auto in = [cp](char32_t first, char32_t last) { return cp >= first && cp <= last; };
  return in(0x0300, 0x036F) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) || in(0x20D0, 0x20FF) ||
         in(0xFE20, 0xFE2F) || in(0x3099, 0x309A) || in(0x1100, 0x11FF);
}

// `text` with the characters NFC may compose written `\u{…}`; nothing if
// there is none.
std::optional<std::string> composable_shown(std::string_view text) {
  std::string shown;
  bool any = false;
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = testhost::decode_utf8(text, at);
    if (!decoded) return std::nullopt;
    if (may_compose(decoded->code_point)) {
      any = true;
      std::array<char, 16> hex;
      std::snprintf(hex.data(), hex.size(), "\\u{%X}", static_cast<unsigned>(decoded->code_point));
      shown += hex.data();
    } else {
      shown += text.substr(at, decoded->length);
    }
    at += decoded->length;
  }
  if (!any) return std::nullopt;
  return shown;
}

// A note for each identifier of `source` that NFC may change: the compiler
// normalises identifiers, this tool keeps them as written.
void note_unnormalised(const LocatedTokens& source, std::vector<Diagnostic>& notes) {
  const TokenBuffer& tokens = source.tokens;
  for (TokenIndex i{0}; i < tokens.end(); ++i) {
    if (!tokens.is_ident(i)) continue;
    if (auto shown = composable_shown(tokens.text(i))) {
      notes.push_back(
          {source.locations[i.index()], "identifier `" + *shown +
                                            "` is kept as written; the compiler reads it in "
                                            "NFC, which may compose its characters"});
    }
  }
}

// Each item takes one data_struct attribute away, so this many rounds are
// only reached by an item with as many attributes.
constexpr int kMaxRounds = 256;

}  // namespace

LocatedTokens located_source(const LexedSource& source, Location::Origin origin) {
  LocatedTokens out;
  for (TokenIndex i{0}; i < source.tokens.end(); ++i) {
    push_token(out.tokens, source.tokens, i);
    out.locations.push_back({origin, source.positions[i.index()].start});
  }
  return out;
}

Expected<FileExpansion, std::string> expand_file(const LexedSource& file,
                                                 const std::vector<std::string>& attribute_paths) {
  FileExpansion total;
  Configured configured = configure(located_source(file, Location::Origin::File));
  total.output = std::move(configured.tokens);
  total.notes = std::move(configured.notes);
  note_unnormalised(total.output, total.notes);
  AttributePaths paths;
  for (const std::string& path : attribute_paths) paths.add(path);
  paths.add_imports(total.output.tokens, total.output.tokens.all());
  for (int round = 0; round < kMaxRounds; ++round) {
    auto pass = expand_once(total.output, paths);
    if (!pass) return pass.error();
    if (pass->expanded_items == 0) break;
    total.output = std::move(pass->output);
    total.expanded_items += pass->expanded_items;
    total.diagnostics.insert(total.diagnostics.end(), pass->diagnostics.begin(),
                             pass->diagnostics.end());
  }
  return total;
}

Expected<FileExpansion, std::string> expand_with_args(const LexedSource& file,
                                                      const LexedSource& args) {
  // One source holding the argument tokens, then the file's.
  LocatedTokens joined = located_source(args, Location::Origin::Args);
  LocatedTokens item = located_source(file, Location::Origin::File);
  for (TokenIndex i{0}; i < item.tokens.end(); ++i) {
    push_token(joined.tokens, item.tokens, i);
    joined.locations.push_back(item.locations[i.index()]);
  }
  TokenIndex split = args.tokens.end();
  const std::array<TokenRange, 1> parts = {TokenRange{split, joined.tokens.end()}};
  FileExpansion out;
  auto done = expand_call(Source(joined), {TokenIndex{0}, split}, parts,
                          {Location::Origin::CallSite, {}}, out);
  if (!done) return done.error();
  return out;
}

Expected<FileExpansion, std::string> reprint_item(const LexedSource& file) {
  Source source(located_source(file, Location::Origin::File));
  const std::array<TokenRange, 1> parts = {file.tokens.all()};
  auto input = testhost::encode_input(source.lexed, {}, parts);
  if (!input) return input.error();
  Call call{input->tokens, source.locations, {Location::Origin::CallSite, {}}};
  FileExpansion out;
  auto item = parse_whole<Item>(input->tokens, input->item, parse_item);
  if (!item) {
    out.diagnostics.push_back(
        {call.locate(item.error().start, false), std::string(item.error().message)});
    return out;
  }
  OpWriter stream;
  emit_item(input->tokens, *item, stream);
  auto output = testhost::decode_output(std::move(stream).finish(input->tokens, {}), input->tokens);
  if (!output) return "malformed output from the parser: " + output.error();
  append_output(*output, call, out);
  return out;
}

}  // namespace ds::tools
