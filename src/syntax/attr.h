// Outer attributes (`#[path]`, `#[path(...)]`, `#[path = value]`) and
// visibilities (`pub`, `pub(crate)`, `pub(in a::b)`).
#pragma once

#include "base/vec.h"
#include "host/op_writer.h"
#include "syntax/parser.h"
#include "syntax/path.h"

namespace ds {

struct Attribute {
  TokenIndex pound;
  TokenIndex bracket;  // The Open entry of the bracket group.
  Path path;
};

Result<Vec<Attribute>> parse_outer_attributes(Parser& p);

// `#` and the bracket group, each copied with its own (joined) span.
void emit_attribute(const Attribute& attr, OpWriter& out);

// An optional visibility; an empty invisible group (from an empty `$vis`)
// is no visibility.
Status parse_visibility(Parser& p);

}  // namespace ds
