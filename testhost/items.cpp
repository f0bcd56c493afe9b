#include "testhost/items.h"

namespace ds::testhost {

std::vector<TokenRange> split_items(const TokenBuffer& t) {
  std::vector<TokenRange> items;
  TokenIndex begin;
  int angle_depth = 0;
  TokenIndex i{0};
  while (i < t.end()) {
    // The file's inner attributes (`//!` comments) belong to no item.
    bool inner_attribute = i == begin && t.is_punct(i, '#') && i + 2 < t.end() &&
                           t.is_punct(i + 1, '!') && t.is_open(i + 2, Delimiter::Bracket);
    if (inner_attribute) {
      i = t.tree_end(i + 2);
      begin = i;
      continue;
    }
    bool attribute = t.is_punct(i, '#') && i + 1 < t.end() && t.is_open(i + 1, Delimiter::Bracket);
    if (attribute) {
      i = t.tree_end(i + 1);
      continue;
    }
    bool arrow = i > TokenIndex{0} && t.is_punct(i - 1, '-') && t.spacing(i - 1) == Spacing::Joint;
    if (t.is_punct(i, '<')) ++angle_depth;
    if (t.is_punct(i, '>') && !arrow) --angle_depth;
    TokenIndex end = t.tree_end(i);
    if (angle_depth > 0) {
      i = end;
      continue;
    }
    bool ends = t.is_punct(i, ';');
    if (t.is_open(i, Delimiter::Brace)) {
      // A braced body ends the item unless a `where` clause or a tuple body's
      // `;` follows; braces in where clauses only stand inside `<...>`. A `;`
      // after braces that end no body (`use a::{b};`) is the item's.
      ends = end >= t.end() || !t.is_ident(end) || t.text(end) != "where";
      if (ends && end < t.end() && t.is_punct(end, ';')) end = end + 1;
    }
    if (ends) {
      items.push_back({begin, end});
      begin = end;
    }
    i = end;
  }
  return items;
}

}  // namespace ds::testhost
