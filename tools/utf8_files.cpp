#include "utf8_files.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace ds::tools {
namespace {

namespace fs = std::filesystem;

std::FILE* open_for_reading(const fs::path& path) {
#ifdef _WIN32
  // fopen takes its name in the ANSI code page, which cannot spell every
  // UTF-8 name; Windows' paths are UTF-16.
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

fs::path path_from_utf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_label(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::string> read_source(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f != stdin) std::fclose(f);
    }
  };
  std::FILE* opened = stdin;
  if (path != "-") {
    fs::path name = path_from_utf8(path);
    // A directory opens on some systems and not on others; it is refused
    // the same way everywhere.
    std::error_code error;
    if (fs::is_directory(name, error)) {
      errno = EISDIR;
      return std::nullopt;
    }
    opened = open_for_reading(name);
  }
  std::unique_ptr<std::FILE, Closer> in(opened);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, n);
  if (std::ferror(in.get())) return std::nullopt;
  return text;
}

void use_binary_standard_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace ds::tools
