/*
 * Cuts a lexed, already expanded crate down to the marker types, the types they mark and the impls
 * of both. annotated_items() wraps the source in a Selector, whose module() walks one module and
 * calls itself for nested ones. It works in two passes: read_item() first describes the items of
 * the module, then names gathered from the DataMarker impls decide what is copied, since a type
 * may stand before the impl that names it. Names are matched as plain text within one module.
 * Tokens and their locations are pushed in pairs, so the two lists stay parallel.
 */
#include "compiler_expansion.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source_items.h"
#include "testhost/harness.h"

namespace ds::tools {
namespace {

using testhost::push_token;

bool is_word(const TokenBuffer& tokens, TokenIndex i, TokenIndex end, std::string_view text) {
  return i < end && tokens.is_ident(i) && tokens.text(i) == text;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& known : names) {
    if (known == name) return true;
  }
  return false;
}

// Past `<…>` at `i`, if it opens one.
TokenIndex past_generics(const TokenBuffer& tokens, TokenIndex i, TokenIndex end) {
  if (i >= end || !tokens.is_punct(i, '<')) return i;
  // In `<F: Fn() -> Vec<u8>>` the depth goes 1, 2, 1, 0: the `>` of `->` is told apart by the
  // joint `-` before it and does not count. Looking at i - 1 needs a token before `i`, which the
  // caller has, as it passes a place after `impl`.
  unsigned depth = 0;
  for (; i < end; i = tokens.tree_end(i)) {
    if (tokens.is_punct(i, '<')) ++depth;
    bool arrow = tokens.is_punct(i - 1, '-') && tokens.spacing(i - 1) == Spacing::Joint;
    if (tokens.is_punct(i, '>') && !arrow && --depth == 0) return i + 1;
  }
  return end;
}

// One item of a module: its tokens from its first attribute, and what it is.
struct ModuleItem {
  TokenRange range;
  TokenIndex start;                      // Past the attributes and visibility.
  std::optional<TokenIndex> type_name;   // `struct`, `enum`, `union` NAME.
  std::optional<TokenIndex> impl_self;   // The self type's name of an impl.
  std::optional<TokenIndex> marker_for;  // `type Harlable = NAME` of a DataMarker impl.
  std::optional<TokenIndex> module_brace;
};

// Reads in source order: attributes, visibility, then the keyword that decides the rest. Fields
// that do not apply stay empty, and module() relies on that to tell modules, types and impls
// apart.
ModuleItem read_item(const TokenBuffer& tokens, TokenIndex begin, TokenIndex end) {
  ModuleItem item;
  TokenIndex i = begin;
  while (auto past = outer_attribute_end(tokens, i, end)) i = *past;
  i = skip_visibility(tokens, i, end);
  item.start = i;
  item.module_brace = inline_module_brace(tokens, i, end);
  TokenIndex item_last =
      item.module_brace ? tokens.tree_end(*item.module_brace) : item_end(tokens, i, end);
  item.range = {begin, item_last};
  // A name must follow the keyword, so a macro call such as `union! { … }` is not taken for a
  // type.
  if (i + 1 < end &&
      (is_word(tokens, i, end, "struct") || is_word(tokens, i, end, "enum") ||
       is_word(tokens, i, end, "union")) &&
      tokens.is_ident(i + 1)) {
    item.type_name = i + 1;
  }
  bool is_impl = is_word(tokens, i, end, "impl") ||
                 (is_word(tokens, i, end, "unsafe") && is_word(tokens, i + 1, end, "impl"));
  if (!is_impl) return item;
  // The generics are skipped first because their bounds may hold a `for<'a>`, which the search
  // below would take for the `for` between trait and self type.
  TokenIndex at = past_generics(tokens, i + (tokens.text(i) == "unsafe" ? 2 : 1), item_last);
  // The self type: after `for`, or the first path when there is none.
  std::optional<TokenIndex> last_before_for;
  TokenIndex k = at;
  // Groups are stepped over whole and the last identifier wins, so `impl a::DataMarker for M`
  // stops at `for` with `DataMarker` remembered.
  for (; k < item_last && !tokens.is_open(k, Delimiter::Brace); k = tokens.tree_end(k)) {
    if (is_word(tokens, k, item_last, "for")) break;
    if (tokens.is_ident(k)) last_before_for = k;
  }
  if (is_word(tokens, k, item_last, "for")) {
    TokenIndex self = k + 1;
    while (self < item_last && !tokens.is_ident(self)) self = tokens.tree_end(self);
    // `for a::b::Name`: the last segment before generics or the body.
    TokenIndex name = self;
    // A further segment is two colons and a name, three tokens on: in `a::b::Name` the index goes
    // from 0 to 3 to 6.
    while (name + 3 < item_last && tokens.is_punct(name + 1, ':') && tokens.is_ident(name + 3)) {
      name = name + 3;
    }
    if (name < item_last && tokens.is_ident(name)) item.impl_self = name;
    bool data_marker = last_before_for && tokens.text(*last_before_for) == "DataMarker";
    if (data_marker && k < item_last) {
      TokenIndex body = k;
      while (body < item_last && !tokens.is_open(body, Delimiter::Brace))
        body = tokens.tree_end(body);
      if (body < item_last) {
        TokenRange inside = tokens.contents(body);
        // Stepping by whole trees keeps the search at the top level of the impl body; a `type`
        // inside a nested group is not seen.
        for (TokenIndex t = inside.begin; t + 3 < inside.end; t = tokens.tree_end(t)) {
          if (is_word(tokens, t, inside.end, "type") &&
              is_word(tokens, t + 1, inside.end, "Harlable") && tokens.is_punct(t + 2, '=') &&
              tokens.is_ident(t + 3)) {
            item.marker_for = t + 3;
          }
        }
      }
    }
  } else if (last_before_for) {
    item.impl_self = last_before_for;
  }
  return item;
}

class Selector {
 public:
  explicit Selector(const LexedSource& expanded) : in_(expanded) {}

