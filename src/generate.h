// The generator: checks the item, declares the markers, decorates the item.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "args.h"
#include "host/output.h"
#include "syntax/item.h"

namespace ds {

// An expansion abandoned with a fixed message (an option value outside its
// set); the host reports it as a failed expansion and nothing is output.
struct Abort {
  std::string message;
};

using Generated = std::variant<TokenStream, Abort>;

// The output stream for `args` on `item`, or the compile-error form of a
// refusal, or an abort.
Generated data_struct_impl(const TokenBuffer& tokens, DataStructArgs args, Item item);

// Appends the marker struct of `arg`, its doc attribute and its `DataMarker`
// implementation.
void emit_marker_type(const TokenBuffer& tokens, const DataStructArg& arg, TokenIndex item_name,
                      const TokenStream& static_item_type, const TokenStream& pemmery_derive_tokens,
                      TokenStream& out);

// Appends the `KeyedDataMarker` implementation of `arg`, which has a key
// path, or gives the abort for an option value outside its set.
std::optional<Abort> emit_keyed_marker(const TokenBuffer& tokens, const DataStructArg& arg,
                                       TokenStream& out);

// The value of a string literal that the argument parser accepted.
std::string str_value(const TokenBuffer& tokens, StrLit lit);

}  // namespace ds
