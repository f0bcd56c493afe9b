#include "generate.h"

#include "compile_error.h"

namespace ds {

namespace {

const Attribute* find_pemmery_attribute(const TokenBuffer& tokens, const Item& item) {
  for (const Attribute& attr : item.attrs) {
    if (attr.path.is_ident(tokens, "pemmery")) return &attr;
  }
  return nullptr;
}

// An output counts as small up to this weight (`output_weight`), about 16
// declarations, and gets this room at first: a few declarations and an item
// of some hundred tokens fit.
constexpr std::size_t kDeclarationWeight = 64;
constexpr std::size_t kSmallOutputWeight = 1024;
constexpr std::size_t kSmallOutputText = 2048;
constexpr std::size_t kSmallOutputOps = 1024;

// Everything the expansion writes, in order: each marker, then the item
// derive attribute and the item printed back.
void emit_output(const TokenBuffer& tokens, const DataStructArgs& args, const Item& item,
                 const MarkerContext& context, OpWriter& out) {
  for (const DataStructArg& arg : args.args) {
    emit_marker_type(tokens, args, arg, context, out);
    if (arg.key_path) emit_keyed_marker(tokens, args, arg, out);
  }
  emit_derive(kItemDerives, out);
  emit_item(tokens, item, out);
}

// How much the output is made of, roughly: each declaration writes some
// hundreds of bytes, each copied token a few, and its literals as many as
// they hold.
std::size_t output_weight(const TokenBuffer& tokens, const DataStructArgs& args, const Item& item) {
  std::size_t weight = item.range.size() + tokens.text(item.name).size();
  for (const DataStructArg& arg : args.args) {
    weight += kDeclarationWeight + arg.marker_path.size();
    if (arg.key_path) weight += tokens.text((*arg.key_path).token).size();
  }
  for (StrLitOption literal : args.option_literals) {
    if (literal) weight += tokens.text((*literal).token).size();
  }
  return weight;
}

}  // namespace

Generated data_struct_impl(const TokenBuffer& tokens, DataStructArgs args, Item item) {
  const Generics& generics = item.generics;
  if (generics.count(GenericParam::Kind::Type) > 0) {
    return compile_error(
        Error::at(tokens.span(*generics.lt), message_of(ItemRefusal::TypeParameters)));
  }
  std::size_t lifetimes = generics.count(GenericParam::Kind::Lifetime);

  if (lifetimes > 1) {
    return compile_error(Error::at(tokens.span(*generics.lt), message_of(ItemRefusal::Lifetimes)));
  }

  // An invalid option aborts the whole expansion: every declaration is
  // checked, in the order written, before anything is made.
  for (const DataStructArg& arg : args.args) {
    if (auto abort = check_keyed_options(arg)) return std::move(*abort);
  }

  MarkerContext context{item.name, lifetimes == 1, find_pemmery_attribute(tokens, item)};
  OpWriter out;
  out.find_item(tokens, item.range);
  if (output_weight(tokens, args, item) <= kSmallOutputWeight) {
    // Room for a typical output (the writer grows should it need more):
    // measuring one would cost about as much as writing it.
    out.reserve(kSmallOutputText, kSmallOutputOps);
  } else {
    // Written twice: measured first, so that a large output is made in one
    // buffer of its size, without growing (the measuring writer gone by then).
    OpWriter::Size size = [&] {
      OpWriter measure = OpWriter::measuring();
      emit_output(tokens, args, item, context, measure);
      return std::move(measure).measured();
    }();
    out.reserve(size.text, size.ops, size.runs);
  }
  emit_output(tokens, args, item, context, out);
  return out;
}

}  // namespace ds
