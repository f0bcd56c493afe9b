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

// The generator's refusals of an item, in the order they are checked: each
// the compile-error form of its message at the item's generic parameters.
enum class ItemRefusal : std::uint8_t { TypeParameters, Lifetimes };
inline constexpr std::string_view kItemRefusals[] = {
    "#[data_struct] does not support type parameters",
    "#[data_struct] does not support more than one lifetime parameter",
};
constexpr std::string_view message_of(ItemRefusal refusal) {
  return kItemRefusals[static_cast<std::size_t>(refusal)];
}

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
void emit_marker_type(const TokenBuffer& tokens, const DataStructArgs& args,
                      const DataStructArg& arg, const MarkerContext& context, OpWriter& out);

// The abort for an option value of `arg` outside its set, the first in the
// order of the options table; a declaration without key path has none,
// since its options are not used.
Optional<Abort> check_keyed_options(const DataStructArg& arg);

// Appends the `KeyedDataMarker` implementation of `arg`, which has a key
// path and has passed `check_keyed_options`.
void emit_keyed_marker(const TokenBuffer& tokens, const DataStructArgs& args,
                       const DataStructArg& arg, OpWriter& out);

// The traits the item derives: the attribute before the item printed back
// is `#[derive(…)]` of these paths.
inline constexpr PathSegments kItemDerives[] = {
    PathSegments("nolt_provider::prelude::harl::Harlable"),
    PathSegments("nolt_provider::prelude::mivvel::Mivvel"),
};

// `#[derive(a::B, c::D)]` of `paths`, made with the call-site span.
template <class Paths>
void emit_derive(const Paths& paths, OpWriter& out) {
  out.punct('#');
  out.open(Delimiter::Bracket);
  out.ident("derive");
  out.open(Delimiter::Parenthesis);
  bool first = true;
  for (const PathSegments& path : paths) {
    if (!first) out.punct(',');
    out.path(path);
    first = false;
  }
  out.close();
  out.close();
}

}  // namespace ds
