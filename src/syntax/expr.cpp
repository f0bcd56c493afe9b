// The operator loop of expressions: binary operators by precedence, casts.
// The operands are in expr_operand.cpp.
#include "syntax/expr.h"

#include "base/optional.h"
#include "base/string.h"
#include "syntax/expr_parts.h"
#include "syntax/path.h"
#include "syntax/type.h"

namespace ds {
namespace expr_parts {
namespace {

// Checks expressions by operator precedence, with an explicit stack of levels in place of
// recursion for right-hand sides. `parse_expr_with` alternates between an operand and
// `peek_binary`, which names the next operator without consuming it; the loop then closes the
// levels that bind at least as tightly and opens one for the right side. Casts are finished inside
// the loop because a type follows them. `parse_const_arg` runs the same loop on a fork and commits
// only the forms allowed without braces. No tree is built: success just moves the parser.
struct BinaryOp {
  Op op = Op::None;
  unsigned length = 0;  // tokens
  bool inclusive = false;
  const char* error = nullptr;
};

// A result with `Op::None` and no error means that the expression ends here. In each case the
// longer spellings are tested before the shorter ones, or `<<=` would be taken for `<`.
BinaryOp peek_binary(const Parser& p, Restrictions r) {
  TokenIndex i = p.next();
  if (p.is_ident(i, "as")) return {Op::Cast, 1};
  if (i >= p.end() || !p.tokens().is_punct(i)) return {};
  switch (p.tokens().punct(i)) {
    case '=':
      if (glued(p, i, '=')) return {Op::Compare, 2};
      // `=>` belongs to a match arm, so the expression ends before it.
      if (glued(p, i, '>')) return {};
      return {Op::Assign, 1};
    case '!':
      if (glued(p, i, '=')) return {Op::Compare, 2};
      return {};
    case '<':
      if (glued(p, i, '<')) {
        if (glued(p, i + 1, '=')) return {Op::Assign, 3};
        return {Op::Shift, 2};
      }
      if (glued(p, i, '=')) return {Op::Compare, 2};
      // Refused as one token: `a<-b` is not read as `a < -b`.
      if (glued(p, i, '-')) return {Op::None, 0, false, "unexpected token: `<-`"};
      return {Op::Compare, 1};
    case '>':
      // Here `>` closes the generic argument list, so no operator that begins with it is read,
      // `>>` and `>=` included.
      if (r.const_arg) return {};
      if (glued(p, i, '>')) {
        if (glued(p, i + 1, '=')) return {Op::Assign, 3};
        return {Op::Shift, 2};
      }
      if (glued(p, i, '=')) return {Op::Compare, 2};
      return {Op::Compare, 1};
    case '+':
      if (glued(p, i, '=')) return {Op::Assign, 2};
      return {Op::Sum, 1};
    case '-':
      if (glued(p, i, '=')) return {Op::Assign, 2};
      if (glued(p, i, '>')) return {};
      return {Op::Sum, 1};
    case '*':
    case '/':
    case '%':
      if (glued(p, i, '=')) return {Op::Assign, 2};
      return {Op::Product, 1};
    case '^':
      if (glued(p, i, '=')) return {Op::Assign, 2};
      return {Op::BitXor, 1};
    case '&':
      if (glued(p, i, '&')) return {Op::And, 2};
      if (glued(p, i, '=')) return {Op::Assign, 2};
      return {Op::BitAnd, 1};
    case '|':
      if (glued(p, i, '|')) return {Op::Or, 2};
      if (glued(p, i, '=')) return {Op::Assign, 2};
      return {Op::BitOr, 1};
    case '.':
      // A single dot is no binary operator.
      if (!glued(p, i, '.')) return {};
      if (glued(p, i + 1, '.')) return {Op::None, 0, false, "unexpected token: `...`"};
      if (glued(p, i + 1, '=')) return {Op::Range, 3, true};
      return {Op::Range, 2};
    default:
      return {};
  }
}

// Joins identifiers and punctuation without spaces, as in `std::usize`; other tokens are left out.
String path_text(const TokenBuffer& tokens, const Path& path) {
  String text;
  for (TokenIndex i = path.range.begin; i < path.range.end; ++i) {
    if (tokens.is_ident(i)) text += tokens.text(i);
    if (tokens.is_punct(i)) text += tokens.punct(i);
  }
  return text;
}

// `x as usize < y`: the `<` was read as generic arguments of the type; the
// compiler's error says so.
Optional<Error> generic_args_after_cast(const Parser& p) {
  // Reads the path again on a fork, so `p` does not move. The message applies only if a `<` comes
  // right after the path.
  Fork probe = p.fork();
  if (!peek_path_start(*probe)) return {};
  Result<Path> path = parse_path(*probe, PathStyle::Expr);
  if (!path.ok() || !probe->peek_punct('<')) return {};
  String name = path_text(p.tokens(), path.value());
  if (probe->peek_punct2('<', '<')) {
    return probe->error(concat(
        {"`<<` is interpreted as a start of generic arguments for `", name, "`, not a shift"}));
  }
  return probe->error(concat(
      {"`<` is interpreted as a start of generic arguments for `", name, "`, not a comparison"}));
}

// The type after `as`, and the compiler's errors for what may not follow it.
Status parse_cast_type(Parser& p) {
  // Tried on a fork: if the type fails, `p` still stands at its start, where
  // `generic_args_after_cast` has to begin.
  Fork attempt = p.fork();
  Status type = parse_type_no_plus(*attempt);
  if (!type.ok()) {
    if (Optional<Error> error = generic_args_after_cast(p)) return std::move(*error);
    return type;
  }
  attempt.commit(p);
  // A range may follow a cast, as in `0 as T..n`, so `..` is let through.
  if (p.peek_punct('.') && !peek_range(p)) {
    TokenIndex member = p.nth(1);
    if (p.is_ident(member, "await")) return p.error("cast cannot be followed by `.await`");
    // A name followed by `(` or `::` is a method call, as in `.f()` or `.f::<U>()`; the rest
    // counts as a field.
    bool method = p.is_ident(member) && (p.is_group(p.after(member), Delimiter::Parenthesis) ||
                                         p.is_punct2(p.after(member), ':', ':'));
    return p.error(method ? "cast cannot be followed by a method call"
                          : "cast cannot be followed by a field access");
  }
  if (p.peek_punct('?')) return p.error("cast cannot be followed by `?`");
  if (p.peek_group(Delimiter::Bracket)) return p.error("cast cannot be followed by indexing");
  if (p.peek_group(Delimiter::Parenthesis)) {
    return p.error("cast cannot be followed by a function call");
  }
  return ok();
}

}  // namespace

Status parse_expr_with(Parser& p, Restrictions r) {
  Vec<Level> levels{Level{0}};
  DS_TRY(parse_operand(p, r, levels));
  while (true) {
    BinaryOp op = peek_binary(p, r);
    if (op.error) return p.error(op.error);
    // Close the levels the operator does not belong to.
    while (levels.back().ended || op.op == Op::None || precedence(op.op) <= levels.back().bound) {
      // The bottom level has nothing to return to, so the whole expression is done and the next
      // token is left to the caller.
      if (levels.size() == 1) return ok();
      Level done = levels.back();
      levels.pop_back();
      // Records that the left side is now a comparison. In `a < b < c` the second `<` closes the
      // level of the first, finds this flag set and is refused as chained.
      levels.back().lhs_compare = done.opener == Op::Compare;
      // A finished range takes no further operator: in `a..b..c` parsing stops before the second
      // `..`.
      if (done.opener == Op::Range) levels.back().ended = true;
    }
    Level& level = levels.back();
    if (op.op == Op::Compare && level.lhs_compare) {
      return p.error("comparison operators cannot be chained");
    }
    // Kept for the error below, as the position has moved past the operator by then.
    TokenIndex start = p.next();
    for (unsigned k = 0; k < op.length; ++k) p.bump();
    switch (op.op) {
      case Op::Cast:
        DS_TRY(parse_cast_type(p));
        level.lhs_compare = false;
        continue;
      case Op::Range:
        // `a..` is complete without a right side, so its level ends; `a..=` needs one.
        if (!can_begin_expr(p, r)) {
          if (op.inclusive) return Error::at(p.tokens().span(start), "inclusive range with no end");
          level.ended = true;
          continue;
        }
        levels.push_back(Level{precedence(Op::Range), Op::Range});
        break;
      case Op::Assign:
        // The bound is one below the operator's own precedence, so a second `=` does not close
        // this level and `a = b = c` groups to the right. The default case uses the precedence
        // itself, so `a - b - c` groups to the left.
        levels.push_back(Level{precedence(Op::Assign) - 1, Op::Assign});
        break;
      default:
        levels.push_back(Level{precedence(op.op), op.op});
        break;
    }
    DS_TRY(parse_operand(p, r, levels));
  }
}

}  // namespace expr_parts

using expr_parts::parse_expr_with;
using expr_parts::Restrictions;

Status parse_expr(Parser& p) {
  return parse_expr_with(p, Restrictions{});
}

Status parse_const_arg(Parser& p) {
  if (p.peek_group(Delimiter::Brace)) return expr_parts::parse_block(p);
  Span start = p.span();
  Fork full = p.fork();
  // Reads the longest expression first, only to learn where it ends. The plain form read below
  // must end at the same token: for `N + 1` it stops after `N`, so braces are demanded.
  DS_TRY(parse_expr_with(*full, Restrictions{.const_arg = true}));
  // Unbraced, only a literal, `-` literal, or a single identifier.
  Fork simple = p.fork();
  bool valid = false;
  if (simple->peek_punct('-') && simple->is_literal(simple->nth(1))) {
    simple->bump();
    simple->bump();
    valid = true;
  } else if (simple->peek_literal() || simple->peek_ident("true") || simple->peek_ident("false")) {
    simple->bump();
    valid = true;
  } else if (expr_parts::peek_path_start(*simple)) {
    Result<Path> path = parse_path(*simple, PathStyle::Expr);
    // `N` passes, while a path of several segments such as `a::N` does not.
    valid = path.ok() && path->single_ident().has_value();
  }
  // Compares the next tokens and not the raw positions, which may differ by delimiters of
  // invisible groups.
  if (!valid || simple->next() != full->next()) {
    return Error::at(
        start, "expressions must be enclosed in braces to be used as const generic arguments");
  }
  full.commit(p);
  return ok();
}

}  // namespace ds
