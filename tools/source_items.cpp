/*
 * Recognises pieces of Rust source by token index, within a start and an exclusive end.
 * Visibility, outer attributes and paths go through the core's parser, while items, modules and
 * use trees are scanned by hand, with tree_end stepping over a group whole so that its contents
 * are not taken for the surrounding item. AttributePaths keeps the known paths and the imports;
 * names_attribute answers from what has been taken in so far, so add and add_imports have to run
 * before attributes are looked up.
 */
#include "source_items.h"

#include <string_view>

#include "syntax/attr.h"
#include "syntax/parser.h"
#include "syntax/path.h"

namespace ds::tools {
namespace {

bool is_ident(const TokenBuffer& tokens, TokenIndex i, TokenIndex end, std::string_view text) {
  return i < end && tokens.is_ident(i) && tokens.text(i) == text;
}

bool is_joint(const TokenBuffer& tokens, TokenIndex i, char c) {
  return tokens.is_punct(i, c) && tokens.spacing(i) == Spacing::Joint;
}

bool is_path_separator(const TokenBuffer& tokens, TokenIndex i, TokenIndex end) {
  return i + 1 < end && is_joint(tokens, i, ':') && tokens.is_punct(i + 1, ':');
}

// Past what the core's parser reads as `grammar` at `i`; `i` itself when it
// reads nothing there.
template <class Grammar>
TokenIndex parsed_end(const TokenBuffer& tokens, TokenIndex i, TokenIndex end, Grammar&& grammar) {
  ParseState state;
  Parser p(tokens, {i, end}, Span::call_site(), state);
  if (!grammar(p)) return i;
  return p.position();
}

// Past the path (`::`-separated identifiers, optionally with a leading
// `::`) starting at `i`; `i` itself when there is none.
TokenIndex path_end(const TokenBuffer& tokens, TokenIndex i, TokenIndex end) {
  return parsed_end(tokens, i, end,
                    [](Parser& p) { return parse_path(p, PathStyle::Attribute).ok(); });
}

}  // namespace

TokenIndex skip_visibility(const TokenBuffer& tokens, TokenIndex i, TokenIndex end) {
  return parsed_end(tokens, i, end, [](Parser& p) { return parse_visibility(p).ok(); });
}

std::optional<TokenIndex> outer_attribute_end(const TokenBuffer& tokens, TokenIndex i,
                                              TokenIndex end) {
  if (i + 1 >= end || !tokens.is_punct(i, '#') || !tokens.is_open(i + 1, Delimiter::Bracket)) {
    return std::nullopt;
  }
  // One attribute, as the core reads it: a path, then a delimited group or
  // `= expression`, or nothing.
  TokenIndex past = tokens.tree_end(i + 1);
  // parse_outer_attributes reads a list, so the range stops at this bracket's end: in `#[a] #[b]`
  // a call at the first `#` covers `#[a]` alone.
  auto attribute = parse_whole<Vec<Attribute>>(tokens, {i, past}, parse_outer_attributes);
  if (!attribute.ok()) return std::nullopt;
  return past;
}

std::optional<TokenIndex> inner_attribute_end(const TokenBuffer& tokens, TokenIndex i,
                                              TokenIndex end) {
  if (i + 2 >= end || !tokens.is_punct(i, '#') || !tokens.is_punct(i + 1, '!') ||
      !tokens.is_open(i + 2, Delimiter::Bracket)) {
    return std::nullopt;
  }
  return tokens.tree_end(i + 2);
}

std::optional<std::string> path_text(const TokenBuffer& tokens, TokenRange range) {
  // The path has to reach the end of the range, so `a::b c` is refused. The empty range needs its
  // own test, because a path end equal to the start is also the range's end there.
  if (path_end(tokens, range.begin, range.end) != range.end || range.begin == range.end) {
    return std::nullopt;
  }
  std::string text;
  for (TokenIndex i = range.begin; i < range.end; ++i) {
    if (!tokens.is_ident(i)) continue;
    if (!text.empty()) text += "::";
    text += tokens.text(i);
  }
  return text;
}

AttributePaths::AttributePaths() : paths_{"data_struct", "data_struct::data_struct"} {}

void AttributePaths::add(std::string_view path) {
  if (path.starts_with("::")) path.remove_prefix(2);
  paths_.emplace_back(path);
}

bool AttributePaths::is_attribute(std::string_view path) const {
  for (const std::string& known : paths_) {
    if (known == path) return true;
  }
  return false;
}

bool AttributePaths::names_attribute(const TokenBuffer& tokens, TokenRange range) const {
  auto text = path_text(tokens, range);
  if (!text) return false;
  if (is_attribute(*text)) return true;
  // With `use data_struct as dsc;`, the text `dsc::data_struct` splits into `dsc` and
  // `::data_struct`, and the import's path `data_struct` plus that rest is a known path. Without a
  // `::`, find gives npos, so the first segment is the whole text and the rest is empty.
  std::string_view first = std::string_view(*text).substr(0, text->find("::"));
  for (const Import& import : imports_) {
    if (import.name == first && is_attribute(import.path + text->substr(first.size()))) {
      return true;
    }
  }
  return false;
}

bool AttributePaths::holds_attribute(std::string_view path) const {
  for (const std::string& known : paths_) {
    // The match has to stop at a segment border: `data_struct` holds `data_struct::data_struct`
    // (24 characters against 11 + 2), while `data` fails because `_s` follows it instead of `::`.
    if (known.size() > path.size() + 2 && known.starts_with(path) &&
        std::string_view(known).substr(path.size(), 2) == "::") {
      return true;
    }
  }
  return false;
}

bool AttributePaths::imports_only_attribute(const TokenBuffer& tokens, TokenRange tree) const {
  // The scratch object takes over the known paths but starts without imports and with understood_
  // true, so the answer rests on this tree alone and the imports already collected stay as they
  // are.
  AttributePaths scratch;
  scratch.paths_ = paths_;
  TokenIndex i = tree.begin;
  scratch.add_use_tree(tokens, i, tree.end, "", 0);
  if (i != tree.end || !scratch.understood_ || scratch.imports_.empty()) return false;
  for (const Import& import : scratch.imports_) {
    bool glob = import.name == "*";
    // A path above a known one passes as a name or a glob, but the attribute's own path passes
    // only as a name. With the default paths, `data_struct::{data_struct, other}` fails on
    // `data_struct::other`.
    if (!holds_attribute(import.path) && (glob || !is_attribute(import.path))) return false;
  }
  return true;
}

void AttributePaths::add_imports(const TokenBuffer& tokens, TokenRange range, unsigned depth) {
  TokenIndex i = range.begin;
  while (i < range.end) {
    TokenIndex at = skip_visibility(tokens, i, range.end);
    if (is_ident(tokens, at, range.end, "use")) {
      ++at;
      add_use_tree(tokens, at, range.end, "", 0);
      i = at;
    } else if (auto brace = inline_module_brace(tokens, i, range.end)) {
      if (depth < kMaxModuleDepth) add_imports(tokens, tokens.contents(*brace), depth + 1);
      i = tokens.tree_end(*brace);
    } else {
      // Other tokens pass one tree at a time, so attributes before a `use` are walked over and a
      // `use` inside a function body is not taken in.
      i = tokens.tree_end(i);
    }
  }
}

// Reads one use tree at `i` (`a::b`, `a::b as c`, `a::{…}`, `a::*`),
// leaving `i` past it; `prefix` is the path of the braces it stands in.
void AttributePaths::add_use_tree(const TokenBuffer& tokens, TokenIndex& i, TokenIndex end,
                                  std::string prefix, unsigned depth) {
  if (is_path_separator(tokens, i, end)) i += 2;
  while (i < end && tokens.is_ident(i)) {
    std::string segment(tokens.text(i));
    ++i;
    if (!is_path_separator(tokens, i, end)) {
      // `a::{self as b}` names `a`.
      bool is_self = segment == "self" && !prefix.empty();
      std::string path = is_self ? prefix : prefix.empty() ? segment : prefix + "::" + segment;
      // For `self` in braces the name is the prefix's last segment: in `a::b` the last colon is at
      // 2, so the name starts at 3 and is `b`. With a single segment rfind gives npos, and adding
      // 1 wraps to 0, which keeps the segment whole.
      std::string name = is_self ? prefix.substr(prefix.rfind(':') + 1) : segment;
      if (is_ident(tokens, i, end, "as") && i + 1 < end && tokens.is_ident(i + 1)) {
        name = tokens.text(i + 1);
        i += 2;
      }
      if (name != "_" && name != "self") imports_.push_back({std::move(name), std::move(path)});
      return;
    }
    i += 2;
    prefix = prefix.empty() ? segment : prefix + "::" + segment;
  }
  if (i < end && tokens.is_punct(i, '*') && !prefix.empty()) {
    // A glob imports what the module holds: only the attribute, when it is
    // the attribute's crate.
    imports_.push_back({"*", std::move(prefix)});
    ++i;
    return;
  }
  if (i < end && !tokens.is_open(i, Delimiter::Brace)) understood_ = false;
  // Beyond the depth limit `i` stays on the brace, so the enclosing call or imports_only_attribute
  // sees a tree that was not read to its end.
  if (i < end && tokens.is_open(i, Delimiter::Brace) && depth < kMaxModuleDepth) {
    TokenRange inside = tokens.contents(i);
    i = tokens.tree_end(i);
    TokenIndex at = inside.begin;
    while (at < inside.end) {
      TokenIndex before = at;
      // The prefix is passed by value, so segments read in one branch do not reach the next:
      // `a::{b::c, d}` gives `a::b::c` and `a::d`.
      add_use_tree(tokens, at, inside.end, prefix, depth + 1);
      // Past the tree's comma; a tree not understood ends at the next one.
      if (at < inside.end && !tokens.is_punct(at, ',')) understood_ = false;
      while (at < inside.end && !tokens.is_punct(at, ',')) at = tokens.tree_end(at);
      if (at < inside.end) ++at;
      if (at == before) ++at;
    }
  }
}

std::optional<DataStructAttribute> data_struct_attribute_at(const TokenBuffer& tokens,
                                                            TokenIndex hash,
                                                            const AttributePaths& paths) {
  return testhost::attribute_at(
      tokens, hash, [&](TokenRange path) { return paths.names_attribute(tokens, path); });
}

TokenIndex item_end(const TokenBuffer& tokens, TokenIndex begin, TokenIndex end) {
  TokenIndex start = skip_visibility(tokens, begin, end);
  bool until_semicolon =
      (is_ident(tokens, start, end, "const") && !is_ident(tokens, start + 1, end, "fn")) ||
      is_ident(tokens, start, end, "static");
  unsigned angle_depth = 0;
  // Groups are passed whole, so the `;` in `[u8; 4]` does not end the item.
  for (TokenIndex i = start; i < end; i = tokens.tree_end(i)) {
    if (tokens.is_punct(i, '<')) {
      ++angle_depth;
    } else if (tokens.is_punct(i, '>')) {
      // `->` and `=>` close nothing.
      bool arrow = i > start && (is_joint(tokens, i - 1, '-') || is_joint(tokens, i - 1, '='));
      // In `fn f<F: Fn() -> u8>()` the depth goes to 1 at `<`, stays there at the arrow and
      // returns to 0 at the last `>`. The test for zero keeps the unsigned count from wrapping on
      // a stray `>`.
      if (!arrow && angle_depth > 0) --angle_depth;
    } else if (tokens.is_punct(i, ';') && (angle_depth == 0 || until_semicolon)) {
      // The value of a `const` or `static` may hold `<` as a comparison: `const B: bool = 1 < 2;`
      // reaches its `;` at depth 1, so the depth is ignored there.
      return i + 1;
    } else if (tokens.is_open(i, Delimiter::Brace) && angle_depth == 0 && !until_semicolon) {
      return tokens.tree_end(i);
    }
  }
  return end;
}

std::optional<TokenIndex> inline_module_brace(const TokenBuffer& tokens, TokenIndex begin,
                                              TokenIndex end) {
  TokenIndex i = skip_visibility(tokens, begin, end);
  if (!is_ident(tokens, i, end, "mod") || i + 2 >= end || !tokens.is_ident(i + 1) ||
      !tokens.is_open(i + 2, Delimiter::Brace)) {
    return std::nullopt;
  }
  return i + 2;
}

std::optional<TokenRange> private_use_tree(const TokenBuffer& tokens, TokenIndex begin,
                                           TokenIndex end) {
  TokenIndex i = skip_visibility(tokens, begin, end);
  // `pub(crate) use` moves `i` by four tokens, counting both parentheses, and so is still treated
  // as private.
  bool public_use = i == begin + 1;  // `pub` alone: a re-export.
  if (public_use || !is_ident(tokens, i, end, "use")) return std::nullopt;
  for (TokenIndex semicolon = i + 1; semicolon < end; semicolon = tokens.tree_end(semicolon)) {
    // The range leaves out `use` and `;`, the form in which imports_only_attribute takes its tree.
    if (tokens.is_punct(semicolon, ';')) return TokenRange{i + 1, semicolon};
  }
  return std::nullopt;
}

std::optional<TokenIndex> out_of_line_module_name(const TokenBuffer& tokens, TokenIndex begin,
                                                  TokenIndex end) {
  TokenIndex i = skip_visibility(tokens, begin, end);
  if (!is_ident(tokens, i, end, "mod") || i + 2 >= end || !tokens.is_ident(i + 1) ||
      !tokens.is_punct(i + 2, ';')) {
    return std::nullopt;
  }
  return i + 1;
}

}  // namespace ds::tools
