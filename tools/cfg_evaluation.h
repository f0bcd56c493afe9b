// The compiler's first step on an item, before it expands any attribute
// macro on it: `#[cfg(…)]` keeps or drops the item, `#[cfg_attr(…)]` becomes
// the attributes it guards or nothing. Only constant predicates can be
// evaluated here.
#pragma once

#include <vector>

#include "file_expansion.h"

namespace ds::tools {

struct Configured {
  LocatedTokens tokens;
  // One per `cfg` or `cfg_attr` attribute left as written, its predicate not
  // being constant, and per module too deep to look into.
  std::vector<Diagnostic> notes;
};

// Applies the `cfg` and `cfg_attr` outer attributes of the items at the top
// level of `source` and in its inline modules, as the compiler does, where
// their predicates are built of `all(…)`, `any(…)`, `not(…)`, `true` and
// `false` alone: an item whose predicate is false goes with its attributes,
// a true `cfg` attribute goes, a `cfg_attr` is replaced by its attributes
// (each `#[…]`, at the place of the `#`) when true and goes when false.
// A false `cfg` among the inner attributes of an inline module takes the
// module away, and at the top of the file everything. Other attributes and
// the items' own tokens are kept; so are attributes with other predicates,
// which the compiler would decide on its configuration.
Configured configure(const LocatedTokens& source);

}  // namespace ds::tools
