// Operands: literals, paths, groups and struct literals, macro fragments,
// and prefix and postfix operators. Keyword expressions are in
// expr_keyword.cpp.
#include "syntax/expr_parts.h"

#include <string_view>

#include "base/vec.h"
#include "syntax/expr.h"
#include "syntax/path.h"
#include "syntax/type.h"

namespace ds::expr_parts {
namespace {

// Keywords that may begin an expression.
bool is_expr_keyword(std::string_view text) {
  // can_begin_expr asks this for reserved words. A word added here also needs a branch in
  // parse_keyword_operand, or has to be accepted by peek_path_start; otherwise parsing fails with
  // "expected expression" where an optional operand was expected.
  return text == "true" || text == "false" || text == "self" || text == "Self" || text == "super" ||
         text == "crate" || text == "if" || text == "match" || text == "loop" || text == "while" ||
         text == "for" || text == "unsafe" || text == "const" || text == "async" ||
         text == "move" || text == "return" || text == "break" || text == "continue" ||
         text == "let" || text == "yield" || text == "become" || text == "static" ||
         text == "try" || text == "_";
}

}  // namespace

// Decides by the next token whether an operand follows where one is optional: after `..`,
// `return`, `yield` or `break`. It does not promise that the operand will parse.
bool can_begin_expr(const Parser& p, Restrictions r) {
  TokenIndex i = p.next();
  if (i >= p.end()) return false;
  const TokenBuffer& tokens = p.tokens();
  switch (tokens.kind(i)) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Ident:
      return !is_reserved_word(tokens.text(i)) || is_expr_keyword(tokens.text(i));
    case TokenKind::Open:
      // In `for i in 0.. { }` the brace is the loop's body and not the end of the range, so under
      // no_struct it does not begin an expression.
      return tokens.delimiter(i) != Delimiter::Brace || !r.no_struct;
    case TokenKind::Close:
      return false;
    case TokenKind::Punct:
      break;
  }
  switch (tokens.punct(i)) {
    case '!':
    case '-':
    case '*':
    case '&':
    case '|':
    case '<':
    case '#':
    case '\'':
      return true;
    case '.':
      // `..` can begin a range without a start, but a single `.` begins nothing.
      return glued(p, i, '.');
    case ':':
      return glued(p, i, ':');
    default:
      return false;
  }
}

bool peek_path_start(const Parser& p) {
  if (p.peek_path_sep()) return true;
  if (!p.peek_ident()) return false;
  std::string_view text = p.tokens().text(p.next());
  return !is_reserved_word(text) || text == "self" || text == "Self" || text == "super" ||
         text == "crate";
}

// The statements inside are not parsed: one bump steps over the whole brace group.
Status parse_block(Parser& p) {
  if (!p.peek_group(Delimiter::Brace)) return p.error("expected `{`");
  p.bump();
  return ok();
}

