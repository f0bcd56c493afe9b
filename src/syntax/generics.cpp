/*
 * Reads generic parameter lists and where clauses into token positions, and prints lists back from
 * them. Parsing keeps no syntax tree: types, bounds and defaults are only checked and stepped
 * over, while each parameter's kind, range and comma are recorded. The emitters later copy those
 * ranges out of the same TokenBuffer, so the indices mean nothing with another buffer. A
 * `for<...>` binder in a where predicate goes through parse_generics too.
 */
#include "syntax/generics.h"

#include "syntax/attr.h"
#include "syntax/expr.h"
#include "syntax/type.h"

namespace ds {

std::size_t Generics::count(GenericParam::Kind kind) const {
  std::size_t n = 0;
  for (const GenericParam& param : params) n += param.kind == kind;
  return n;
}

namespace {

// Records only the kind and the range; `comma` stays unset until parse_generics sees the
// separator.
Result<GenericParam> parse_generic_param(Parser& p) {
  GenericParam param;
  param.range.begin = p.position();
  DS_TRY(parse_outer_attributes(p));
  if (p.peek_lifetime()) {
    param.kind = GenericParam::Kind::Lifetime;
    DS_TRY(p.expect_lifetime());
    // A `:` that is the first half of `::` starts no bounds and is left unread.
    if (p.peek_punct(':') && !p.peek_path_sep()) {
      p.bump();
      DS_TRY(parse_lifetime_bounds(p));
    }
  } else if (p.peek_ident("const")) {
    param.kind = GenericParam::Kind::Const;
    p.bump();
    DS_TRY(p.expect_ident());
    DS_TRY(p.expect_punct(':'));
    DS_TRY(parse_type(p));
    if (p.peek_punct('=')) {
      p.bump();
      DS_TRY(parse_const_arg(p));
    }
  } else {
    param.kind = GenericParam::Kind::Type;
    DS_TRY(p.expect_ident());
    if (p.peek_punct(':') && !p.peek_path_sep()) {
      p.bump();
      DS_TRY(parse_bounds(p));
    }
    if (p.peek_punct('=')) {
      p.bump();
      DS_TRY(parse_type(p));
    }
  }
  // Takes in the closing delimiters of invisible groups opened within the parameter, so that
  // emit_range can copy such a group whole.
  param.range.end = p.consumed_end(param.range.begin);
  return param;
}

// `where <T> ...` would be a parameter list, which the language reserves;
// `where <T as Trait>::A` and `where <a::B as Trait>::A` are qualified paths.
// A list is `<` followed by `#`, `>`, `const`, or a name or lifetime and then
// `>`, `,`, `=` or a `:` that is no half of `::`, as the compiler decides.
// A type from a macro fragment is an invisible group, never a list.
bool peek_where_generics(const Parser& p) {
  if (!p.peek_punct('<') || p.next() != p.position()) return false;
  TokenIndex second = p.nth(1);
  if (p.is_punct(second, '#') || p.is_punct(second, '>') || p.is_ident(second, "const")) {
    return true;
  }
  TokenIndex third = p.nth(2);
  // In `<'a>` the tokens are `<`, `'`, `a`, `>`, so the deciding token is the fourth.
  if (p.is_punct(second, '\'')) third = p.nth(3);  // a lifetime is two tokens
  // `_` counts as an identifier token but cannot name a parameter.
  bool name = (p.is_ident(second) && !p.is_ident(second, "_")) || p.is_punct(second, '\'');
  if (!name) return false;
  if (p.is_punct(third, ':')) return !p.is_punct2(third, ':', ':');
  if (p.is_punct(third, '=')) return !p.is_punct2(third, '=', '=') && !p.is_punct2(third, '=', '>');
  return p.is_punct(third, '>') || p.is_punct(third, ',');
}

Status parse_where_predicate(Parser& p) {
  if (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    DS_TRY(p.expect_punct(':'));
    return parse_lifetime_bounds(p);
  }
  if (p.peek_ident("for")) {
    // `for<'a> &'a T: Trait`
    p.bump();
    // The binder is parsed only to check it and move past it; the type it applies to follows.
    DS_TRY(parse_generics(p));
  } else if (peek_where_generics(p)) {
    return p.error("generic parameters on `where` clauses are reserved for future use");
  }
  DS_TRY(parse_type(p));
  DS_TRY(p.expect_punct(':'));
  return parse_bounds(p);
}

// Tested where a predicate could start, so a bare `where` before `{` is accepted and leaves
// has_predicates false.
bool ends_where_clause(const Parser& p) {
  return p.at_end() || p.peek_group(Delimiter::Brace) || p.peek_punct(';') || p.peek_punct('=');
}

}  // namespace

Result<Generics> parse_generics(Parser& p) {
  Generics generics;
  // Without a `<` the range stays empty at the current position, which is how emit_item tells that
  // no list was written.
  generics.range.begin = generics.range.end = p.position();
  if (!p.peek_punct('<')) return generics;
  generics.range.begin = p.next();
  generics.lt = p.bump();
  DS_TRY(parse_separated(
      p, at_closing_angle,
      [&](Parser& q) -> Status {
        DS_TRY_ASSIGN(GenericParam param, parse_generic_param(q));
        generics.params.push_back(param);
        return ok();
      },
      [&](TokenIndex comma) { generics.params.back().comma = comma; }));
  // Taken without a check: parse_separated has to stop in front of the `>`.
  generics.gt = p.bump();
  generics.range.end = p.position();
  return generics;
}

Result<WhereClause> parse_where_clause(Parser& p) {
  WhereClause clause;
  clause.range.begin = p.position();
  DS_TRY_ASSIGN(clause.where_token, p.expect_keyword("where"));
  DS_TRY(parse_separated(p, ends_where_clause, [&](Parser& q) -> Status {
    clause.has_predicates = true;
    return parse_where_predicate(q);
  }));
  clause.range.end = p.consumed_end(clause.range.begin);
  return clause;
}

void emit_range(const TokenBuffer& tokens, TokenRange range, OpWriter& out) {
  for (TokenIndex i = range.begin; i < range.end;) {
    // The group closes outside the range: only its opener is skipped, and its contents are then
    // copied one tree at a time.
    if (tokens.is_open(i, Delimiter::None) && tokens.partner(i) >= range.end) {
      ++i;
    } else if (tokens.is_close(i)) {
      ++i;
    } else {
      out.copy(i);
      i = tokens.tree_end(i);
    }
  }
}

void emit_generics(const TokenBuffer& tokens, const Generics& generics, OpWriter& out) {
  if (generics.params.empty()) return;
  out.copy(*generics.lt);
  bool comma_pending = false;
  // Two passes keep the written order within each kind. `<T, 'a>` prints `'a`, then an added `,`,
  // then `T` with its own comma: `<'a, T,>`.
  for (const GenericParam& param : generics.params) {
    if (param.kind != GenericParam::Kind::Lifetime) continue;
    emit_range(tokens, param.range, out);
    if (param.comma) out.copy(*param.comma);
    comma_pending = !param.comma;
  }
  for (const GenericParam& param : generics.params) {
    if (param.kind == GenericParam::Kind::Lifetime) continue;
    if (comma_pending) {
      out.punct(',');
      comma_pending = false;
    }
    emit_range(tokens, param.range, out);
    if (param.comma) out.copy(*param.comma);
  }
  out.copy(generics.gt);
}

}  // namespace ds
