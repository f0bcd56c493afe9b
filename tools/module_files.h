// A crate's source as the compiler reads it: the root file, and each
// `mod name;` replaced by `mod name { … }` holding the file the compiler
// would read for it, after the `cfg` and `cfg_attr` attributes of every file
// are applied.
#pragma once

#include <string>
#include <vector>

#include "cfg_evaluation.h"
#include "file_expansion.h"

namespace ds::tools {

struct CrateSource {
  LocatedTokens tokens;
  std::vector<std::string> files;  // Labels; Location::file indexes them.
  std::vector<Diagnostic> errors;  // Module files that cannot be found or read.
  std::vector<Diagnostic> notes;
};

// `root` was read from `root_path` (empty for standard input, which stands
// in the working directory). A module file is looked for as the compiler
// does: `name.rs` or `name/mod.rs` in the directory of its module (beside a
// `mod.rs`, `lib.rs` or `main.rs`, or in the folder named after any other
// file), or where `#[path = "…"]` says. `follow` false leaves `mod name;`
// as written.
CrateSource read_crate(const LexedSource& root, const std::string& root_path,
                       const BuildConfiguration& configuration, bool follow);

}  // namespace ds::tools
