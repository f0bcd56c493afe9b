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

}  // namespace

Generated data_struct_impl(const TokenBuffer& tokens, DataStructArgs args, Item item) {
  const Generics& generics = item.generics;
  if (generics.count(GenericParam::Kind::Type) > 0) {
    return compile_error(
        Error::at(tokens.span(*generics.lt), "#[data_struct] does not support type parameters"),
        OpWriter::Made::AsSource);
  }
  std::size_t lifetimes = generics.count(GenericParam::Kind::Lifetime);

  if (lifetimes > 1) {
    return compile_error(
        Error::at(tokens.span(*generics.lt),
                  "#[data_struct] does not support more than one lifetime parameter"),
        OpWriter::Made::AsSource);
  }

  MarkerContext context{item.name, lifetimes == 1, find_pemmery_attribute(tokens, item)};

  OpWriter out(OpWriter::Made::AsSource);
  // About what a keyed marker and the copied item take, so the stream grows
  // once or not at all.
  out.reserve(args.args.size() * 800 + std::size_t{item.range.size()} * 5 + 256);
  for (const DataStructArg& arg : args.args) {
    emit_marker_type(tokens, arg, context, out);
    if (arg.key_path) {
      if (auto abort = emit_keyed_marker(tokens, arg, out)) return std::move(*abort);
    }
  }

  // The decoration: the item derive attribute, then the item printed back.
  emit_derive({{"nolt_provider", "prelude", "harl", "Harlable"},
               {"nolt_provider", "prelude", "mivvel", "Mivvel"}},
              out);
  emit_item(tokens, item, out);
  return out;
}

}  // namespace ds
