// The compiler as the oracle: what `-Zunpretty=expanded` prints for a crate,
// cut down to the items `#[data_struct]` annotated and the markers it made
// for them.
#pragma once

#include <cstddef>

#include "file_expansion.h"

namespace ds::tools {

struct AnnotatedItems {
  LocatedTokens tokens;
  std::size_t items = 0;  // Annotated items found.
};

// Keeps, in each module of `expanded` (modules that keep nothing go), the
// markers (a `struct M` with an `impl …::DataMarker for M` whose
// `type Harlable` names an item of the module), their impls, the items they
// name and the impls for those items (what their derives made). An
// annotated item without markers leaves no trace in the compiler's expanded
// output once its derives are expanded, so it is not found.
AnnotatedItems annotated_items(const LexedSource& expanded);

}  // namespace ds::tools
