// Reading literal tokens.
#pragma once

#include <string_view>

#include "base/optional.h"
#include "base/string.h"

namespace ds {

// The value of a string literal written as `source` (a plain or raw string,
// with or without a suffix), or nothing when `source` is no string literal:
// byte strings, C strings, characters and numbers are not. Escapes of a
// plain string are resolved; a raw string's text is taken as it stands.
Optional<String> string_literal_value(std::string_view source);

}  // namespace ds
