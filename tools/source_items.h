// Finds the items of a Rust source file that carry `#[data_struct]`, with
// the item boundaries the compiler would hand to the attribute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/tokens.h"
#include "testhost/harness.h"

namespace ds::tools {

// The paths that name the attribute: `data_struct` and
// `data_struct::data_struct`, paths the user adds, and the names `use`
// declarations give them (`use data_struct::data_struct as ds;`, also
// inside braces, and `use data_struct as dsc;` for `#[dsc::data_struct]`).
// A leading `::` is ignored. Imports count wherever they stand in the file:
// this is no name resolution.
class AttributePaths {
 public:
  AttributePaths();

  // `path` written `a::b`.
  void add(std::string_view path);
  // Takes in the `use` declarations at the top level of `range` and of the
  // inline modules in it.
  void add_imports(const TokenBuffer& tokens, TokenRange range, unsigned depth = 0);

  // Whether `range` is one of the paths, as written or through an import.
  bool names_attribute(const TokenBuffer& tokens, TokenRange range) const;

  // Whether the use tree that is all of `tree` imports nothing but the
  // attribute and the crates that hold it.
  bool imports_only_attribute(const TokenBuffer& tokens, TokenRange tree) const;

 private:
  struct Import {
    std::string name;
    std::string path;
  };
  void add_use_tree(const TokenBuffer& tokens, TokenIndex& i, TokenIndex end, std::string prefix,
                    unsigned depth);
  bool is_attribute(std::string_view path) const;
  bool holds_attribute(std::string_view path) const;

  std::vector<std::string> paths_;
  std::vector<Import> imports_;
  bool understood_ = true;  // Every use tree read was understood.
};

// The text `a::b` of the path that is all of `range`; nothing if `range` is
// not a path of identifiers (an optional leading `::` is dropped).
std::optional<std::string> path_text(const TokenBuffer& tokens, TokenRange range);

// One `#[data_struct]` or `#[data_struct(…)]` outer attribute, under any of
// its paths.
using DataStructAttribute = testhost::AttributeCut;

// An item whose outer attributes include a data_struct attribute: its
// tokens from its first outer attribute to its end.
struct AttributedItem {
  TokenRange range;
  DataStructAttribute attribute;  // The first one, which the compiler expands.
};

// The data_struct attribute starting at `hash`, if the `#` and the bracket
// group after it are one.
std::optional<DataStructAttribute> data_struct_attribute_at(const TokenBuffer& tokens,
                                                            TokenIndex hash,
                                                            const AttributePaths& paths);

// Where the item whose tokens (after its outer attributes) start at `begin`
// ends, looking no further than `end`: after the first `;` or brace group
// outside angle brackets, or after the `;` of a `const` or `static` item.
TokenIndex item_end(const TokenBuffer& tokens, TokenIndex begin, TokenIndex end);

// The opening brace of `mod name { … }` when the item at `begin` (after its
// outer attributes) is an inline module.
std::optional<TokenIndex> inline_module_brace(const TokenBuffer& tokens, TokenIndex begin,
                                              TokenIndex end);

// The use tree of `use …;` when the item at `begin` (after its outer
// attributes) is a `use` declaration that is no public re-export.
std::optional<TokenRange> private_use_tree(const TokenBuffer& tokens, TokenIndex begin,
                                           TokenIndex end);

// The name of `mod name;` when the item at `begin` (after its outer
// attributes) is a module declared out of line.
std::optional<TokenIndex> out_of_line_module_name(const TokenBuffer& tokens, TokenIndex begin,
                                                  TokenIndex end);

// Past the visibility (`pub`, `pub(crate)`, …) at `i`, as the core reads
// it; `i` when there is none.
TokenIndex skip_visibility(const TokenBuffer& tokens, TokenIndex i, TokenIndex end);

// The inner attribute `#![…]` at `i`, if any: gives the index past it.
std::optional<TokenIndex> inner_attribute_end(const TokenBuffer& tokens, TokenIndex i,
                                              TokenIndex end);

// The outer attribute `#[…]` at `i`, if any: gives the index past it.
std::optional<TokenIndex> outer_attribute_end(const TokenBuffer& tokens, TokenIndex i,
                                              TokenIndex end);

// Inline modules (and braces of `use` declarations) nested deeper than this
// are not looked into: their tokens are kept as they are. It bounds the
// walks' recursion.
constexpr unsigned kMaxModuleDepth = 512;

// Walks the items of `range`, descending into inline modules: calls
// `on_item(AttributedItem)` for each item with a data_struct attribute and
// `on_other(TokenIndex)` for every other token in order (a module's braces
// included, its contents visited as items).
template <class OnItem, class OnOther>
void walk_items(const TokenBuffer& tokens, TokenRange range, const AttributePaths& paths,
                OnItem&& on_item, OnOther&& on_other, unsigned depth = 0) {
  TokenIndex i = range.begin;
  while (i < range.end) {
    TokenIndex item_begin = i;
    std::optional<DataStructAttribute> first;
    while (auto past = outer_attribute_end(tokens, i, range.end)) {
      if (!first) first = data_struct_attribute_at(tokens, i, paths);
      i = *past;
    }
    if (first) {
      TokenIndex end = item_end(tokens, i, range.end);
      on_item(AttributedItem{{item_begin, end}, *first});
      i = end;
      continue;
    }
    for (TokenIndex k = item_begin; k < i; ++k) on_other(k);
    if (i >= range.end) break;
    auto brace = inline_module_brace(tokens, i, range.end);
    if (brace && depth < kMaxModuleDepth) {
      for (TokenIndex k = i; k <= *brace; ++k) on_other(k);
      walk_items(tokens, tokens.contents(*brace), paths, on_item, on_other, depth + 1);
      on_other(tokens.partner(*brace));
      i = tokens.partner(*brace) + 1;
      continue;
    }
    for (TokenIndex k = i; k < tokens.tree_end(i); ++k) on_other(k);
    i = tokens.tree_end(i);
  }
}

}  // namespace ds::tools