namespace {

// `a, b, c,` filling a group (call arguments, tuples, array elements).
Status parse_expr_list(Parser& inner) {
  return parse_terminated(inner, parse_expr);
}

Status parse_paren_group(Parser& p) {
  return p.nested([&] { return p.parse_next_group(parse_expr_list); });
}

// `[a, b]`, `[x; N]` or an index `[i]`.
Status parse_bracket_group(Parser& p) {
  auto contents = [](Parser& inner) -> Status {
    if (inner.at_end()) return ok();
    DS_TRY(parse_expr(inner));
    if (inner.peek_punct(';')) {
      inner.bump();
      return parse_expr(inner);
    }
    if (inner.peek_punct(',')) {
      inner.bump();
      return parse_expr_list(inner);
    }
    return ok();
  };
  return p.nested([&] { return p.parse_next_group(contents); });
}

Status parse_struct_fields(Parser& inner);

// `{ a: 1, b, 0: x, ..base }` after a struct path.
Status parse_struct_body(Parser& p) {
  return p.nested([&] { return p.parse_next_group(parse_struct_fields); });
}

// The fields of a struct literal, up to the base struct if there is one.
Status parse_struct_fields(Parser& inner) {
  while (!inner.at_end()) {
    // Attributes on a field are stepped over as `#` and a bracket group, without a look at their
    // contents.
    while (inner.peek_punct('#') && inner.is_group(inner.nth(1), Delimiter::Bracket)) {
      inner.bump();
      inner.bump();
    }
    if (peek_range(inner)) {
      inner.bump();
      inner.bump();
      // The base may be missing, as in the assignment `S { a, .. } = s`.
      if (!inner.at_end()) DS_TRY(parse_expr(inner));
      if (inner.peek_punct(',')) return inner.error("cannot use a comma after the base struct");
      break;
    }
    if (inner.peek_literal()) {
      inner.bump();
      // A numbered field needs its value, as in `0: x`. A named one may stand alone, since `b` is
      // short for `b: b`.
      DS_TRY(inner.expect_punct(':'));
      DS_TRY(parse_expr(inner));
    } else {
      DS_TRY(inner.expect_ident());
      if (inner.peek_punct(':')) {
        inner.bump();
        DS_TRY(parse_expr(inner));
      }
    }
    // The last field may do without a comma. If it has one, the loop condition ends the list
    // instead.
    if (inner.at_end()) break;
    DS_TRY(inner.expect_punct(','));
  }
  return ok();
}

// After a path in an expression: a macro call `path!(...)` or a struct
// literal `Path { ... }`.
Status parse_path_rest(Parser& p, Restrictions r) {
  if (p.peek_punct('!') && !p.peek_punct2('!', '=') && p.is_group(p.nth(1))) {
    p.bump();
    p.bump();
    return ok();
  }
  // With no_struct the brace in `if x { }` stays unread, to be taken as the block of the `if`.
  if (p.peek_group(Delimiter::Brace) && !r.no_struct) return parse_struct_body(p);
  return ok();
}

// A macro fragment in operand position is one operand, as the compiler
// takes a `$e:expr`. A path fragment may still be followed by `!` or a
// struct body.
Status parse_fragment_operand(Parser& p, Restrictions r) {
  return p.parse_fragment([&](Parser& group) {
    return group.nested([&]() -> Status {
      Fork probe = group.fork();
      bool path_only = false;
      if (peek_path_start(*probe)) {
        path_only = parse_path(*probe, PathStyle::Expr).ok() && probe->at_end();
      }
      if (!path_only) return parse_expr(group);
      // The group is used up: what follows it continues the operand.
      probe.commit(group);
      return parse_path_rest(p, r);
    });
  });
}

// The operand proper, after prefix operators.
Result<Tail> parse_bottom(Parser& p, Restrictions r) {
  // This test comes first because next() looks through invisible groups. Read token by token, a
  // fragment `a + b` in `$e * 2` would be taken as `a + b * 2`.
  if (p.peek_fragment()) {
    DS_TRY(parse_fragment_operand(p, r));
    return Tail::Postfix;
  }
  TokenIndex i = p.next();
  const TokenBuffer& tokens = p.tokens();
  if (p.is_literal(i)) {
    p.bump();
    return Tail::Postfix;
  }
  if (p.is_group(i, Delimiter::Parenthesis)) {
    DS_TRY(parse_paren_group(p));
    return Tail::Postfix;
  }
  if (p.is_group(i, Delimiter::Bracket)) {
    DS_TRY(parse_bracket_group(p));
    return Tail::Postfix;
  }
  if (p.is_group(i, Delimiter::Brace)) {
    p.bump();
    return Tail::Postfix;
  }
  if (p.is_punct(i, '|')) {
    DS_TRY_ASSIGN(bool body, parse_closure_head(p));
    // True means that the closure's body is still to be read as an expression. With a `->` type
    // the body is a block, already consumed by parse_closure_head.
    return body ? Tail::Expression : Tail::Postfix;
  }
  if (p.is_punct(i, '<')) {
    DS_TRY(parse_qualified_path(p, PathStyle::Expr));
    if (p.peek_group(Delimiter::Brace) && !r.no_struct) DS_TRY(parse_struct_body(p));
    return Tail::Postfix;
  }
  if (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    DS_TRY(p.expect_punct(':'));
    // The next token is checked before the recursive call, so a label in front of any other
    // operand, as in `'a: x`, is refused.
    if (p.peek_ident("loop") || p.peek_ident("while") || p.peek_ident("for") ||
        p.peek_group(Delimiter::Brace)) {
      return parse_bottom(p, r);
    }
    return p.error("expected `while`, `for`, `loop` or `{` after a label");
  }
  if (peek_path_start(p)) {
    DS_TRY(parse_path(p, PathStyle::Expr));
    DS_TRY(parse_path_rest(p, r));
    return Tail::Postfix;
  }
  if (!p.is_ident(i)) return p.error("expected expression");
  // Paths, with `self`, `Self`, `super` and `crate`, were taken above, so the identifiers left are
  // the other reserved words.
  return parse_keyword_operand(p, r, tokens.text(i));
}

// Whether a tuple index after `.` is acceptable: digits, or the compiler's
// `0.1` float standing for two indices; a suffix is refused.
bool is_tuple_index(std::string_view text) {
  // `t.0.1` reaches this as the single literal `0.1`, which passes. `0u8` fails at its `u`, and a
  // string literal fails at its opening quote.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.' && c != '_' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      return false;
    }
  }
  return true;
}

