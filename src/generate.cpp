#include "generate.h"

#include "compile_error.h"

namespace ds {
namespace {

// `#[derive(a::B, c::D)]`, made with the call-site span.
void emit_derive(std::initializer_list<std::initializer_list<std::string_view>> paths,
                 TokenStream& out) {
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
        Error::at(tokens.span(*generics.lt), "#[data_struct] does not support type parameters"));
  }
  std::size_t lifetimes = generics.count(GenericParam::Kind::Lifetime);

  TokenStream static_item_type;
  static_item_type.copy(item.name);
  if (lifetimes == 1) {
    static_item_type.punct('<');
    static_item_type.lifetime("static");
    static_item_type.punct('>');
  }

  if (lifetimes > 1) {
    return compile_error(
        Error::at(tokens.span(*generics.lt),
                  "#[data_struct] does not support more than one lifetime parameter"));
  }

  TokenStream pemmery_derive_tokens;
  if (const Attribute* pemmery = find_pemmery_attribute(tokens, item)) {
    emit_derive({{"pemmery", "Pemm"}}, pemmery_derive_tokens);
    emit_attribute(*pemmery, pemmery_derive_tokens);
  }

  TokenStream out;
  // About what a keyed marker and the copied item take, so the stream grows
  // once or not at all.
  out.reserve(args.args.size() * 800 + std::size_t{item.range.size()} * 5 + 256);
  for (const DataStructArg& arg : args.args) {
    emit_marker_type(tokens, arg, item.name, static_item_type, pemmery_derive_tokens, out);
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
