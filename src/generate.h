// The generator: checks the item, declares the markers, decorates the item.
#pragma once

#include <utility>

#include "args.h"
#include "base/optional.h"
#include "base/string.h"
#include "host/op_writer.h"
#include "syntax/item.h"

namespace ds {

// An expansion abandoned with a fixed message (an option value outside its
// set); the host reports it as a failed expansion and nothing is output.
struct Abort {
  String message;
};

// The output stream, or an abort.
struct Generated {
  Generated(OpWriter stream) : tokens(std::move(stream)) {}  // NOLINT: implicit
  Generated(Abort stopped) : abort(std::move(stopped)) {}    // NOLINT: implicit
  OpWriter tokens;
  Optional<Abort> abort;
};

// The output stream for `args` on `item`, or the compile-error form of a
// refusal, or an abort.
Generated data_struct_impl(const TokenBuffer& tokens, DataStructArgs args, Item item);

// What every marker of one item repeats.
struct MarkerContext {
  TokenIndex item_name;
  // The item has one lifetime parameter: its static type is `Name<'static>`.
  bool one_lifetime = false;
  // The item's `#[pemmery(...)]` attribute, which every marker carries too.
  const Attribute* pemmery = nullptr;
};

// Appends the marker struct of `arg`, its doc attribute and its `DataMarker`
// implementation.
void emit_marker_type(const TokenBuffer& tokens, const DataStructArg& arg,
                      const MarkerContext& context, OpWriter& out);

// The abort for an option value of `arg` outside its set: `fallback_by`
// first, then `fallback_supplement`; a declaration without key path has
// none, since its options are not used.
Optional<Abort> check_keyed_options(const DataStructArg& arg);

// Appends the `KeyedDataMarker` implementation of `arg`, which has a key
// path and has passed `check_keyed_options`.
void emit_keyed_marker(const TokenBuffer& tokens, const DataStructArg& arg, OpWriter& out);

// The room the doc string of `arg`'s marker takes in the output.
OpWriter::Room doc_string_room(const TokenBuffer& tokens, const DataStructArg& arg,
                               TokenIndex item_name);

// `#[derive(a::B, c::D)]`, made with the call-site span.
void emit_derive(std::initializer_list<std::initializer_list<std::string_view>> paths,
                 OpWriter& out);

}  // namespace ds
