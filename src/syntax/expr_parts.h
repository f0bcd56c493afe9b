// What the parts of the expression parser share: the operator loop
// (expr.cpp), the operands it climbs between (expr_operand.cpp) and the
// operands that start with a keyword (expr_keyword.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/vec.h"
#include "syntax/parser.h"

namespace ds::expr_parts {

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

inline int precedence(Op op) {
  return static_cast<int>(op);
}

// One level of precedence climbing: an operator belongs to the innermost
// open level whose bound it exceeds.
struct Level {
  int bound;                 // operators of higher precedence belong here
  Op opener = Op::None;      // the operator whose right operand this level is
  bool lhs_compare = false;  // the left operand so far is a comparison
  bool ended = false;        // a range was completed here: nothing more follows
};

// Whether the punctuation at `i` is glued to a following `b`.
inline bool glued(const Parser& p, TokenIndex i, char b) {
  return p.tokens().is_punct(i) && p.is_punct2(i, p.tokens().punct(i), b);
}

inline bool peek_range(const Parser& p) {
  return p.peek_punct2('.', '.');
}

bool can_begin_expr(const Parser& p, Restrictions r);
bool peek_path_start(const Parser& p);

// A block `{ ... }`. Its contents are balanced already and are not checked
// further: statements and items inside are the compiler's business.
Status parse_block(Parser& p);

// A whole expression under `r`: operands joined by binary operators.
Status parse_expr_with(Parser& p, Restrictions r);

// What an operand leaves to follow it.
enum class Tail : std::uint8_t {
  Postfix,     // postfix operators may follow
  Expression,  // a nested expression follows (closure body, `return` value)
  Scrutinee,   // a `let` scrutinee follows, binding tighter than `&&`
  Nothing,     // complete: `continue`, `break` without value
};

// `|a, b: u8| body` or `|x| -> T { body }` from the first `|`; gives whether
// a body expression follows.
Result<bool> parse_closure_head(Parser& p);

// An operand that starts with the keyword `word`: control flow, blocks,
// closures, `return` and the like. Separate from the other operands so that
// the frames of the common recursive path stay small.
Result<Tail> parse_keyword_operand(Parser& p, Restrictions r, std::string_view word);

// An operand with its prefixes, starting a level: may push levels for
// the expressions that operands such as closures and ranges take. Loops
// instead of recursing, so that `|a| |b| ...` and `.. ..` nest no stack.
Status parse_operand(Parser& p, Restrictions r, Vec<Level>& levels);

}  // namespace ds::expr_parts
