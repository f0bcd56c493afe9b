// Rust source text through the test host's lexer into `ds_expand`. The
// first line is the argument text, the rest the item; inputs that do not lex
// are skipped.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oracle.h"
#include "source_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  auto input = ds::fuzz::encode_source(text.substr(0, newline), text.substr(newline + 1));
  if (input) ds::fuzz::check_expansion(*input);
  return 0;
}
