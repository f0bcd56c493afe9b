#include "syntax/path.h"

#include "syntax/expr.h"
#include "syntax/type.h"

namespace ds {
namespace {

bool peek_generic_args(const Parser& p, PathStyle style) {
  if (style == PathStyle::Mod || style == PathStyle::Attribute) return false;
  if (p.peek_path_sep()) return p.is_punct(p.nth(2), '<');
  return style == PathStyle::Type && p.peek_punct('<') && !p.peek_punct2('<', '=');
}

// One segment; gives whether it carries generic arguments.
Result<bool> parse_segment(Parser& p, PathStyle style, TokenIndex& ident) {
  if (style == PathStyle::Attribute) {
    DS_TRY_ASSIGN(ident, p.expect_any_ident());
    return false;
  }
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

// Whether a generic argument starting at the next token begins with a path
// (and so may be an associated item binding `Name<...> = Type` or a
// constraint `Name: Bounds`).
bool peek_path_arg(const Parser& p) {
  TokenIndex i = p.next();
  if (!p.is_ident(i)) return p.peek_path_sep();
  std::string_view text = p.tokens().text(i);
  return !is_reserved_word(text) || text == "Self" || text == "self" || text == "super" ||
         text == "crate";
}

Status parse_generic_arg(Parser& p) {
  if (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    return ok();
  }
  if (p.peek_literal() || p.peek_group(Delimiter::Brace) ||
      (p.peek_punct('-') && p.is_literal(p.nth(1))) || p.peek_ident("true") ||
      p.peek_ident("false")) {
    return parse_const_arg(p);
  }
  if (!peek_path_arg(p)) return parse_type(p);
  // The path is read once; what follows it tells a binding or constraint
  // from a type, so nested arguments are never scanned twice.
  DS_TRY_ASSIGN(Path path, parse_path(p, PathStyle::Type));
  bool bare_name = !path.leading_colon && path.segments == 1;
  if (bare_name && p.peek_punct('=') && !p.peek_punct2('=', '=') && !p.peek_punct2('=', '>')) {
    p.bump();
    return parse_type(p);
  }
  if (bare_name && p.peek_punct(':') && !p.peek_path_sep()) {
    p.bump();
    return parse_bounds(p);
  }
  return parse_type_after_path(p, path);
}

}  // namespace

Status parse_generic_args(Parser& p) {
  return p.nested([&]() -> Status {
    if (p.peek_path_sep()) DS_TRY(p.expect_path_sep());
    DS_TRY(p.expect_punct('<'));
    DS_TRY(parse_separated(p, at_closing_angle, parse_generic_arg));
    p.bump();
    return ok();
  });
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
    if (!p.peek_path_sep()) break;
    if (style != PathStyle::Attribute && p.is_group(p.nth(2), Delimiter::Parenthesis)) break;
    // `a::<T>` was taken by the segment; `::` now always leads to a segment.
    DS_TRY(p.expect_path_sep());
  }
  path.range.end = p.position();
  return path;
}

void emit_path(const TokenBuffer& tokens, TokenRange path, OpWriter& out) {
  for (TokenIndex i = path.begin; i < path.end;) {
    if (tokens.is_open(i, Delimiter::None) || tokens.is_close(i)) {
      ++i;
      continue;
    }
    out.copy(i);
    i = tokens.tree_end(i);
  }
}

}  // namespace ds
