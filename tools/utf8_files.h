// Files named by UTF-8 paths and the standard streams as bytes, the same on
// every platform: the tool's only platform-dependent code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ds::tools {

// `utf8` as a path. A path from `std::string` would be read in Windows' ANSI
// code page; the tool's paths (its arguments, `#[path]` and module names) are
// UTF-8 everywhere.
std::filesystem::path path_from_utf8(std::string_view utf8);

// `path` as UTF-8, with `/` between its parts, as messages show it.
std::string utf8_label(const std::filesystem::path& path);

// The whole of the file at `path` (UTF-8), or of standard input for "-";
// nothing (with errno set) when it cannot be read, a directory included.
std::optional<std::string> read_source(const std::string& path);

// Has the standard streams pass bytes unchanged. Windows' C runtime opens
// them in text mode, which writes `\n` as `\r\n` and ends standard input at
// a Ctrl-Z; the tool writes `\n` on every platform, as the Rust toolchain's
// programs do, and reads source as the compiler reads it.
void use_binary_standard_streams();

}  // namespace ds::tools
