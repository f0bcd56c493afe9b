// Turns a token stream into readable Rust source: through rustfmt when the
// machine has it, else with a plain layout of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/tokens.h"
#include "program_run.h"

namespace ds::tools {

// One item, field, variant or statement per line, four spaces of indent per
// open brace, attributes on lines of their own, spaces as a person writes
// them (`a::b`, `f(x, y)`, `x: &'a T`). Lexing the result gives the same
// tokens back, except that `⟦ ⟧` stand for invisible groups.
std::string layout_plain(const TokenBuffer& tokens);

// `source` formatted by `rustfmt --edition 2021 --emit stdout`, with the
// options that move tokens (merging derives, sorting imports and modules)
// turned off. Nothing when rustfmt is not on the PATH or rejects the text.
std::optional<std::string> run_rustfmt(std::string_view source, const ProgramRunner& run);

}  // namespace ds::tools
