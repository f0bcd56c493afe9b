// The compile-error form of an error value: how the generator and the entry
// report a refusal at the spot in the user's source.
#pragma once

#include "base/error.h"
#include "host/op_writer.h"

namespace ds {

// `::core::compile_error!{"message"}`: the path and `!` on the start span,
// the braces and the literal on the end span.
void append_compile_error(const Error& error, OpWriter& out);
OpWriter compile_error(const Error& error);

}  // namespace ds
