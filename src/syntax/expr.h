// Expressions where items hold them: enum discriminants, array lengths,
// const generic arguments and defaults, attribute values (`#[doc = ...]`).
// Like types, they are checked and moved past; their tokens are copied.
#pragma once

#include "syntax/parser.h"

namespace ds {

// An expression, up to the first token that cannot continue it (such as the
// `,` after a discriminant; the `,` inside `foo::<A, B>()` is part of it).
Status parse_expr(Parser& p);

// A const generic argument or default: a literal, `-` literal, a block
// `{ ... }`, or a path.
Status parse_const_arg(Parser& p);

}  // namespace ds