  AnnotatedItems run() {
    module(in_.tokens.all(), 0, out_.tokens);
    return std::move(out_);
  }

 private:
  void copy(TokenRange range, LocatedTokens& into) const {
    for (TokenIndex i = range.begin; i < range.end; ++i) {
      push_token(into.tokens, in_.tokens, i);
      into.locations.push_back({Location::Origin::File, in_.positions[i.index()].start});
    }
  }

  static void append(const LocatedTokens& from, LocatedTokens& into) {
    for (TokenIndex i{0}; i < from.tokens.end(); ++i) {
      push_token(into.tokens, from.tokens, i);
      into.locations.push_back(from.locations[i.index()]);
    }
  }

  // Writes what `range` keeps to `into`; gives whether it kept anything.
  bool module(TokenRange range, unsigned depth, LocatedTokens& into) {
    const TokenBuffer& tokens = in_.tokens;
    std::vector<ModuleItem> items;
    for (TokenIndex i = range.begin; i < range.end;) {
      // Inner attributes of the crate or a module.
      if (tokens.is_punct(i, '#') && i + 2 < range.end && tokens.is_punct(i + 1, '!')) {
        i = tokens.tree_end(i + 2);
        continue;
      }
      items.push_back(read_item(tokens, i, range.end));
      TokenIndex next = items.back().range.end;
      // Moves on by at least one token, so an item read as empty cannot stall the loop.
      i = next > i ? next : i + 1;
    }
    std::vector<std::string> markers;
    std::vector<std::string> annotated;
    for (const ModuleItem& item : items) {
      if (!item.marker_for || !item.impl_self) continue;
      markers.emplace_back(tokens.text(*item.impl_self));
      // Several markers may name the same type; it is listed once.
      if (!contains(annotated, tokens.text(*item.marker_for))) {
        annotated.emplace_back(tokens.text(*item.marker_for));
      }
    }
    bool kept = false;
    for (const ModuleItem& item : items) {
      if (item.module_brace) {
        if (depth >= kMaxModuleDepth) continue;
        // The nested module is written to a buffer of its own, because its header may go out only
        // once something inside is known to be kept.
        LocatedTokens inner;
        if (module(tokens.contents(*item.module_brace), depth + 1, inner)) {
          // Starts past the attributes and visibility, so a kept module is printed as bare `mod
          // name {`, while other items are copied with both.
          copy({item.start, *item.module_brace + 1}, into);
          append(inner, into);
          copy({tokens.partner(*item.module_brace), tokens.partner(*item.module_brace) + 1}, into);
          kept = true;
        }
        continue;
      }
      std::optional<TokenIndex> name = item.type_name ? item.type_name : item.impl_self;
      if (!name) continue;
      std::string_view text = tokens.text(*name);
      bool keep = contains(markers, text) || contains(annotated, text);
      if (!keep) continue;
      // Counts type definitions only; markers and impls are copied without adding to the total
      // that run_compiler() checks for zero.
      if (item.type_name && contains(annotated, text)) ++out_.items;
      copy(item.range, into);
      kept = true;
    }
    return kept;
  }

  const LexedSource& in_;
  AnnotatedItems out_;
};

}  // namespace

AnnotatedItems annotated_items(const LexedSource& expanded) {
  return Selector(expanded).run();
}

}  // namespace ds::tools
