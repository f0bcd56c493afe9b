// For the writer's tests: output ops written one by one, written again as
// the core's writer would have written the same tokens (see
// host/op_writer.h): made tokens with the call-site span become source text
// runs.
#pragma once

#include <cstdint>
#include <span>

#include "base/vec.h"
#include "host/op_writer.h"
#include "host/tokens.h"

namespace ds::test {

// Writes the tokens of `ops` to `out`. False, with nothing written, when
// `ops` are not well-formed ops of made and copied tokens.
bool replay_ops(std::span<const std::uint8_t> ops, OpWriter& out);

// `ops` as the core's writer finishes them for `item` of `input`; ops that
// are not well-formed are given back as they are.
Vec<std::uint8_t> to_source_runs(const TokenBuffer& input, TokenRange item,
                                 std::span<const std::uint8_t> ops);

}  // namespace ds::test
