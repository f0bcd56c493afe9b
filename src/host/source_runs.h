// Output ops written by a `Made::AsOps` stream, written again as a
// `Made::AsSource` stream would have written them (see host/op_writer.h).
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "host/op_writer.h"
#include "host/tokens.h"

namespace ds {

// Writes the tokens of `ops` to `out`. False, with nothing written, when
// `ops` are not well-formed ops of made and copied tokens.
bool replay_ops(const Vec<std::uint8_t>& ops, OpWriter& out);

// `ops` as a `Made::AsSource` stream finishes them for `item` of `input`;
// ops that are not well-formed are given back as they are.
Vec<std::uint8_t> to_source_runs(const TokenBuffer& input, TokenRange item,
                                 const Vec<std::uint8_t>& ops);

}  // namespace ds
