// Finds the items of a Rust source file that carry `#[data_struct]`, with
// the item boundaries the compiler would hand to the attribute.
#pragma once

#include <optional>
#include <vector>

#include "host/tokens.h"

namespace ds::tools {

// One `#[data_struct]` or `#[data_struct(…)]` outer attribute.
struct DataStructAttribute {
  TokenIndex hash;   // The `#`.
  TokenIndex close;  // The `]`.
  TokenRange args;   // Inside the parentheses; empty without them.
};

// An item whose outer attributes include a data_struct attribute: its
// tokens from its first outer attribute to its end.
struct AttributedItem {
  TokenRange range;
  DataStructAttribute attribute;  // The first one, which the compiler expands.
};

// The data_struct attribute starting at `hash`, if the `#` and the bracket
// group after it are one.
std::optional<DataStructAttribute> data_struct_attribute_at(const TokenBuffer& tokens,
                                                            TokenIndex hash);

// Where the item whose tokens (after its outer attributes) start at `begin`
// ends, looking no further than `end`: after the first `;` or brace group
// outside angle brackets, or after the `;` of a `const` or `static` item.
TokenIndex item_end(const TokenBuffer& tokens, TokenIndex begin, TokenIndex end);

// The opening brace of `mod name { … }` when the item at `begin` (after its
// outer attributes) is an inline module.
std::optional<TokenIndex> inline_module_brace(const TokenBuffer& tokens, TokenIndex begin,
                                              TokenIndex end);

// The outer attribute `#[…]` at `i`, if any: gives the index past it.
std::optional<TokenIndex> outer_attribute_end(const TokenBuffer& tokens, TokenIndex i,
                                              TokenIndex end);

// Walks the items of `range`, descending into inline modules: calls
// `on_item(AttributedItem)` for each item with a data_struct attribute and
// `on_other(TokenIndex)` for every other token in order (a module's braces
// included, its contents visited as items).
template <class OnItem, class OnOther>
void walk_items(const TokenBuffer& tokens, TokenRange range, OnItem&& on_item, OnOther&& on_other) {
  TokenIndex i = range.begin;
  while (i < range.end) {
    TokenIndex item_begin = i;
    std::optional<DataStructAttribute> first;
    while (auto past = outer_attribute_end(tokens, i, range.end)) {
      if (!first) first = data_struct_attribute_at(tokens, i);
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
    if (auto brace = inline_module_brace(tokens, i, range.end)) {
      for (TokenIndex k = i; k <= *brace; ++k) on_other(k);
      walk_items(tokens, tokens.contents(*brace), on_item, on_other);
      on_other(tokens.partner(*brace));
      i = tokens.partner(*brace) + 1;
      continue;
    }
    for (TokenIndex k = i; k < tokens.tree_end(i); ++k) on_other(k);
    i = tokens.tree_end(i);
  }
}

}  // namespace ds::tools
