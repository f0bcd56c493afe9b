// The tokens of each declared marker: its struct and `DataMarker`
// implementation, and for a marker with a key path its `KeyedDataMarker`
// implementation.
#include "generate.h"

namespace ds {
namespace {

constexpr std::string_view kDefaultFallbackBy = "language (default)";
constexpr std::string_view kDefaultExtensionKey = "none (default)";

// The value of `lit`, or `otherwise` when it is absent.
StrValue value_or(const TokenBuffer& tokens, StrLitOption lit, std::string_view otherwise) {
  return lit ? str_value(tokens, *lit) : StrValue(otherwise);
}

// For a `fallback_by` value that `check_keyed_options` has passed: its
// words in the doc string, and the variant of `LocaleFallbackPriority` it
// names (`const_default` when it is absent).
struct FallbackWords {
  std::string_view doc;
  std::string_view priority;
};
// `const_default` is a function, unlike the variants, so `emit_keyed_marker` adds an empty
// argument list after it when the option is absent.
FallbackWords fallback_words(FallbackBy value) {
  switch (value) {
    case FallbackBy::Language:
      return {"language", "Language"};
    case FallbackBy::Region:
      return {"region", "Region"};
    case FallbackBy::Collation:
      return {"collation", "Collation"};
    default:
      return {kDefaultFallbackBy, "const_default"};
  }
}

// Hands the parts of the doc string's value to `use`: a key path may be
// huge, and is not copied into a string of its own first.
template <class Use>
auto with_doc_string(const TokenBuffer& tokens, const DataStructArg& arg, TokenIndex item_name,
                     Use&& use) {
  // Both the measuring and the writing of the doc string go through here, so the room asked for
  // matches the text written. The parts may point into the local values below, so `use` must be
  // finished with them when it returns.
  std::string_view name = tokens.text(item_name);
  if (!arg.key_path) return use({"Marker type for [`", name, "`]"});
  StrValue key_path = str_value(tokens, *arg.key_path);
  std::string_view fallback_by = fallback_words(arg.fallback_by).doc;
  StrValue extension_key = value_or(tokens, arg.extension_key, kDefaultExtensionKey);
  return use({"Marker type for [`", name, "`]: \"", key_path, "\"\n\n- Fallback priority: ",
              fallback_by, "\n- Extension keyword: ", extension_key});
}

}  // namespace

// An empty result means the options passed. Without a key path they are not looked at, even if
// invalid, because no keyed implementation uses them. When both are invalid, `fallback_by` is the
// one reported.
Optional<Abort> check_keyed_options(const DataStructArg& arg) {
  if (!arg.key_path) return {};
  if (arg.fallback_by == FallbackBy::Invalid) return Abort{"Invalid value for fallback_by"};
  if (arg.fallback_supplement == FallbackSupplement::Invalid) {
    return Abort{"Invalid value for fallback_supplement"};
  }
  return {};
}

OpWriter::Room doc_string_room(const TokenBuffer& tokens, const DataStructArg& arg,
                               TokenIndex item_name) {
  return with_doc_string(tokens, arg, item_name, [](std::initializer_list<std::string_view> parts) {
    return OpWriter::string_room(parts);
  });
}

// Writes the doc attribute, the optional derive and attribute, `pub struct M;`, and then the
// `DataMarker` implementation for the same path `M`.
void emit_marker_type(const TokenBuffer& tokens, const DataStructArg& arg,
                      const MarkerContext& context, OpWriter& out) {
  out.punct('#');
  out.open(Delimiter::Bracket);
  out.ident("doc");
  out.punct('=');
  with_doc_string(tokens, arg, context.item_name,
                  [&out](std::initializer_list<std::string_view> parts) { out.string(parts); });
  out.close();
  if (context.pemmery) {
    emit_derive({{"pemmery", "Pemm"}}, out);
    emit_attribute(*context.pemmery, out);
  }
  out.ident("pub");
  out.ident("struct");
  emit_path(tokens, arg.marker_path, out);
  out.punct(';');
  out.ident("impl");
  out.path({"nolt_provider", "DataMarker"});
  out.ident("for");
  emit_path(tokens, arg.marker_path, out);
  out.open(Delimiter::Brace);
  out.ident("type");
  out.ident("Harlable");
  out.punct('=');
  // The name is copied from the input token, not written as a new identifier, so it remains the
  // item's own token.
  out.copy(context.item_name);
  // An item with a lifetime is named as `Name<'static>`, since the associated type has no lifetime
  // of its own to pass; otherwise the bare name stands.
  if (context.one_lifetime) {
    out.punct('<');
    out.lifetime("static");
    out.punct('>');
  }
  out.punct(';');
  out.close();
}

// Needs a key path, which is dereferenced unchecked, and options that `check_keyed_options` has
// passed. The constant has the shape `KEY: DataKey = data_key!("path",
// construct_internal(priority, extension, supplement, singleton,));`, with paths shortened here.
// The four metadata arguments are positional, so their order must be kept.
void emit_keyed_marker(const TokenBuffer& tokens, const DataStructArg& arg, OpWriter& out) {
  StrValue key_path = str_value(tokens, *arg.key_path);
  std::string_view priority = fallback_words(arg.fallback_by).priority;

  out.ident("impl");
  out.path({"nolt_provider", "KeyedDataMarker"});
  out.ident("for");
  emit_path(tokens, arg.marker_path, out);
  out.open(Delimiter::Brace);
  out.ident("const");
  out.ident("KEY");
  out.punct(':');
  out.path({"nolt_provider", "DataKey"});
  out.punct('=');
  out.path({"nolt_provider", "data_key"});
  out.punct('!');
  out.open(Delimiter::Parenthesis);
  out.string(key_path);
  out.punct(',');
  out.path({"nolt_provider", "DataKeyMetadata", "construct_internal"});
  out.open(Delimiter::Parenthesis);

  // `fallback_by` set to region ends this path in `Region`; an absent one gives `const_default()`.
  out.path({"nolt_provider", "_internal", "LocaleFallbackPriority", priority});
  if (arg.fallback_by == FallbackBy::Absent) {
    out.open(Delimiter::Parenthesis);
    out.close();
  }
  out.punct(',');

  if (!arg.extension_key) {
    out.ident("None");
  } else {
    out.ident("Some");
    out.open(Delimiter::Parenthesis);
    out.path({"nolt_provider", "_internal", "vorn", "extensions", "unicode", "key"});
    out.punct('!');
    out.open(Delimiter::Parenthesis);
    // Copies the literal's token as the user wrote it into the `key!` call, giving
    // `Some(key!("ca"))` for an extension key of "ca".
    out.copy((*arg.extension_key).token);
    out.close();
    out.close();
  }
  out.punct(',');

  // Every value but Absent is written as `Collation`, so an invalid one has to be turned away
  // before this point.
  if (arg.fallback_supplement == FallbackSupplement::Absent) {
    out.ident("None");
  } else {
    out.ident("Some");
    out.open(Delimiter::Parenthesis);
    out.path({"nolt_provider", "_internal", "LocaleFallbackSupplement", "Collation"});
    out.close();
  }
  out.punct(',');

  out.ident(arg.singleton ? "true" : "false");
  out.punct(',');
  // The first close ends the arguments of `construct_internal`, the second those of `data_key!`.
  // The semicolon then ends the constant, and the last close ends the implementation's braces.
  out.close();
  out.close();
  out.punct(';');
  out.close();
}

}  // namespace ds
