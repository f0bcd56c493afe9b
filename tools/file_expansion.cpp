#include "file_expansion.h"

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "cfg_evaluation.h"
#include "module_files.h"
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

// Appends a call's output, and a diagnostic for each compile-error form.
void append_output(const ResolvedTokens& output, const Call& call, FileExpansion& out) {
  const TokenBuffer& tokens = output.tokens;
  for (TokenIndex i{0}; i < tokens.end(); ++i) {
    push_token(out.output.tokens, tokens, i);
    out.output.locations.push_back(call.locate(output.spans[i.index()], tokens.is_close(i)));
  }
  for (testhost::CompileErrorForm& form : testhost::compile_error_forms(tokens)) {
    out.diagnostics.push_back(
        {call.locate(output.spans[form.start.index()], false), std::move(form.message)});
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

  auto answer = testhost::call_core(*input);
  if (!answer) return "from the core: " + answer.error();
  ++out.expanded_items;
  if (const auto* message = std::get_if<std::string>(&*answer)) {
    out.diagnostics.push_back({call_site, "custom attribute panicked: " + *message});
    return false;
  }
  append_output(std::get<ResolvedTokens>(*answer), call, out);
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
        Location call_site = located.locations[attr.hash.index()];
        call_site.origin = Location::Origin::CallSite;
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

// `source` without what its `use` declarations (at the top level and in
// inline modules) import of the attribute alone: a declaration that imports
// nothing else goes, with its attributes; in one that does, the braced
// entries that import only the attribute go. After the expansion nothing
// uses them, and the compiler would warn. Public re-exports stay.
class AttributeImportFilter {
 public:
  AttributeImportFilter(const LocatedTokens& source, const AttributePaths& paths)
      : source_(source), tokens_(source.tokens), paths_(paths) {}

  LocatedTokens run() && {
    items(tokens_.all(), 0);
    return std::move(out_);
  }

 private:
  void copy(TokenRange part) {
    for (TokenIndex i = part.begin; i < part.end; ++i) {
      push_token(out_.tokens, tokens_, i);
      out_.locations.push_back(source_.locations[i.index()]);
    }
  }

  void items(TokenRange range, unsigned depth) {
    TokenIndex i = range.begin;
    while (i < range.end) {
      if (auto past = inner_attribute_end(tokens_, i, range.end)) {
        copy({i, *past});
        i = *past;
        continue;
      }
      TokenIndex item_begin = i;
      while (auto past = outer_attribute_end(tokens_, i, range.end)) i = *past;
      if (i >= range.end) {
        copy({item_begin, i});
        break;
      }
      if (auto tree = private_use_tree(tokens_, i, range.end)) {
        if (!paths_.imports_only_attribute(tokens_, *tree)) {
          copy({item_begin, tree->begin});
          use_tree(*tree, 0);
          copy({tree->end, tree->end + 1});
        }
        i = tree->end + 1;
        continue;
      }
      auto brace = inline_module_brace(tokens_, i, range.end);
      if (brace && depth < kMaxModuleDepth) {
        copy({item_begin, *brace + 1});
        items(tokens_.contents(*brace), depth + 1);
        copy({tokens_.partner(*brace), tokens_.partner(*brace) + 1});
        i = tokens_.partner(*brace) + 1;
        continue;
      }
      TokenIndex end = item_end(tokens_, i, range.end);
      copy({item_begin, end});
      i = end;
    }
  }

  // Copies the use tree `tree`, leaving out the entries of its braces that
  // import only the attribute, each with the comma after it.
  void use_tree(TokenRange tree, unsigned depth) {
    for (TokenIndex i = tree.begin; i < tree.end; i = tokens_.tree_end(i)) {
      if (!tokens_.is_open(i, Delimiter::Brace) || depth >= kMaxModuleDepth) {
        copy({i, tokens_.tree_end(i)});
        continue;
      }
      copy({i, i + 1});
      TokenRange inside = tokens_.contents(i);
      TokenIndex entry = inside.begin;
      while (entry < inside.end) {
        TokenIndex comma = entry;
        while (comma < inside.end && !tokens_.is_punct(comma, ',')) comma = tokens_.tree_end(comma);
        TokenIndex next = comma < inside.end ? comma + 1 : comma;
        if (!paths_.imports_only_attribute(tokens_, {entry, comma})) {
          use_tree({entry, comma}, depth + 1);
          copy({comma, next});
        }
        entry = next;
      }
      copy({tokens_.partner(i), tokens_.partner(i) + 1});
    }
  }

  const LocatedTokens& source_;
  const TokenBuffer& tokens_;
  const AttributePaths& paths_;
  LocatedTokens out_;
};

LocatedTokens without_attribute_imports(const LocatedTokens& source, const AttributePaths& paths) {
  return AttributeImportFilter(source, paths).run();
}

// A note for each data_struct attribute left in the output, at any depth:
// one the tool could not expand, as inside a `macro_rules!` body or a
// function; and for each `cfg_attr` that guards one and was not evaluated.
void note_unexpanded(FileExpansion& expansion, const AttributePaths& paths) {
  const TokenBuffer& tokens = expansion.output.tokens;
  for (TokenIndex i{0}; i + 1 < tokens.end(); ++i) {
    if (!tokens.is_punct(i, '#') || !tokens.is_open(i + 1, Delimiter::Bracket)) continue;
    bool found = data_struct_attribute_at(tokens, i, paths).has_value();
    TokenRange inside = tokens.contents(i + 1);
    if (!found && inside.size() >= 2 && tokens.is_ident(inside.begin) &&
        tokens.text(inside.begin) == "cfg_attr" &&
        tokens.is_open(inside.begin + 1, Delimiter::Parenthesis)) {
      TokenRange guarded = tokens.contents(inside.begin + 1);
      for (TokenIndex k = guarded.begin; k < guarded.end && !found; k = tokens.tree_end(k)) {
        if (!tokens.is_punct(k, ',') || k + 1 >= guarded.end) continue;
        TokenIndex path_end = k + 1;
        while (path_end < guarded.end && !tokens.is_punct(path_end, ',') &&
               !tokens.is_open(path_end)) {
          path_end = tokens.tree_end(path_end);
        }
        found = paths.names_attribute(tokens, {k + 1, path_end});
      }
    }
    if (!found) continue;
    ++expansion.unexpanded_attributes;
    expansion.notes.push_back(
        {expansion.output.locations[i.index()],
         "not expanded (inside a macro or a function body, or under a cfg_attr not "
         "evaluated): --compiler expands it as the compiler does"});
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

Expected<FileExpansion, std::string> expand_crate(CrateSource crate,
                                                  const std::vector<std::string>& attribute_paths) {
  FileExpansion total;
  total.output = std::move(crate.tokens);
  total.files = std::move(crate.files);
  total.diagnostics = std::move(crate.errors);
  total.notes = std::move(crate.notes);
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
  note_unexpanded(total, paths);
  // What is left unexpanded still needs its imports.
  if (total.unexpanded_attributes == 0) {
    total.output = without_attribute_imports(total.output, paths);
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
