// Bounds: trait bounds with their binders and qualifiers, lifetimes and
// `use<...>` captures, bound lists, and the trait paths they name.
#include "syntax/type_parts.h"

#include <string_view>

#include "syntax/generics.h"
#include "syntax/type.h"

namespace ds::type_parts {
namespace {

// `(A, B) -> C` on the last segment of a trait path (`Fn(A, B) -> C`).
Status parse_paren_args(Parser& p) {
  // The `::` is optional: `Fn(A)` and `Fn::(A)` are both read.
  if (p.peek_path_sep()) DS_TRY(p.expect_path_sep());
  return p.nested([&]() -> Status {
    DS_TRY(p.parse_group(Delimiter::Parenthesis, "expected `(`",
                         [](Parser& inner) { return parse_terminated(inner, parse_type); }));
    return parse_return_type(p);
  });
}

bool peek_paren_args(const Parser& p, const Path& path) {
  // Parenthesized arguments never follow angle-bracketed ones on a segment.
  if (path.range.end > path.range.begin && p.tokens().is_punct(path.range.end - 1, '>')) {
    return false;
  }
  if (p.peek_group(Delimiter::Parenthesis)) return true;
  // `::` is two tokens, so the group after it is the token at offset 2.
  return p.peek_path_sep() && p.is_group(p.nth(2), Delimiter::Parenthesis);
}

// Decides whether the list goes on. A token that starts no bound, such as `,`, `=` or `{`, ends it
// without an error, which is how empty lists and a trailing `+` are accepted.
bool peek_bound_start(const Parser& p) {
  // `!` counts as a start so that `parse_trait_bound` can refuse it with its own message.
  if (p.peek_lifetime() || p.peek_punct('?') || p.peek_punct('!') || p.peek_path_sep() ||
      p.peek_group(Delimiter::Parenthesis) || p.peek_group(Delimiter::Bracket)) {
    return true;
  }
  if (!p.peek_ident()) return false;
  std::string_view text = p.tokens().text(p.next());
  return !is_reserved_word(text) || text == "for" || text == "const" || text == "async" ||
         text == "use" || text == "Self" || text == "self" || text == "super" || text == "crate" ||
         text == "dyn";
}

// `use<'a, T, Self>`.
Status parse_precise_capture(Parser& p) {
  DS_TRY(p.expect_keyword("use"));
  DS_TRY(p.expect_punct('<'));
  auto capture = [](Parser& arg) -> Status {
    if (arg.peek_lifetime()) {
      DS_TRY(arg.expect_lifetime());
    } else if (arg.peek_ident("Self")) {
      arg.bump();
    } else {
      DS_TRY(arg.expect_ident());
    }
    return ok();
  };
  DS_TRY(parse_separated(p, at_closing_angle, capture));
  // The list stops in front of the closing `>`, which is consumed here.
  p.bump();
  return ok();
}

}  // namespace

Status parse_binder(Parser& p) {
  return p.nested([&]() -> Status {
    DS_TRY(p.expect_keyword("for"));
    // Tested before `parse_generics` so that a `for` with no parameter list gets this message.
    if (!p.peek_punct('<')) return p.error("expected `<`");
    DS_TRY(parse_generics(p));
    return ok();
  });
}

// Without an arrow this succeeds and consumes nothing. The type is read without `+`, so in `Fn()
// -> A + Send` the `+ Send` is left to the enclosing bound list.
Status parse_return_type(Parser& p) {
  if (!p.peek_punct2('-', '>')) return ok();
  p.bump();
  p.bump();
  return parse_type_no_plus(p);
}

Result<PathUse> parse_after_path(Parser& p, const Path& path) {
  // `a != b` is a comparison, not a macro call, and a `!` with no group behind it is left alone.
  // The two bumps take the `!` and then the whole group.
  if (p.peek_punct('!') && !p.peek_punct2('!', '=') && p.is_group(p.nth(1))) {
    p.bump();
    p.bump();
    return PathUse::MacroCall;
  }
  if (peek_paren_args(p, path)) DS_TRY(parse_paren_args(p));
  return PathUse::Path;
}

Result<PathUse> parse_path_with_args(Parser& p) {
  DS_TRY_ASSIGN(Path path, parse_path(p, PathStyle::Type));
  return parse_after_path(p, path);
}

Status parse_trait_bound(Parser& p) {
  if (p.peek_ident("for")) DS_TRY(parse_binder(p));
  // Constness: `const` or `[const]`.
  if (p.peek_ident("const")) {
    p.bump();
  } else if (p.peek_group(Delimiter::Bracket)) {
    TokenIndex open = p.next();
    // The group is inspected before it is consumed, so the error lands on its opening bracket.
    TokenRange inside = p.tokens().contents(open);
    if (inside.size() != 1 || !p.tokens().is_ident(inside.begin) ||
        p.tokens().text(inside.begin) != "const") {
      return p.error("expected `[const]`");
    }
    p.bump();
  }
  if (p.peek_ident("async")) p.bump();
  if (p.peek_punct('?')) {
    p.bump();
  } else if (p.peek_punct('!')) {
    return p.error("negative bounds are not supported");
  }
  // A binder is also taken after the modifiers, as in `?for<'a> Tr<'a>`.
  if (p.peek_ident("for")) DS_TRY(parse_binder(p));
  DS_TRY(parse_path_with_args(p));
  return ok();
}

namespace {

Status parse_bound(Parser& p) {
  if (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    return ok();
  }
  if (p.peek_ident("use")) return parse_precise_capture(p);
  if (p.peek_group(Delimiter::Parenthesis)) {
    // Parentheses cost one nesting level and hold a single trait bound; lifetimes are refused
    // inside them.
    return p.nested([&] {
      return p.parse_next_group([](Parser& inner) -> Status {
        if (inner.peek_lifetime()) return inner.error("lifetime bounds may not be parenthesized");
        return parse_trait_bound(inner);
      });
    });
  }
  return parse_trait_bound(p);
}

}  // namespace

Result<BoundList> parse_bound_list(Parser& p) {
  BoundList list;
  while (peek_bound_start(p)) {
    DS_TRY(parse_bound(p));
    ++list.count;
    // `A + B` gives a count of 2 and no trailing plus. `A + B +` also counts 2 but leaves the flag
    // set, because the loop then ends at `peek_bound_start`. `+=` is an operator of its own and
    // does not continue the list.
    list.trailing_plus = p.peek_punct('+') && !p.peek_punct2('+', '=');
    if (!list.trailing_plus) break;
    p.bump();
  }
  return list;
}

// Continues after a first bound that the caller has read. Where a plus is forbidden, the `+` stays
// unread for the caller.
Status parse_more_bounds(Parser& p, Plus plus) {
  if (plus == Plus::Forbidden || !p.peek_punct('+') || p.peek_punct2('+', '=')) return ok();
  p.bump();
  DS_TRY(parse_bound_list(p));
  return ok();
}

}  // namespace ds::type_parts

namespace ds {

Status parse_bounds(Parser& p) {
  DS_TRY(type_parts::parse_bound_list(p));
  return ok();
}

// Accepts an empty list and a trailing `+`, since the loop just ends when no lifetime follows.
Status parse_lifetime_bounds(Parser& p) {
  while (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    if (!p.peek_punct('+')) break;
    p.bump();
  }
  return ok();
}

}  // namespace ds