// `?`, `.field`, `.0`, `.method::<T>(...)`, `.await`, calls and indexing.
Status parse_postfix(Parser& p) {
  while (true) {
    if (p.peek_punct('?')) {
      p.bump();
    } else if (p.peek_punct('.') && !peek_range(p)) {
      p.bump();
      if (p.peek_literal()) {
        if (!is_tuple_index(p.tokens().text(p.next()))) {
          return p.error("suffixes on a tuple index are invalid");
        }
        p.bump();
      } else if (p.peek_ident("await")) {
        p.bump();
      } else {
        DS_TRY(p.expect_ident());
        // Generic arguments need the `::`, as in `.parse::<u8>()`. The call's parentheses are not
        // read here but in the next round of the loop, like those of any call.
        if (p.peek_path_sep()) DS_TRY(parse_generic_args(p));
      }
    } else if (p.peek_group(Delimiter::Parenthesis)) {
      DS_TRY(parse_paren_group(p));
    } else if (p.peek_group(Delimiter::Bracket)) {
      DS_TRY(parse_bracket_group(p));
    } else {
      return ok();
    }
  }
}

}  // namespace

Status parse_operand(Parser& p, Restrictions r, Vec<Level>& levels) {
  while (true) {
    // A fragment is one operand whole, whatever it starts with: in
    // `⟦-x as T⟧ << y` the `-` and the cast stay inside it.
    bool fragment = p.peek_fragment();
    if (!fragment && peek_range(p)) {
      bool inclusive = glued(p, p.next() + 1, '=');
      if (glued(p, p.next() + 1, '.')) return p.error("unexpected token: `...`");
      TokenIndex start = p.next();
      p.bump();
      p.bump();
      if (inclusive) p.bump();
      levels.back().ended = true;
      if (!can_begin_expr(p, r)) {
        if (inclusive) return Error::at(p.tokens().span(start), "inclusive range with no end");
        return ok();
      }
      levels.push_back(Level{precedence(Op::Range), Op::Range});
      continue;
    }
    while (!fragment && p.peek_punct('#') && p.is_group(p.nth(1), Delimiter::Bracket)) {
      p.bump();
      p.bump();
    }
    // Prefix operators: `-`, `!`, `*`, `&`, `&mut`, `&raw const`, `&raw mut`.
    while (!p.peek_fragment()) {
      if (p.peek_punct('-') || p.peek_punct('!') || p.peek_punct('*')) {
        p.bump();
      } else if (p.peek_punct('&')) {
        p.bump();
        if (p.peek_ident("mut")) {
          p.bump();
        } else if (p.peek_ident("raw") &&
                   (p.is_ident(p.nth(1), "const") || p.is_ident(p.nth(1), "mut"))) {
          p.bump();
          p.bump();
        }
      } else {
        break;
      }
    }
    if (!p.peek_fragment() && peek_range(p)) continue;
    DS_TRY_ASSIGN(Tail tail, parse_bottom(p, r));
    switch (tail) {
      case Tail::Postfix:
        return parse_postfix(p);
      case Tail::Nothing:
        return ok();
      case Tail::Expression:
        levels.push_back(Level{0});
        break;
      case Tail::Scrutinee:
        levels.push_back(Level{precedence(Op::And)});
        break;
    }
  }
}

}  // namespace ds::expr_parts
