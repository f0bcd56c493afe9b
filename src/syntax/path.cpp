#include "syntax/path.h"

#include "syntax/expr.h"
#include "syntax/type.h"

namespace ds {
namespace {

bool peek_generic_args(const Parser& p, PathStyle style) {
  if (style == PathStyle::Mod) return false;
  if (p.peek_path_sep()) return p.is_punct(p.nth(2), '<');
  return style == PathStyle::Type && p.peek_punct('<') && !p.peek_punct2('<', '=');
}

// One segment; gives whether it carries generic arguments.
Result<bool> parse_segment(Parser& p, PathStyle style, TokenIndex& ident) {
  TokenIndex i = p.next();
  if (p.is_ident(i)) {
    std::string_view text = p.tokens().text(i);
    if (text == "self" || text == "super" || text == "crate" || text == "try") {
      ident = p.bump();
      return false;
    }
    if (text == "Self") {
      ident = p.bump();
    } else {
      DS_TRY_ASSIGN(ident, p.expect_ident());
    }
  } else {
    DS_TRY_ASSIGN(ident, p.expect_ident());
  }
  if (!peek_generic_args(p, style)) return false;
  DS_TRY(parse_generic_args(p));
  return true;
}

// `Name = Type`, `Name: Bounds` and their forms with generic arguments.
bool peek_assoc_item(const Parser& p) {
  TokenIndex i = p.next();
  if (!p.is_ident(i) || is_reserved_word(p.tokens().text(i))) return false;
  TokenIndex j = p.after(i);
  if (p.is_punct(j, '<') && !p.is_punct2(j, '<', '=')) {
    // Skip balanced `<...>` to see what follows.
    int depth = 0;
    for (; j < p.end(); j = p.after(j)) {
      if (p.is_punct(j, '<')) ++depth;
      if (p.is_punct(j, '>') && --depth == 0) break;
      if (p.is_punct(j, ';') || p.is_group(j, Delimiter::Brace)) return false;
    }
    if (j >= p.end()) return false;
    j = p.after(j);
  }
  if (p.is_punct(j, '=')) return !p.is_punct2(j, '=', '=') && !p.is_punct2(j, '=', '>');
  if (p.is_punct(j, ':')) return !p.is_punct2(j, ':', ':');
  return false;
}

Status parse_generic_arg(Parser& p) {
  if (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    return ok();
  }
  if (p.peek_literal() || p.peek_group(Delimiter::Brace) ||
      (p.peek_punct('-') && p.is_literal(p.nth(1)))) {
    return parse_const_arg(p);
  }
  if (peek_assoc_item(p)) {
    p.bump();
    if (p.peek_punct('<')) DS_TRY(parse_generic_args(p));
    if (p.peek_punct('=')) {
      p.bump();
      return parse_type(p);
    }
    p.bump();  // `:`
    return parse_bounds(p, BoundsContext::Generic);
  }
  return parse_type(p);
}

}  // namespace

Status parse_generic_args(Parser& p) {
  DepthGuard guard(p);
  DS_TRY(guard.status());
  if (p.peek_path_sep()) DS_TRY(p.expect_path_sep());
  DS_TRY(p.expect_punct('<', "<"));
  while (!p.peek_punct('>')) {
    DS_TRY(parse_generic_arg(p));
    if (p.peek_punct('>')) break;
    DS_TRY(p.expect_punct(',', ","));
  }
  p.bump();
  return ok();
}

Result<Path> parse_path(Parser& p, PathStyle style) {
  Path path;
  path.range.begin = p.next();
  path.first = p.next();
  if (p.peek_path_sep()) {
    DS_TRY(p.expect_path_sep());
    path.leading_colon = true;
  }
  while (true) {
    DS_TRY_ASSIGN(bool args, parse_segment(p, style, path.last_ident));
    path.generic_args = path.generic_args || args;
    ++path.segments;
    if (!p.peek_path_sep() || p.is_group(p.nth(2), Delimiter::Parenthesis)) break;
    // `a::<T>` was taken by the segment; `::` now always leads to a segment.
    DS_TRY(p.expect_path_sep());
  }
  path.range.end = p.position();
  return path;
}

void emit_path(const TokenBuffer& tokens, const Path& path, TokenStream& out) {
  for (TokenIndex i = path.range.begin; i < path.range.end;) {
    if (tokens.is_open(i, Delimiter::None) || tokens.is_close(i)) {
      ++i;
      continue;
    }
    out.copy(i);
    i = tokens.tree_end(i);
  }
}

}  // namespace ds
