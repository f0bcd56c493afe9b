// What every fuzz target checks of one expansion: it never crashes (the
// sanitizers and libFuzzer watch for that), the same input gives the same
// bytes twice, the output ops decode into a well-formed token stream, and an
// item the attribute accepts comes back token for token after the item
// derive. Two relations with derived inputs: an accepted item is accepted
// with its braced body emptied, as the bridge sends it, with the same output
// ops; and the arguments never decide whether the item is accepted (it is
// accepted with them exactly when it is accepted without arguments and they
// are accepted with a plain item).
#pragma once

#include <cstddef>
#include <cstdint>

#include "testhost/harness.h"

namespace ds::fuzz {

// Expands `input` twice through `ds_expand` and checks the oracles; aborts
// with a description on the first one that fails.
void check_expansion(const testhost::EncodedInput& input);

// Expands a buffer that may be malformed: a rejected buffer must give a
// failed expansion, an accepted one the same as `check_expansion`.
void check_raw_buffer(const std::uint8_t* data, std::size_t size);

}  // namespace ds::fuzz
