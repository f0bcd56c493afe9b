#include "syntax/type.h"

#include "syntax/attr.h"
#include "syntax/expr.h"
#include "syntax/path.h"
#include "syntax/type_parts.h"

namespace ds {
namespace {

using type_parts::parse_binder;
using type_parts::parse_bound_list;
using type_parts::parse_more_bounds;
using type_parts::parse_path_with_args;
using type_parts::parse_return_type;
using type_parts::parse_trait_bound;
using type_parts::PathUse;
using type_parts::Plus;

Status parse_type_inner(Parser& p, Plus plus);
Status parse_fn_ptr_param(Parser& p);

bool peek_fn_ptr_start(const Parser& p) {
  return p.peek_ident("fn") || p.peek_ident("unsafe") || p.peek_ident("extern");
}

// `fn(A, b: B, ...) -> C` with its qualifiers; a `for<...>` binder is read
// by the caller.
Status parse_fn_ptr(Parser& p) {
  return p.nested([&]() -> Status {
    if (p.peek_ident("unsafe")) p.bump();
    if (p.peek_ident("extern")) {
      p.bump();
      if (p.peek_literal()) p.bump();
    }
    DS_TRY(p.expect_keyword("fn"));
    DS_TRY(p.parse_group(Delimiter::Parenthesis, "expected `(`", [](Parser& inner) {
      return parse_terminated(inner, parse_fn_ptr_param);
    }));
    return parse_return_type(p);
  });
}

// One parameter of a function pointer type: `A`, `b: B` or `...`.
Status parse_fn_ptr_param(Parser& p) {
  DS_TRY(parse_outer_attributes(p));
  if (p.peek_punct('.') && p.is_punct(p.nth(1), '.') && p.is_punct(p.nth(2), '.')) {
    p.bump();
    p.bump();
    p.bump();
    return ok();
  }
  // A name is `ident:` or `_:`, possibly after `mut` or `&` (patterns the
  // parser reads here and later rejects).
  unsigned offset = 0;
  if (p.peek_ident("mut") || p.peek_punct('&')) offset = 1;
  if (p.peek_punct('&') && p.is_punct(p.nth(1), '&')) offset = 2;
  TokenIndex name = p.nth(offset);
  TokenIndex colon = p.nth(offset + 1);
  if (p.is_ident(name) && p.is_punct(colon, ':') && !p.is_punct2(colon, ':', ':')) {
    for (unsigned k = 0; k < offset + 2; ++k) p.bump();
  }
  return parse_type(p);
}
// `impl Bounds` or `dyn Bounds`. Bounds are read greedily; where the type
// takes no `+`, more than one is the compiler's "ambiguous `+`" error.
Status parse_impl_dyn(Parser& p, Plus plus) {
  TokenIndex keyword = p.bump();
  DS_TRY_ASSIGN(type_parts::BoundList bounds, parse_bound_list(p));
  if (plus == Plus::Forbidden && (bounds.count > 1 || bounds.trailing_plus)) {
    return Error::at(p.tokens().span(keyword), "ambiguous `+` in a type");
  }
  return ok();
}

// A type that is no path may not be followed by `+` where types take one.
Status check_no_plus(const Parser& p, Plus plus) {
  if (plus == Plus::Allowed && p.peek_punct('+') && !p.peek_punct2('+', '=')) {
    return p.error("expected a path on the left-hand side of `+`");
  }
  return ok();
}
// `(...)`: the unit type, a tuple, or a parenthesized type.
Status parse_paren_type(Parser& p, Plus plus) {
  bool tuple = false;
  auto contents = [&](Parser& inner) -> Status {
    if (inner.at_end()) {
      tuple = true;  // the unit type
      return ok();
    }
    DS_TRY(parse_type(inner));
    while (inner.peek_punct(',')) {
      inner.bump();
      tuple = true;
      if (inner.at_end()) break;
      DS_TRY(parse_type(inner));
    }
    return ok();
  };
  return p.nested([&]() -> Status {
    DS_TRY(p.parse_next_group(contents));
    if (tuple) return check_no_plus(p, plus);
    // `(Trait) + Send` continues a trait object.
    return parse_more_bounds(p, plus);
  });
}

// `&'a mut T`.
Status parse_reference_type(Parser& p, Plus plus) {
  return p.nested([&]() -> Status {
    p.bump();
    if (p.peek_lifetime()) DS_TRY(p.expect_lifetime());
    if (p.peek_ident("mut")) p.bump();
    DS_TRY(parse_type_inner(p, Plus::Forbidden));
    return check_no_plus(p, plus);
  });
}

// `*const T`, `*mut T`.
Status parse_pointer_type(Parser& p, Plus plus) {
  return p.nested([&]() -> Status {
    p.bump();
    if (!p.peek_ident("const") && !p.peek_ident("mut")) {
      return p.error("expected `mut` or `const` keyword in raw pointer type");
    }
    p.bump();
    DS_TRY(parse_type_inner(p, Plus::Forbidden));
    return check_no_plus(p, plus);
  });
}

// `[T]`, `[T; N]`.
Status parse_slice_type(Parser& p, Plus plus) {
  auto contents = [](Parser& inner) -> Status {
    DS_TRY(parse_type(inner));
    if (!inner.peek_punct(';')) return ok();
    inner.bump();
    return parse_expr(inner);
  };
  return p.nested([&]() -> Status {
    DS_TRY(p.parse_next_group(contents));
    return check_no_plus(p, plus);
  });
}

// `for<'a> fn(...)` or a higher-ranked bare trait object `for<'a> Fn(&'a u8)`.
Status parse_for_type(Parser& p, Plus plus) {
  DS_TRY(parse_binder(p));
  if (peek_fn_ptr_start(p)) {
    DS_TRY(parse_fn_ptr(p));
    return check_no_plus(p, plus);
  }
  DS_TRY(parse_trait_bound(p));
  return parse_more_bounds(p, plus);
}

// A path type, a macro call, or the first bound of a bare trait object
// (`Trait + Send`).
Status parse_path_type(Parser& p, Plus plus) {
  DS_TRY_ASSIGN(PathUse use, parse_path_with_args(p));
  if (use == PathUse::MacroCall) return check_no_plus(p, plus);
  return parse_more_bounds(p, plus);
}

Status parse_simple_type(Parser& p, Plus plus) {
  p.bump();
  return check_no_plus(p, plus);
}

Status parse_fn_ptr_type(Parser& p, Plus plus) {
  DS_TRY(parse_fn_ptr(p));
  return check_no_plus(p, plus);
}

Status parse_qualified_type(Parser& p, Plus plus) {
  DS_TRY(parse_qualified_path(p, PathStyle::Type));
  return check_no_plus(p, plus);
}

// `?Sized` standing as a bare trait object.
Status parse_maybe_bound_type(Parser& p, Plus plus) {
  DS_TRY(parse_trait_bound(p));
  return parse_more_bounds(p, plus);
}

// A type fragment from a macro: one type, whatever surrounds it.
Status parse_fragment_type(Parser& p) {
  return p.parse_fragment(
      [](Parser& group) { return group.nested([&] { return parse_type(group); }); });
}

// Dispatches on the first token; each form has its own function so that the
// frames on a deeply nested path stay small. A form that holds other types
// takes a nesting level; a path takes one for each argument list, and a
// type that holds no other (`u8`, `_`, `!`) takes none.
Status parse_type_inner(Parser& p, Plus plus) {
  if (p.peek_fragment()) return parse_fragment_type(p);
  TokenIndex i = p.next();
  if (p.is_group(i, Delimiter::Parenthesis)) return parse_paren_type(p, plus);
  if (p.is_group(i, Delimiter::Bracket)) return parse_slice_type(p, plus);
  if (p.is_punct(i, '!')) return parse_simple_type(p, plus);
  if (p.is_punct(i, '&')) return parse_reference_type(p, plus);
  if (p.is_punct(i, '*')) return parse_pointer_type(p, plus);
  if (p.is_punct(i, '<')) return parse_qualified_type(p, plus);
  if (p.is_punct(i, '?')) return parse_maybe_bound_type(p, plus);
  if (p.peek_path_sep()) return parse_path_type(p, plus);
  if (!p.is_ident(i)) return p.error("expected type");
  std::string_view text = p.tokens().text(i);
  if (text == "_") return parse_simple_type(p, plus);
  if (text == "fn" || text == "unsafe" || text == "extern") return parse_fn_ptr_type(p, plus);
  if (text == "impl" || text == "dyn") return parse_impl_dyn(p, plus);
  if (text == "for") return parse_for_type(p, plus);
  if (!is_reserved_word(text) || text == "Self" || text == "self" || text == "super" ||
      text == "crate") {
    return parse_path_type(p, plus);
  }
  return p.error("expected type");
}

}  // namespace

Status parse_type(Parser& p) {
  return parse_type_inner(p, Plus::Allowed);
}

Status parse_type_no_plus(Parser& p) {
  return parse_type_inner(p, Plus::Forbidden);
}

Status parse_qualified_path(Parser& p, PathStyle style) {
  return p.nested([&]() -> Status {
    DS_TRY(p.expect_punct('<'));
    DS_TRY(parse_type(p));
    if (p.peek_ident("as")) {
      p.bump();
      // The trait may take parenthesized arguments: `<F as FnOnce(u8)>::Output`.
      DS_TRY(parse_path_with_args(p));
    }
    DS_TRY(p.expect_punct('>'));
    DS_TRY(p.expect_path_sep());
    DS_TRY(parse_path(p, style));
    return ok();
  });
}
Status parse_type_after_path(Parser& p, const Path& path) {
  DS_TRY_ASSIGN(PathUse use, type_parts::parse_after_path(p, path));
  if (use == PathUse::MacroCall) return check_no_plus(p, Plus::Allowed);
  return parse_more_bounds(p, Plus::Allowed);
}

}  // namespace ds
