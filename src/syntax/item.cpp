#include "syntax/item.h"

#include "syntax/expr.h"
#include "syntax/type.h"

namespace ds {
namespace {

// `{ a: A, pub b: B }` or `(A, pub B)`: the group at `p`.
Status parse_fields(Parser& p, BodyKind kind) {
  return p.parse_next_group([kind](Parser& inner) {
    return parse_terminated(inner, [kind](Parser& field) -> Status {
      DS_TRY(parse_outer_attributes(field));
      DS_TRY(parse_visibility(field));
      if (kind == BodyKind::Named) {
        DS_TRY(field.expect_ident());
        DS_TRY(field.expect_punct(':'));
      }
      return parse_type(field);
    });
  });
}

Status parse_variant(Parser& p) {
  DS_TRY(parse_outer_attributes(p));
  DS_TRY(parse_visibility(p));
  DS_TRY(p.expect_ident());
  if (p.peek_group(Delimiter::Brace)) {
    DS_TRY(parse_fields(p, BodyKind::Named));
  } else if (p.peek_group(Delimiter::Parenthesis)) {
    DS_TRY(parse_fields(p, BodyKind::Tuple));
  }
  if (!p.peek_punct('=')) return ok();
  p.bump();
  return parse_expr(p);
}

Status parse_variants(Parser& p) {
  return p.parse_group(Delimiter::Brace, "expected curly braces",
                       [](Parser& inner) { return parse_terminated(inner, parse_variant); });
}

Status parse_unit_body(Parser& p, Item& item) {
  item.body = BodyKind::Unit;
  p.bump();
  return ok();
}

Status parse_struct_body(Parser& p, Item& item) {
  Lookahead body(p);
  if (body.peek_keyword("where")) {
    DS_TRY_ASSIGN(item.where_clause, parse_where_clause(p));
    Lookahead after_where(p);
    if (after_where.peek_group(Delimiter::Brace)) {
      item.body = BodyKind::Named;
      return parse_fields(p, BodyKind::Named);
    }
    if (after_where.peek_punct(';')) return parse_unit_body(p, item);
    return after_where.error();
  }
  if (body.peek_group(Delimiter::Parenthesis)) {
    item.body = BodyKind::Tuple;
    DS_TRY(parse_fields(p, BodyKind::Tuple));
    if (p.peek_ident("where")) {
      DS_TRY_ASSIGN(item.where_clause, parse_where_clause(p));
    }
    DS_TRY(p.expect_punct(';'));
    return ok();
  }
  if (body.peek_group(Delimiter::Brace)) {
    item.body = BodyKind::Named;
    return parse_fields(p, BodyKind::Named);
  }
  if (body.peek_punct(';')) return parse_unit_body(p, item);
  return body.error();
}

// The where clause and braced body of an enum (its variants) or a union (its
// fields).
Status parse_braced_body(Parser& p, Item& item) {
  if (p.peek_ident("where")) {
    DS_TRY_ASSIGN(item.where_clause, parse_where_clause(p));
  }
  if (item.kind == ItemKind::Enum) return parse_variants(p);
  Lookahead body(p);
  if (!body.peek_group(Delimiter::Brace)) return body.error();
  return parse_fields(p, BodyKind::Named);
}

}  // namespace

Result<Item> parse_item(Parser& p) {
  Item item;
  item.range = {p.position(), p.end()};
  DS_TRY_ASSIGN(item.attrs, parse_outer_attributes(p));
  DS_TRY(parse_visibility(p));
  Lookahead keyword(p);
  if (keyword.peek_keyword("struct")) {
    item.kind = ItemKind::Struct;
  } else if (keyword.peek_keyword("enum")) {
    item.kind = ItemKind::Enum;
  } else if (keyword.peek_keyword("union")) {
    item.kind = ItemKind::Union;
  } else {
    return keyword.error();
  }
  p.bump();
  DS_TRY_ASSIGN(item.name, p.expect_ident());
  DS_TRY_ASSIGN(item.generics, parse_generics(p));
  if (item.kind == ItemKind::Struct) {
    DS_TRY(parse_struct_body(p, item));
  } else {
    DS_TRY(parse_braced_body(p, item));
  }
  item.range.end = p.consumed_end(item.range.begin);
  return item;
}

namespace {

// Whether a lifetime parameter stands behind another kind of parameter.
bool lifetimes_out_of_order(const Generics& generics) {
  bool other_seen = false;
  for (const GenericParam& param : generics.params) {
    if (param.kind != GenericParam::Kind::Lifetime) {
      other_seen = true;
    } else if (other_seen) {
      return true;
    }
  }
  return false;
}

// Whether an invisible group (a macro fragment, an empty `$vis` too) stands
// at the top level of `range`.
bool holds_top_level_fragment(const TokenBuffer& tokens, TokenRange range) {
  for (TokenIndex i = range.begin; i < range.end; i = tokens.tree_end(i)) {
    if (tokens.is_open(i, Delimiter::None)) return true;
  }
  return false;
}

}  // namespace

void emit_item(const TokenBuffer& tokens, const Item& item, OpWriter& out) {
  // The compiler's parser looks through an invisible group that a plug-in
  // makes, so a top-level fragment keeps its meaning only inside the item
  // stream as the compiler handed it over: the whole item, copied unchanged.
  // Dropping an empty `<>` or `where` changes nothing the compiler reads, so
  // it is left out for such an item; only lifetimes written after other
  // parameters, which the compiler refuses, are still put first.
  if (!lifetimes_out_of_order(item.generics) && holds_top_level_fragment(tokens, item.range)) {
    emit_range(tokens, item.range, out);
    return;
  }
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
