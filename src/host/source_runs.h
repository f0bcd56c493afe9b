// The last step of an expansion: rewrites the output ops into fewer, larger
// ones for the bridge.
//
// Every token the bridge builds is work in code compiled without optimization
// (Cargo builds proc-macro crates at opt-level 0) and a call into the
// compiler, while the compiler lexes a source text of a hundred tokens in one
// call. So runs of made tokens that carry the call-site span are written as
// Rust source text that lexes back to exactly those tokens, spacing included:
// all runs in one `sources` op, each run then a `source` op naming its part. What source text
// cannot say exactly stays an op: tokens and groups with spans of their own, invisible groups, a
// joint punctuation before anything but punctuation (the `'` of a lifetime excepted), a literal
// with a sign, and a string value that is not ASCII (the compiler's own
// literal operation may escape it otherwise).
//
// Copies of adjacent input trees that together make the whole item become one
// `copy item` op, which the bridge answers with the compiler's own stream.
#pragma once

#include <cstdint>
#include <vector>

#include "host/tokens.h"

namespace ds {

// `ops` as written by `TokenStream`; `item` the item stream of `input`. Gives
// ops that the bridge turns into the same tokens with the same spans.
std::vector<std::uint8_t> to_source_runs(const TokenBuffer& input, TokenRange item,
                                         const std::vector<std::uint8_t>& ops);

}  // namespace ds
