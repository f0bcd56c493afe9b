#include "syntax/attr.h"

#include "syntax/expr.h"

namespace ds {
namespace {

Result<Attribute> parse_outer_attribute(Parser& p) {
  Attribute attr;
  attr.pound = p.bump();
  DS_TRY_ASSIGN(Parser inner, p.enter_group(Delimiter::Bracket, "expected square brackets"));
  attr.bracket = inner.position() - 1;
  DS_TRY_ASSIGN(attr.path, parse_path(inner, PathStyle::Attribute));
  TokenIndex next = inner.next();
  if (inner.is_group(next) && inner.tokens().delimiter(next) != Delimiter::None) {
    inner.bump();
  } else if (inner.peek_punct('=')) {
    inner.bump();
    DS_TRY(parse_expr(inner));
  }
  p.finish_group(inner);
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
  Parser probe = p.fork();
  Parser inner = probe.enter_next_group();
  TokenIndex first = inner.next();
  bool restricted = false;
  if (inner.is_ident(first, "crate") || inner.is_ident(first, "self") ||
      inner.is_ident(first, "super")) {
    restricted = inner.after(first) >= inner.end();
  } else if (inner.is_ident(first, "in")) {
    restricted = true;
  }
  if (!restricted) return ok();
  inner = p.enter_next_group();
  if (inner.peek_ident("in")) {
    inner.bump();
    DS_TRY(parse_path(inner, PathStyle::Mod));
  } else {
    inner.bump();
  }
  p.finish_group(inner);
  return ok();
}

}  // namespace ds
