// An input buffer for the core from argument and item source text, lexed by
// the test host.
#pragma once

#include <optional>
#include <string_view>

#include "testhost/harness.h"

namespace ds::fuzz {

// Nothing when either text does not lex by itself.
std::optional<testhost::EncodedInput> encode_source(std::string_view args, std::string_view item);

}  // namespace ds::fuzz
