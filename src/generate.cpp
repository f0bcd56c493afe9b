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

// What a marker writes as source text besides its doc string and key, as
// the writer writes it, the longest where there is a choice. Its head,
// around the doc string, in a run of its own:
constexpr std::string_view kHead = "(# [doc = ] pub struct) ";
// on an item with `#[pemmery(...)]` it holds the derive attribute too,
// and the copied attribute leaves `pub struct` to a run shared by all:
constexpr std::string_view kPemmeryDerive = "# [derive (pemmery :: Pemm ) ] ";
constexpr std::string_view kPubStruct = "pub struct ";
// a keyed marker's body around its key:
constexpr std::string_view kKeyedBody =
    "{const KEY : nolt_provider :: DataKey = nolt_provider :: data_key ! ( , nolt_provider :: "
    "DataKeyMetadata :: construct_internal (nolt_provider :: _internal :: "
    "LocaleFallbackPriority :: const_default () , None , None , false , ) ) ; } ";
// where `fallback_supplement` replaces a `None ` by
constexpr std::string_view kNone = "None ";
constexpr std::string_view kSupplement =
    "Some (nolt_provider :: _internal :: LocaleFallbackSupplement :: Collation ) ";
// and, with an extension key, of which the copied literal leaves in a run
// of its own only the part around the key, sharing the rest:
constexpr std::string_view kBodyWithExtension =
    "( , nolt_provider :: DataKeyMetadata :: construct_internal) ";
// The runs that markers share, each kept once, and the text of the
// decoration and of the item.
constexpr std::size_t kSharedText = 2048;
constexpr std::size_t kSharedRuns = 16;
// A string that is not ASCII is an op, which splits the run and the group
// around it: two source ops, and the group's open and close ops; the text
// around it is then the same for every marker, kept once.
constexpr std::size_t kStringOpSplit = 24;

// Room for the whole output, so that it is made without growing and holds
// little more than it needs: the text of each marker that no other marker
// writes too, the shared text once, and for the ops a bound per marker.
void reserve_output(const TokenBuffer& tokens, const DataStructArgs& args, const Item& item,
                    const MarkerContext& context, OpWriter& out) {
  std::size_t text = kSharedText, ops = 64 + 5 * std::size_t{item.range.size()};
  std::size_t head =
      kHead.size() + (context.pemmery ? kPemmeryDerive.size() - kPubStruct.size() : 0);
  // Runs: those markers share, and each keyed marker's own: its body or
  // the part around its key, and its head unless it ends a keyed body's.
  std::size_t runs = kSharedRuns;
  bool plain_head_kept = false, after_body = false;
  for (const DataStructArg& arg : args.args) {
    // Copies of the path's tokens, and a few source, open and close ops.
    std::size_t path = arg.marker_path.size();
    ops += 34 + 10 * path + (context.pemmery ? 16 : 0);
    OpWriter::Room doc = doc_string_room(tokens, args, arg, context.item_name);
    ops += doc.ops + (doc.ops != 0 ? kStringOpSplit : 0);
    std::size_t head_text = doc.ops == 0 ? head + doc.text : 0;
    if (!arg.key_path) {
      // The head of a marker without key path is the same for every one, a
      // run kept once, but after a keyed body it ends that body's run.
      if (after_body || !plain_head_kept) text += head_text;
      plain_head_kept = plain_head_kept || !after_body;
      after_body = false;
      continue;
    }
    OpWriter::Room key = OpWriter::string_room({str_value(tokens, *arg.key_path)});
    bool extension_key = bool(args.literal(arg, MarkerOption::ExtensionKey));
    ops += key.ops + (key.ops != 0 ? kStringOpSplit : 0) + 8 + 5 * path + (extension_key ? 80 : 0);
    std::size_t body =
        extension_key ? kBodyWithExtension.size()
                      : kKeyedBody.size() + (arg.options.choice(MarkerOption::FallbackSupplement) !=
                                                     MarkerOptionValues::kAbsent
                                                 ? kSupplement.size() - kNone.size()
                                                 : 0);
    text += head_text + (key.ops == 0 ? key.text + body : 0);
    runs += (after_body ? 0 : 1) + 1;
    after_body = !extension_key && key.ops == 0;
  }
  out.reserve(text, ops, runs);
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
  reserve_output(tokens, args, item, context, out);
  for (const DataStructArg& arg : args.args) {
    emit_marker_type(tokens, args, arg, context, out);
    if (arg.key_path) emit_keyed_marker(tokens, args, arg, out);
  }

  // The decoration: the item derive attribute, then the item printed back.
  emit_derive(kItemDerives, out);
  emit_item(tokens, item, out);
  return out;
}

}  // namespace ds
