// What the type parser (type.cpp) and the bound parser (bound.cpp) share:
// types hold bounds (`impl A + B`, `dyn A`, bare trait objects), and bounds
// hold types (`Fn(A) -> B`).
#pragma once

#include <cstdint>

#include "syntax/parser.h"
#include "syntax/path.h"

namespace ds::type_parts {

// Whether a type takes a `+` (`dyn A + B`), or leaves it to the enclosing
// construct: after `&`, `*const`, `->` and `as`.
enum class Plus : std::uint8_t { Allowed, Forbidden };

// The generic parameters of a `for<...>` binder.
Status parse_binder(Parser& p);

// `-> Type` after fn pointer parameters or parenthesized arguments; the type
// takes no `+`, which is left to the enclosing bound list.
Status parse_return_type(Parser& p);

// What a path turned out to be once what follows it was read.
enum class PathUse : std::uint8_t {
  Path,       // a path type or trait path, possibly with `(A) -> B` arguments
  MacroCall,  // `path!(...)`: a type made by a macro
};

// What may follow the path of a path type or trait path: `(A) -> B`
// arguments, or `!(...)` when it is a macro call.
Result<PathUse> parse_after_path(Parser& p, const Path& path);

// A path type or trait path with what may follow it.
Result<PathUse> parse_path_with_args(Parser& p);

// A trait bound without parentheses: `for<'a> const ?Trait<'a>`.
Status parse_trait_bound(Parser& p);

// What a bound list held.
struct BoundList {
  unsigned count = 0;
  bool trailing_plus = false;  // a `+` ended it
};
Result<BoundList> parse_bound_list(Parser& p);

// The rest of a bare trait object after its first bound, where `+` is taken.
Status parse_more_bounds(Parser& p, Plus plus);

}  // namespace ds::type_parts
