// Expands every `#[data_struct]` item of a whole source file through the
// core, as the compiler would, and keeps where each output token came from.
#pragma once

#include <string>
#include <vector>

#include "host/tokens.h"
#include "testhost/expected.h"
#include "testhost/lexer.h"

namespace ds::tools {

using testhost::Expected;
using testhost::LexedSource;
using testhost::Position;

// Where a token of a result comes from.
struct Location {
  enum class Origin { File, Args, CallSite };
  Origin origin = Origin::CallSite;
  // In the file, or in the `--args` text. For the call site, where the
  // compiler reports it: the attribute's `#`, or 1:1 of the file when the
  // arguments came from `--args`.
  Position position;
  std::uint32_t file = 0;  // Which file, for Origin::File (FileExpansion::files).
};

struct LocatedTokens {
  TokenBuffer tokens;
  std::vector<Location> locations;  // Per token; a Close has its delimiter's.
};

// What the compiler would report for the result.
struct Diagnostic {
  Location location;
  std::string message;
};

struct FileExpansion {
  LocatedTokens output;
  std::vector<Diagnostic> diagnostics;
  // What the reader should know of the result: `cfg` predicates not
  // evaluated.
  std::vector<Diagnostic> notes;
  std::vector<std::string> files;  // The files read; Location::file indexes them.
  std::size_t expanded_items = 0;
  std::size_t unexpanded_attributes = 0;
};

struct CrateSource;

// Expands each item of `crate` (at the top level and in inline modules,
// which hold the module files read) that carries a data_struct outer
// attribute; every other token is kept. A failed expansion leaves nothing of
// its item, as in the compiler. An item with a second data_struct attribute
// keeps it through the first expansion and is expanded again, as the
// compiler does. The attribute is found under the paths AttributePaths
// knows, `attribute_paths` (`a::b`) and the names the crate's imports give
// them; the `use` declarations that import only the attribute are left
// out, and each attribute left unexpanded gets a note. Errors: output the
// host cannot read back.
Expected<FileExpansion, std::string> expand_crate(CrateSource crate,
                                                  const std::vector<std::string>& attribute_paths);

// Expands the whole of `file` as the item, with `args` as the argument list.
Expected<FileExpansion, std::string> expand_with_args(const LexedSource& file,
                                                      const LexedSource& args);

// Parses the whole of `file` as one struct, enum or union and prints it back
// undecorated, as the plug-in reprints the item; a parse error becomes a
// diagnostic.
Expected<FileExpansion, std::string> reprint_item(const LexedSource& file);

// The tokens of `source` with their own locations.
LocatedTokens located_source(const LexedSource& source, Location::Origin origin);

}  // namespace ds::tools
