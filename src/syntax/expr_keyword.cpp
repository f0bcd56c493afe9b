// Keyword expressions: control flow (`if`, `match`, loops), closures,
// `async` and `const` blocks, jumps (`return`, `break`), `let` conditions.
#include <cstdint>
#include <string_view>

#include "syntax/expr_parts.h"
#include "syntax/type.h"

namespace ds::expr_parts {
namespace {

// What ends a loose pattern: the `=` of `let`, or the `in` of `for`.
enum class PatternEnd : std::uint8_t { Equals, In };

// Skips a loose pattern up to the token that ends it.
Status skip_pattern(Parser& p, PatternEnd end) {
  bool until_in = end == PatternEnd::In;
  const TokenBuffer& tokens = p.tokens();
  while (!p.at_end()) {
    TokenIndex i = p.next();
    if (until_in && p.is_ident(i, "in")) return ok();
    if (!until_in && p.is_punct(i, '=') && !glued(p, i, '=') && !glued(p, i, '>')) {
      // Not the end of `..=`, `<=`, `>=`, `!=` or `==`.
      bool after_joint =
          i > TokenIndex{0} && tokens.is_punct(i - 1) && tokens.spacing(i - 1) == Spacing::Joint;
      if (!after_joint) return ok();
    }
    p.bump();
  }
  return p.error(until_in ? "expected `in`" : "expected `=`");
}

// `if cond { } else if cond { } else { }`.
Status parse_if(Parser& p) {
  Restrictions cond{.no_struct = true, .allow_let = true};
  while (true) {
    p.bump();  // `if`
    DS_TRY(parse_expr_with(p, cond));
    DS_TRY(parse_block(p));
    if (!p.peek_ident("else")) return ok();
    p.bump();
    if (!p.peek_ident("if")) return parse_block(p);
  }
}

// `if`, `match`, `while` or `for` with its head and block: the head is an
// expression a level deeper.
Status parse_control_flow(Parser& p, std::string_view word) {
  return p.nested([&]() -> Status {
    if (word == "if") return parse_if(p);
    p.bump();
    if (word == "for") {
      DS_TRY(skip_pattern(p, PatternEnd::In));
      p.bump();  // `in`
    }
    DS_TRY(parse_expr_with(p, Restrictions{.no_struct = true, .allow_let = word == "while"}));
    return parse_block(p);  // for `match`, the arms, loosely
  });
}

}  // namespace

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

Result<Tail> parse_keyword_operand(Parser& p, Restrictions r, std::string_view word) {
  if (word == "true" || word == "false" || word == "_") {
    p.bump();
    return Tail::Postfix;
  }
  if (word == "if" || word == "match" || word == "while" || word == "for") {
    DS_TRY(parse_control_flow(p, word));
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
    DS_TRY(skip_pattern(p, PatternEnd::Equals));
    p.bump();  // `=`
    return Tail::Scrutinee;
  }
  if (word == "box") return p.error("`box_syntax` has been removed");
  return p.error("expected expression");
}

}  // namespace ds::expr_parts
