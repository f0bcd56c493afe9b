#include "syntax/expr.h"

#include <optional>
#include <string>
#include <vector>

#include "syntax/path.h"
#include "syntax/type.h"

namespace ds {
namespace {

// What the surrounding construct forbids or allows in an expression.
struct Restrictions {
  // In the head of `if`, `while`, `match` and `for` a `{` ends the
  // expression instead of starting a struct literal.
  bool no_struct = false;
  // `let` is an operand only in `if` and `while` conditions.
  bool allow_let = false;
  // In a const generic argument a `>` ends the expression.
  bool const_arg = false;
};

// Binary operators by precedence, loosest first; `as` binds tightest.
enum class Op : std::uint8_t {
  None,
  Assign,  // `=` and the compound forms; right-associative
  Range,   // `..`, `..=`; the right operand is optional
  Or,
  And,
  Compare,  // non-associative: `a < b < c` is refused
  BitOr,
  BitXor,
  BitAnd,
  Shift,
  Sum,
  Product,
  Cast,
};

int precedence(Op op) {
  return static_cast<int>(op);
}

struct BinaryOp {
  Op op = Op::None;
  unsigned length = 0;  // tokens
  bool inclusive = false;
  const char* error = nullptr;
};

// Whether the punctuation at `i` is glued to a following `b`.
bool glued(const Parser& p, TokenIndex i, char b) {
  return p.tokens().is_punct(i) && p.is_punct2(i, p.tokens().punct(i), b);
}

bool peek_range(const Parser& p) {
  return p.peek_punct2('.', '.');
}

BinaryOp peek_binary(const Parser& p, Restrictions r) {
  TokenIndex i = p.next();
  if (p.is_ident(i, "as")) return {Op::Cast, 1};
  if (i >= p.end() || !p.tokens().is_punct(i)) return {};
  switch (p.tokens().punct(i)) {
    case '=':
      if (glued(p, i, '=')) return {Op::Compare, 2};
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
      if (glued(p, i, '-')) return {Op::None, 0, false, "unexpected token: `<-`"};
      return {Op::Compare, 1};
    case '>':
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
      if (!glued(p, i, '.')) return {};
      if (glued(p, i + 1, '.')) return {Op::None, 0, false, "unexpected token: `...`"};
      if (glued(p, i + 1, '=')) return {Op::Range, 3, true};
      return {Op::Range, 2};
    default:
      return {};
  }
}

// Keywords that may begin an expression.
bool is_expr_keyword(std::string_view text) {
  return text == "true" || text == "false" || text == "self" || text == "Self" || text == "super" ||
         text == "crate" || text == "if" || text == "match" || text == "loop" || text == "while" ||
         text == "for" || text == "unsafe" || text == "const" || text == "async" ||
         text == "move" || text == "return" || text == "break" || text == "continue" ||
         text == "let" || text == "yield" || text == "become" || text == "static" ||
         text == "try" || text == "_";
}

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

// A block `{ ... }`. Its contents are balanced already and are not checked
// further: statements and items inside are the compiler's business.
Status parse_block(Parser& p) {
  if (!p.peek_group(Delimiter::Brace)) return p.error("expected `{`");
  p.bump();
  return ok();
}

Status parse_expr_with(Parser& p, Restrictions r);

// `a, b, c,` filling a group (call arguments, tuples, array elements).
Status parse_expr_list(Parser& inner) {
  while (!inner.at_end()) {
    DS_TRY(parse_expr(inner));
    if (inner.at_end()) break;
    DS_TRY(inner.expect_punct(',', ","));
  }
  return ok();
}

Status parse_paren_group(Parser& p) {
  Parser inner = p.enter_next_group();
  DS_TRY(parse_expr_list(inner));
  p.finish_group(inner);
  return ok();
}

// `[a, b]`, `[x; N]` or an index `[i]`.
Status parse_bracket_group(Parser& p) {
  Parser inner = p.enter_next_group();
  if (!inner.at_end()) {
    DS_TRY(parse_expr(inner));
    if (inner.peek_punct(';')) {
      inner.bump();
      DS_TRY(parse_expr(inner));
    } else if (inner.peek_punct(',')) {
      inner.bump();
      DS_TRY(parse_expr_list(inner));
    }
  }
  p.finish_group(inner);
  return ok();
}

// `{ a: 1, b, 0: x, ..base }` after a struct path.
Status parse_struct_body(Parser& p) {
  Parser inner = p.enter_next_group();
  while (!inner.at_end()) {
    while (inner.peek_punct('#') && inner.is_group(inner.nth(1), Delimiter::Bracket)) {
      inner.bump();
      inner.bump();
    }
    if (peek_range(inner)) {
      inner.bump();
      inner.bump();
      if (!inner.at_end()) DS_TRY(parse_expr(inner));
      if (inner.peek_punct(',')) return inner.error("cannot use a comma after the base struct");
      break;
    }
    if (inner.peek_literal()) {
      inner.bump();
      DS_TRY(inner.expect_punct(':', ":"));
      DS_TRY(parse_expr(inner));
    } else {
      DS_TRY(inner.expect_ident());
      if (inner.peek_punct(':')) {
        inner.bump();
        DS_TRY(parse_expr(inner));
      }
    }
    if (inner.at_end()) break;
    DS_TRY(inner.expect_punct(',', ","));
  }
  p.finish_group(inner);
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
  if (p.peek_group(Delimiter::Brace) && !r.no_struct) return parse_struct_body(p);
  return ok();
}

// Skips a loose pattern up to the token `stop` (a lone `=`, or `in`).
Status skip_pattern(Parser& p, bool until_in) {
  const TokenBuffer& tokens = p.tokens();
  while (!p.at_end()) {
    TokenIndex i = p.next();
    if (until_in && p.is_ident(i, "in")) return ok();
    if (!until_in && p.is_punct(i, '=') && !glued(p, i, '=') && !glued(p, i, '>')) {
      // Not the end of `..=`, `<=`, `>=`, `!=` or `==`.
      bool after_joint = i > 0 && tokens.is_punct(i - 1) && tokens.spacing(i - 1) == Spacing::Joint;
      if (!after_joint) return ok();
    }
    p.bump();
  }
  return p.error(until_in ? "expected `in`" : "expected `=`");
}

// `if cond { } else if cond { } else { }`.
Status parse_if(Parser& p) {
  Restrictions cond{true, true, false};
  while (true) {
    p.bump();  // `if`
    DS_TRY(parse_expr_with(p, cond));
    DS_TRY(parse_block(p));
    if (!p.peek_ident("else")) return ok();
    p.bump();
    if (!p.peek_ident("if")) return parse_block(p);
  }
}

// `|a, b: u8| body` or `|x| -> T { body }` from the first `|`; gives whether
// a body expression follows.
Result<bool> parse_closure_head(Parser& p) {
  p.bump();  // `|`
  // The parameters are patterns with optional types, read loosely: an
  // alternative inside a parameter pattern must be parenthesized, so the
  // next `|` closes the list.
  while (!p.peek_punct('|')) {
    if (p.at_end()) return p.error("expected `|`");
    p.bump();
  }
  p.bump();
  if (p.peek_punct2('-', '>')) {
    p.bump();
    p.bump();
    DS_TRY(parse_type_no_plus(p));
    DS_TRY(parse_block(p));
    return false;
  }
  return true;
}

// What an operand leaves to follow it.
enum class Tail : std::uint8_t {
  Postfix,     // postfix operators may follow
  Expression,  // a nested expression follows (closure body, `return` value)
  Scrutinee,   // a `let` scrutinee follows, binding tighter than `&&`
  Nothing,     // complete: `continue`, `break` without value
};

// An operand that starts with a keyword: control flow, blocks, closures,
// `return` and the like. Separate from `parse_bottom` so that the frames
// of the common recursive path stay small.
Result<Tail> parse_keyword_operand(Parser& p, Restrictions r, std::string_view word) {
  if (word == "true" || word == "false" || word == "_") {
    p.bump();
    return Tail::Postfix;
  }
  if (word == "if") {
    DS_TRY(parse_if(p));
    return Tail::Postfix;
  }
  if (word == "match") {
    p.bump();
    DS_TRY(parse_expr_with(p, Restrictions{true, false, false}));
    DS_TRY(parse_block(p));  // the arms, loosely
    return Tail::Postfix;
  }
  if (word == "while") {
    p.bump();
    DS_TRY(parse_expr_with(p, Restrictions{true, true, false}));
    DS_TRY(parse_block(p));
    return Tail::Postfix;
  }
  if (word == "for") {
    p.bump();
    DS_TRY(skip_pattern(p, true));
    p.bump();  // `in`
    DS_TRY(parse_expr_with(p, Restrictions{true, false, false}));
    DS_TRY(parse_block(p));
    return Tail::Postfix;
  }
  if (word == "loop" || word == "unsafe" || word == "try") {
    p.bump();
    DS_TRY(parse_block(p));
    return Tail::Postfix;
  }
  if (word == "const") {
    p.bump();
    DS_TRY(parse_block(p));
    return Tail::Postfix;
  }
  if (word == "async" || word == "move" || word == "static") {
    p.bump();
    if (word != "move" && p.peek_ident("async")) p.bump();
    if (p.peek_ident("move")) p.bump();
    if (word != "static" && p.peek_group(Delimiter::Brace)) {
      p.bump();
      return Tail::Postfix;
    }
    if (!p.peek_punct('|')) return p.error("expected `|`");
    DS_TRY_ASSIGN(bool body, parse_closure_head(p));
    return body ? Tail::Expression : Tail::Postfix;
  }
  if (word == "return" || word == "yield") {
    p.bump();
    return can_begin_expr(p, r) ? Tail::Expression : Tail::Nothing;
  }
  if (word == "become") {
    p.bump();
    return Tail::Expression;
  }
  if (word == "break" || word == "continue") {
    p.bump();
    if (p.peek_lifetime()) DS_TRY(p.expect_lifetime());
    if (word == "continue") return Tail::Nothing;
    return can_begin_expr(p, r) ? Tail::Expression : Tail::Nothing;
  }
  if (word == "let") {
    if (!r.allow_let) return p.error("expected expression, found `let` statement");
    p.bump();
    DS_TRY(skip_pattern(p, false));
    p.bump();  // `=`
    return Tail::Scrutinee;
  }
  if (word == "box") return p.error("`box_syntax` has been removed");
  return p.error("expected expression");
}

// A macro fragment in operand position is one operand, as the compiler
// takes a `$e:expr`. A path fragment may still be followed by `!` or a
// struct body.
Status parse_fragment_operand(Parser& p, Restrictions r, Parser& group) {
  Parser probe = group.fork();
  bool path_only = false;
  if (peek_path_start(probe)) {
    path_only = parse_path(probe, PathStyle::Expr).ok() && probe.at_end();
  }
  if (path_only) {
    group.seek(probe.position());
    p.finish_group(group);
    return parse_path_rest(p, r);
  }
  DS_TRY(parse_expr(group));
  p.finish_group(group);
  return ok();
}

// The operand proper, after prefix operators.
Result<Tail> parse_bottom(Parser& p, Restrictions r) {
  if (std::optional<Parser> group = enter_invisible_group(p)) {
    DS_TRY(parse_fragment_operand(p, r, *group));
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
    return body ? Tail::Expression : Tail::Postfix;
  }
  if (p.is_punct(i, '<')) {
    DS_TRY(parse_qualified_path(p, PathStyle::Expr));
    if (p.peek_group(Delimiter::Brace) && !r.no_struct) DS_TRY(parse_struct_body(p));
    return Tail::Postfix;
  }
  if (p.peek_lifetime()) {
    DS_TRY(p.expect_lifetime());
    DS_TRY(p.expect_punct(':', ":"));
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
  return parse_keyword_operand(p, r, tokens.text(i));
}

// Whether a tuple index after `.` is acceptable: digits, or the compiler's
// `0.1` float standing for two indices; a suffix is refused.
bool is_tuple_index(std::string_view text) {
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

// One level of precedence climbing: an operator belongs to the innermost
// open level whose bound it exceeds.
struct Level {
  int bound;                 // operators of higher precedence belong here
  Op opener = Op::None;      // the operator whose right operand this level is
  bool lhs_compare = false;  // the left operand so far is a comparison
  bool ended = false;        // a range was completed here: nothing more follows
};

// An operand with its prefixes, starting a level: may push levels for
// the expressions that operands such as closures and ranges take. Loops
// instead of recursing, so that `|a| |b| ...` and `.. ..` nest no stack.
Status parse_operand(Parser& p, Restrictions r, std::vector<Level>& levels) {
  while (true) {
    if (peek_range(p)) {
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
    while (p.peek_punct('#') && p.is_group(p.nth(1), Delimiter::Bracket)) {
      p.bump();
      p.bump();
    }
    // Prefix operators: `-`, `!`, `*`, `&`, `&mut`, `&raw const`, `&raw mut`.
    while (true) {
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
    if (peek_range(p)) continue;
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

std::string path_text(const TokenBuffer& tokens, const Path& path) {
  std::string text;
  for (TokenIndex i = path.range.begin; i < path.range.end; ++i) {
    if (tokens.is_ident(i)) text += tokens.text(i);
    if (tokens.is_punct(i)) text += tokens.punct(i);
  }
  return text;
}

// `x as usize < y`: the `<` was read as generic arguments of the type; the
// compiler's error says so.
std::optional<Error> generic_args_after_cast(const Parser& p) {
  Parser probe = p.fork();
  if (!peek_path_start(probe)) return std::nullopt;
  Result<Path> path = parse_path(probe, PathStyle::Expr);
  if (!path.ok() || !probe.peek_punct('<')) return std::nullopt;
  std::string name = path_text(p.tokens(), path.value());
  if (probe.peek_punct2('<', '<')) {
    return probe.error("`<<` is interpreted as a start of generic arguments for `" + name +
                       "`, not a shift");
  }
  return probe.error("`<` is interpreted as a start of generic arguments for `" + name +
                     "`, not a comparison");
}

// The type after `as`, and the compiler's errors for what may not follow it.
Status parse_cast_type(Parser& p) {
  Parser attempt = p.fork();
  Status type = parse_type_no_plus(attempt);
  if (!type.ok()) {
    if (std::optional<Error> error = generic_args_after_cast(p)) return std::move(*error);
    return type;
  }
  p.seek(attempt.position());
  if (p.peek_punct('.') && !peek_range(p)) {
    TokenIndex member = p.nth(1);
    if (p.is_ident(member, "await")) return p.error("cast cannot be followed by `.await`");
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

Status parse_expr_with(Parser& p, Restrictions r) {
  DepthGuard guard(p);
  DS_TRY(guard.status());
  std::vector<Level> levels{Level{0}};
  DS_TRY(parse_operand(p, r, levels));
  while (true) {
    BinaryOp op = peek_binary(p, r);
    if (op.error) return p.error(op.error);
    // Close the levels the operator does not belong to.
    while (levels.back().ended || op.op == Op::None || precedence(op.op) <= levels.back().bound) {
      if (levels.size() == 1) return ok();
      Level done = levels.back();
      levels.pop_back();
      levels.back().lhs_compare = done.opener == Op::Compare;
      if (done.opener == Op::Range) levels.back().ended = true;
    }
    Level& level = levels.back();
    if (op.op == Op::Compare && level.lhs_compare) {
      return p.error("comparison operators cannot be chained");
    }
    TokenIndex start = p.next();
    for (unsigned k = 0; k < op.length; ++k) p.bump();
    switch (op.op) {
      case Op::Cast:
        DS_TRY(parse_cast_type(p));
        level.lhs_compare = false;
        continue;
      case Op::Range:
        if (!can_begin_expr(p, r)) {
          if (op.inclusive) return Error::at(p.tokens().span(start), "inclusive range with no end");
          level.ended = true;
          continue;
        }
        levels.push_back(Level{precedence(Op::Range), Op::Range});
        break;
      case Op::Assign:
        levels.push_back(Level{precedence(Op::Assign) - 1, Op::Assign});
        break;
      default:
        levels.push_back(Level{precedence(op.op), op.op});
        break;
    }
    DS_TRY(parse_operand(p, r, levels));
  }
}

}  // namespace

Status parse_expr(Parser& p) {
  return parse_expr_with(p, Restrictions{});
}

Status parse_const_arg(Parser& p) {
  if (p.peek_group(Delimiter::Brace)) return parse_block(p);
  Span start = p.span();
  Parser full = p.fork();
  DS_TRY(parse_expr_with(full, Restrictions{false, false, true}));
  // Unbraced, only a literal, `-` literal, or a single identifier.
  Parser simple = p.fork();
  bool valid = false;
  if (simple.peek_punct('-') && simple.is_literal(simple.nth(1))) {
    simple.bump();
    simple.bump();
    valid = true;
  } else if (simple.peek_literal() || simple.peek_ident("true") || simple.peek_ident("false")) {
    simple.bump();
    valid = true;
  } else if (peek_path_start(simple)) {
    Result<Path> path = parse_path(simple, PathStyle::Expr);
    valid = path.ok() && path->single_ident().has_value();
  }
  if (!valid || simple.next() != full.next()) {
    return Error::at(
        start, "expressions must be enclosed in braces to be used as const generic arguments");
  }
  p.seek(full.position());
  return ok();
}

}  // namespace ds
