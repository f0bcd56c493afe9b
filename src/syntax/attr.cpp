/*
 * Reads outer attributes and visibilities from the token stream and copies attributes back out. An
 * attribute is kept as the indices of its `#` and bracket group plus its parsed path, so emitting
 * copies tokens from the buffer instead of rebuilding them. What follows the path is stepped over
 * or checked, but not stored.
 */
#include "syntax/attr.h"

#include "syntax/expr.h"

namespace ds {
namespace {

Result<Attribute> parse_outer_attribute(Parser& p) {
  Attribute attr;
  attr.pound = p.bump();
  attr.bracket = p.next();
  auto contents = [&](Parser& inner) -> Status {
    DS_TRY_ASSIGN(attr.path, parse_path(inner, PathStyle::Attribute));
    TokenIndex next = inner.next();
    // A delimited argument list is consumed whole by one bump with its contents unread, while the
    // value after `=` must parse as an expression.
    if (inner.is_group(next) && inner.tokens().delimiter(next) != Delimiter::None) {
      inner.bump();
    } else if (inner.peek_punct('=')) {
      inner.bump();
      DS_TRY(parse_expr(inner));
    }
    return ok();
  };
  DS_TRY(p.parse_group(Delimiter::Bracket, "expected square brackets", contents));
  return attr;
}

}  // namespace

Result<Vec<Attribute>> parse_outer_attributes(Parser& p) {
  Vec<Attribute> attrs;
  while (p.peek_punct('#')) {
    DS_TRY_ASSIGN(Attribute attr, parse_outer_attribute(p));
    attrs.push_back(std::move(attr));
  }
  return attrs;
}

void emit_attribute(const Attribute& attr, OpWriter& out) {
  out.copy(attr.pound);
  out.copy(attr.bracket);
}

Status parse_visibility(Parser& p) {
  if (!p.peek_ident("pub")) return ok();
  p.bump();
  TokenIndex group = p.next();
  if (!p.is_group(group, Delimiter::Parenthesis)) return ok();
  // `pub(crate)`, `pub(self)`, `pub(super)` and `pub(in path)`; any other
  // parenthesis is not part of the visibility (`pub (u8)` in a tuple field).
  Parser inner = p.contents_of(group);
  TokenIndex first = inner.next();
  bool restricted = false;
  if (inner.is_ident(first, "crate") || inner.is_ident(first, "self") ||
      inner.is_ident(first, "super")) {
    // A tuple field such as `pub (crate::A)` also begins with `crate`, so the word counts when it
    // is the sole token in the parentheses. `in` cannot begin a type and needs no such test.
    restricted = inner.after(first) >= inner.end();
  } else if (inner.is_ident(first, "in")) {
    restricted = true;
  }
  // The parenthesis is still unread here, so the caller can parse it as a type.
  if (!restricted) return ok();
  return p.parse_next_group([](Parser& restriction) -> Status {
    if (!restriction.peek_ident("in")) {
      restriction.bump();
      return ok();
    }
    restriction.bump();
    DS_TRY(parse_path(restriction, PathStyle::Mod));
    return ok();
  });
}

}  // namespace ds
