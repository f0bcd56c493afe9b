// The `--tokens` and `--lex` views: one token per line.
#pragma once

#include <string>
#include <vector>

#include "file_expansion.h"

namespace ds::tools {

// "L:C" in the first file, "FILE:L:C" in another of `files`, "args:L:C" in
// the `--args` text, or "call-site".
std::string describe(const Location& location, const std::vector<std::string>& files = {});

// Per token, tab-separated: nesting depth, kind (`ident`, `punct`,
// `literal`, `open`, `close`), text (a tab, newline or carriage return
// in a literal shown as `\t`, `\n`, `\r`), spacing (`alone`, `joint`) or
// delimiter (`parenthesis`, `brace`, `bracket`, `none`) or `-`, location.
std::string list_tokens(const LocatedTokens& tokens, const std::vector<std::string>& files = {});

}  // namespace ds::tools
