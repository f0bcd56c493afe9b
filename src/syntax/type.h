// Types, as they appear in fields, generic arguments and defaults, bounds and
// where clauses. The item printer copies the tokens it read, so these parses
// only check the tokens and move past them.
#pragma once

#include "syntax/parser.h"
#include "syntax/path.h"

namespace ds {

Status parse_type(Parser& p);

// The rest of a type whose leading path the caller has already read.
Status parse_type_after_path(Parser& p, const Path& path);

// A type where a `+` belongs to the enclosing construct: after `&`, `*const`,
// `->` and `as`. `dyn A + B` is refused there ("ambiguous `+`").
Status parse_type_no_plus(Parser& p);

// `Bound + Bound + ...`: trait bounds (`?Sized`, `for<'a> Fn(&'a u8)`,
// `(Trait)`), lifetimes and `use<...>` captures. May be empty. The list
// reads the same after a generic parameter, in a where clause and in a
// generic argument (`Item: A`): it ends where no bound can start.
Status parse_bounds(Parser& p);

// Lifetime bounds after `'a:`: `'b + 'c`. May be empty.
Status parse_lifetime_bounds(Parser& p);

// `<T as Trait>::Name...` or `<T>::Name...`, the rest of the path read in
// `style`.
Status parse_qualified_path(Parser& p, PathStyle style);

}  // namespace ds
