#include "generate.h"

#include "compile_error.h"

namespace ds {

void emit_derive(std::initializer_list<std::initializer_list<std::string_view>> paths,
                 OpWriter& out) {
  out.punct('#');
  out.open(Delimiter::Bracket);
  out.ident("derive");
  out.open(Delimiter::Parenthesis);
  bool first = true;
  for (auto path : paths) {
    if (!first) out.punct(',');
    out.path(path);
    first = false;
  }
  out.close();
  out.close();
}

namespace {

const Attribute* find_pemmery_attribute(const TokenBuffer& tokens, const Item& item) {
  for (const Attribute& attr : item.attrs) {
    if (attr.path.is_ident(tokens, "pemmery")) return &attr;
  }
  return nullptr;
}

// Room for the whole output, so that it is made without growing: the doc
// strings and key paths as they are written, and for the other text and
// ops a bound per marker (the text of a marker without key path is the
// same for every one, so it is kept once).
void reserve_output(const TokenBuffer& tokens, const DataStructArgs& args, const Item& item,
                    const MarkerContext& context, OpWriter& out) {
  std::size_t text = 1024, ops = 64 + 5 * std::size_t{item.range.size()};
  bool plain_doc = false;
  for (const DataStructArg& arg : args.args) {
    // Copies of the path's tokens, and a few source, open and close ops.
    std::size_t path = arg.marker_path.size();
    ops += 34 + 10 * path + (context.pemmery ? 16 : 0);
    if (!arg.key_path) {
      if (!plain_doc) text += doc_string_size(tokens, arg, context.item_name);
      plain_doc = true;
      continue;
    }
    ops += 8 + 5 * path + (arg.extension_key ? 80 : 0);
    // The marker's own text besides the doc string and the key takes less
    // than 288 bytes, and next to nothing when the copied extension literal
    // splits it into runs that are shared.
    text += (arg.extension_key ? 16 : 288) + doc_string_size(tokens, arg, context.item_name) +
            OpWriter::string_size(str_value(tokens, *arg.key_path));
  }
  out.reserve(text, ops);
}

}  // namespace

Generated data_struct_impl(const TokenBuffer& tokens, DataStructArgs args, Item item) {
  const Generics& generics = item.generics;
  if (generics.count(GenericParam::Kind::Type) > 0) {
    return compile_error(
        Error::at(tokens.span(*generics.lt), "#[data_struct] does not support type parameters"));
  }
  std::size_t lifetimes = generics.count(GenericParam::Kind::Lifetime);

  if (lifetimes > 1) {
    return compile_error(
        Error::at(tokens.span(*generics.lt),
                  "#[data_struct] does not support more than one lifetime parameter"));
  }

  // An invalid option aborts the whole expansion: every declaration is
  // checked, in the order written, before anything is made.
  for (const DataStructArg& arg : args.args) {
    if (auto abort = check_keyed_options(tokens, arg)) return std::move(*abort);
  }

  MarkerContext context{item.name, lifetimes == 1, find_pemmery_attribute(tokens, item)};
  OpWriter out;
  out.find_item_at(item.range.begin);
  reserve_output(tokens, args, item, context, out);
  for (const DataStructArg& arg : args.args) {
    emit_marker_type(tokens, arg, context, out);
    if (arg.key_path) emit_keyed_marker(tokens, arg, out);
  }

  // The decoration: the item derive attribute, then the item printed back.
  emit_derive({{"nolt_provider", "prelude", "harl", "Harlable"},
               {"nolt_provider", "prelude", "mivvel", "Mivvel"}},
              out);
  emit_item(tokens, item, out);
  return out;
}

}  // namespace ds
