// The tokens of each declared marker: its struct and `DataMarker`
// implementation, and for a marker with a key path its `KeyedDataMarker`
// implementation.
#include "generate.h"

namespace ds {
namespace {

String doc_string(const TokenBuffer& tokens, const DataStructArg& arg, TokenIndex item_name) {
  std::string_view name = tokens.text(item_name);
  if (!arg.key_path) return concat({"Marker type for [`", name, "`]"});
  std::string_view fallback_by =
      arg.fallback_by ? std::string_view(arg.fallback_by->value) : "language (default)";
  std::string_view extension_key =
      arg.extension_key ? std::string_view(arg.extension_key->value) : "none (default)";
  return concat({"Marker type for [`", name, "`]: \"", arg.key_path->value,
                 "\"\n\n- Fallback priority: ", fallback_by,
                 "\n- Extension keyword: ", extension_key});
}

}  // namespace

void emit_marker_type(const TokenBuffer& tokens, const DataStructArg& arg,
                      const MarkerContext& context, OpWriter& out) {
  String doc = doc_string(tokens, arg, context.item_name);
  out.punct('#');
  out.open(Delimiter::Bracket);
  out.ident("doc");
  out.punct('=');
  out.string(doc);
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
  out.copy(context.item_name);
  if (context.one_lifetime) {
    out.punct('<');
    out.lifetime("static");
    out.punct('>');
  }
  out.punct(';');
  out.close();
}

std::optional<Abort> emit_keyed_marker(const TokenBuffer& tokens, const DataStructArg& arg,
                                       OpWriter& out) {
  const String& key_path = arg.key_path->value;

  // The options are checked in this order before anything is written, so
  // an abort leaves the output as it was.
  std::string_view priority = "const_default";
  if (arg.fallback_by) {
    const String& value = arg.fallback_by->value;
    if (value == "region") {
      priority = "Region";
    } else if (value == "collation") {
      priority = "Collation";
    } else if (value == "language") {
      priority = "Language";
    } else {
      return Abort{"Invalid value for fallback_by"};
    }
  }
  if (arg.fallback_supplement && arg.fallback_supplement->value != "collation") {
    return Abort{"Invalid value for fallback_supplement"};
  }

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

  out.path({"nolt_provider", "_internal", "LocaleFallbackPriority", priority});
  if (!arg.fallback_by) {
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
    out.copy(arg.extension_key->token);
    out.close();
    out.close();
  }
  out.punct(',');

  if (!arg.fallback_supplement) {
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
  out.close();
  out.close();
  out.punct(';');
  out.close();
  return std::nullopt;
}

}  // namespace ds
