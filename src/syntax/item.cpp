#include "syntax/item.h"

#include "syntax/expr.h"
#include "syntax/type.h"

namespace ds {
namespace {

// `{ a: A, pub b: B }` or `(A, pub B)`: the contents of the group at `p`.
Status parse_fields(Parser& p, BodyKind kind) {
  Parser inner = p.enter_next_group();
  while (!inner.at_end()) {
    DS_TRY(parse_outer_attributes(inner));
    DS_TRY(parse_visibility(inner));
    if (kind == BodyKind::Named) {
      DS_TRY(inner.expect_ident());
      DS_TRY(inner.expect_punct(':', ":"));
    }
    DS_TRY(parse_type(inner));
    if (inner.at_end()) break;
    DS_TRY(inner.expect_punct(',', ","));
  }
  p.finish_group(inner);
  return ok();
}

Status parse_variants(Parser& p) {
  DS_TRY_ASSIGN(Parser inner, p.enter_group(Delimiter::Brace, "expected curly braces"));
  while (!inner.at_end()) {
    DS_TRY(parse_outer_attributes(inner));
    DS_TRY(parse_visibility(inner));
    DS_TRY(inner.expect_ident());
    if (inner.peek_group(Delimiter::Brace)) {
      DS_TRY(parse_fields(inner, BodyKind::Named));
    } else if (inner.peek_group(Delimiter::Parenthesis)) {
      DS_TRY(parse_fields(inner, BodyKind::Tuple));
    }
    if (inner.peek_punct('=')) {
      inner.bump();
      DS_TRY(parse_expr(inner));
    }
    if (inner.at_end()) break;
    DS_TRY(inner.expect_punct(',', ","));
  }
  p.finish_group(inner);
  return ok();
}

Status parse_unit_body(Parser& p, Item& item) {
  item.body = BodyKind::Unit;
  p.bump();
  return ok();
}

Status parse_struct_body(Parser& p, Item& item) {
  if (p.peek_ident("where")) {
    DS_TRY_ASSIGN(item.where_clause, parse_where_clause(p));
    if (p.peek_group(Delimiter::Brace)) {
      item.body = BodyKind::Named;
      return parse_fields(p, BodyKind::Named);
    }
    if (p.peek_punct(';')) return parse_unit_body(p, item);
    return p.error("expected curly braces or `;`");
  }
  if (p.peek_group(Delimiter::Parenthesis)) {
    item.body = BodyKind::Tuple;
    DS_TRY(parse_fields(p, BodyKind::Tuple));
    if (p.peek_ident("where")) {
      DS_TRY_ASSIGN(item.where_clause, parse_where_clause(p));
    }
    DS_TRY(p.expect_punct(';', ";"));
    return ok();
  }
  if (p.peek_group(Delimiter::Brace)) {
    item.body = BodyKind::Named;
    return parse_fields(p, BodyKind::Named);
  }
  if (p.peek_punct(';')) return parse_unit_body(p, item);
  return p.error("expected one of: `where`, parentheses, curly braces, `;`");
}

Status parse_braced_body(Parser& p, Item& item, bool variants) {
  if (p.peek_ident("where")) {
    DS_TRY_ASSIGN(item.where_clause, parse_where_clause(p));
  }
  if (variants) return parse_variants(p);
  if (!p.peek_group(Delimiter::Brace)) {
    return p.error("expected curly braces");
  }
  return parse_fields(p, BodyKind::Named);
}

}  // namespace

Result<Item> parse_item(Parser& p) {
  Item item;
  item.range = {p.position(), p.end()};
  DS_TRY_ASSIGN(item.attrs, parse_outer_attributes(p));
  DS_TRY(parse_visibility(p));
  if (p.peek_ident("struct")) {
    item.kind = ItemKind::Struct;
  } else if (p.peek_ident("enum")) {
    item.kind = ItemKind::Enum;
  } else if (p.peek_ident("union")) {
    item.kind = ItemKind::Union;
  } else {
    return p.error("expected one of: `struct`, `enum`, `union`");
  }
  p.bump();
  DS_TRY_ASSIGN(item.name, p.expect_ident());
  DS_TRY_ASSIGN(item.generics, parse_generics(p));
  switch (item.kind) {
    case ItemKind::Struct:
      DS_TRY(parse_struct_body(p, item));
      break;
    case ItemKind::Enum:
      DS_TRY(parse_braced_body(p, item, true));
      break;
    case ItemKind::Union:
      DS_TRY(parse_braced_body(p, item, false));
      break;
  }
  item.range.end = p.consumed_end(item.range.begin);
  return item;
}

void emit_item(const TokenBuffer& tokens, const Item& item, OpWriter& out) {
  TokenIndex at = item.range.begin;
  auto copy_until = [&](TokenIndex until) {
    if (until <= at) return;
    emit_range(tokens, {at, until}, out);
    at = until;
  };
  if (!item.generics.range.empty()) {
    copy_until(item.generics.range.begin);
    emit_generics(tokens, item.generics, out);
    at = item.generics.range.end;
  }
  if (item.where_clause && !item.where_clause->has_predicates) {
    copy_until(item.where_clause->range.begin);
    at = item.where_clause->range.end;
  }
  copy_until(item.range.end);
}

}  // namespace ds
