// The tokens of each declared marker: its struct and `DataMarker`
// implementation, and for a marker with a key path its `KeyedDataMarker`
// implementation, whose metadata the options table (marker_options.def)
// describes.
#include "generate.h"

namespace ds {
namespace {

using Kind = MarkerOptionInfo::Kind;

// The metadata paths of the options, split when compiled.
constexpr struct MetadataPaths {
  PathSegments path[kMarkerOptionCount] = {};
  constexpr MetadataPaths() {
    for (std::size_t i = 0; i < kMarkerOptionCount; ++i)
      path[i] = PathSegments(kMarkerOptions[i].path);
  }
} kMetadataPaths;

// "\n- label: " for each option with a doc label, put together when
// compiled: a doc string is made of few parts.
struct DocLinePrefix {
  // `add` does not check the size. The prefixes are built in a constant expression, though, so a
  // label that overran the array would stop the build. The fixed text takes 5 characters, which
  // leaves 43 for the label.
  char text[48] = {};
  std::size_t size = 0;
  constexpr void add(std::string_view part) {
    for (char c : part) text[size++] = c;
  }
  std::string_view view() const { return {text, size}; }
};
constexpr struct DocLinePrefixes {
  DocLinePrefix line[kMarkerOptionCount] = {};
  constexpr DocLinePrefixes() {
    for (std::size_t i = 0; i < kMarkerOptionCount; ++i) {
      // The line stays empty for such a row; `DocString` skips the same rows.
      if (kMarkerOptions[i].doc_label.empty()) continue;
      line[i].add("\n- ");
      line[i].add(kMarkerOptions[i].doc_label);
      line[i].add(": ");
    }
  }
} kDocLinePrefixes;

// The doc string's value, in parts: a key path may be huge, and is not
// copied into a string of its own first. `StrValue`s keep the decoded
// values of the string options it shows.
class DocString {
 public:
  DocString(const TokenBuffer& tokens, const DataStructArgs& args, const DataStructArg& arg,
            TokenIndex item_name) {
    // Without a key path there is no metadata, so the doc string is these three parts and no
    // option is shown.
    if (!arg.key_path) {
      add({"Marker type for [`", tokens.text(item_name), "`]"});
      return;
    }
    // Kept in a member because the parts are views: the decoded text has to live as long as they
    // do.
    key_path_ = str_value(tokens, *arg.key_path);
    add({"Marker type for [`", tokens.text(item_name), "`]: \"", key_path_, "\"\n"});
    std::size_t string_value = 0;
    for (std::size_t i = 0; i < kMarkerOptionCount; ++i) {
      const MarkerOptionInfo& option = kMarkerOptions[i];
      if (option.doc_label.empty()) continue;
      add({kDocLinePrefixes.line[i].view(),
           value_of(tokens, args, arg, static_cast<MarkerOption>(i), values_[string_value])});
      // Moves on only after a shown `String` row, so each of them decodes into its own `StrValue`.
      // Sharing one would overwrite text that an earlier part still views.
      string_value += option.kind == Kind::String ? 1 : 0;
    }
  }

  // The views are good only while this object lives.
  TextParts parts() const { return {parts_, parts_ + count_}; }

 private:
  static constexpr std::size_t kDocOptions = [] {
    std::size_t count = 0;
    for (const MarkerOptionInfo& option : kMarkerOptions) count += option.doc_label.empty() ? 0 : 1;
    return count;
  }();

  // What the doc string shows of `option`: its value, or its default text.
  static std::string_view value_of(const TokenBuffer& tokens, const DataStructArgs& args,
                                   const DataStructArg& arg, MarkerOption option,
                                   StrValue& decoded) {
    const MarkerOptionInfo& about = info(option);
    switch (about.kind) {
      case Kind::Flag:
        // A flag that is not set shows the row's default text, not "false".
        return arg.options.flag(option) ? "true" : about.doc_default;
      case Kind::String:
        if (StrLitOption lit = args.literal(arg, option)) {
          // Decoded into the caller's storage, since the view returned here would otherwise
          // outlive its text.
          decoded = str_value(tokens, *lit);
          return decoded;
        }
        return about.doc_default;
      case Kind::Choice: {
        std::uint8_t choice = arg.options.choice(option);
        // A number past the last row of `kMarkerChoices` names no value and gives the default
        // text.
        return choice < kMarkerChoiceCount ? kMarkerChoices[choice].value : about.doc_default;
      }
    }
    return {};
  }

  void add(std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) parts_[count_++] = part;
  }

  StrValue key_path_;
  // An array may not have length zero, so one element stays even when no row is a `String`.
  StrValue values_[count_of(Kind::String) > 0 ? count_of(Kind::String) : 1];
  // Five parts for the head with a key path, then a prefix and a value for each labelled option:
  // three labelled options need 5 + 2 * 3 = 11. `add` does not check this bound, so a new part in
  // the constructor needs a larger size here.
  std::string_view parts_[5 + 2 * kDocOptions];
  std::size_t count_ = 0;
};

// The metadata argument of `option` for `arg`: the row's absent form when
// it is not given, else its value, in `Some(...)` where the absent form is
// `None`.
void emit_metadata_argument(const DataStructArgs& args, const DataStructArg& arg,
                            MarkerOption option, OpWriter& out) {
  const MarkerOptionInfo& about = info(option);
  const PathSegments& path = kMetadataPaths.path[static_cast<std::size_t>(option)];
  // The literal and the choice are looked up only for rows of their own kind; for other rows they
  // hold the "not given" value.
  StrLitOption lit = about.kind == Kind::String ? args.literal(arg, option) : StrLitOption{};
  std::uint8_t choice =
      about.kind == Kind::Choice ? arg.options.choice(option) : MarkerOptionValues::kAbsent;
  bool given = about.kind == Kind::Flag     ? arg.options.flag(option)
               : about.kind == Kind::String ? static_cast<bool>(lit)
                                            : choice != MarkerOptionValues::kAbsent;
  if (!given) {
    switch (about.absent) {
      case MarkerOptionInfo::Absent::None:
        out.ident("None");
        return;
      case MarkerOptionInfo::Absent::False:
        out.ident("false");
        return;
      case MarkerOptionInfo::Absent::Default:
        // Writes `path::const_default()`.
        out.path(path);
        out.path_sep();
        out.ident("const_default");
        out.open(Delimiter::Parenthesis);
        out.close();
        return;
    }
    return;
  }
  // The argument is an option type exactly when its absent form is `None`. A choice is then
  // written `Some(path::Variant)`, and otherwise plain `path::Variant`.
  bool wrapped = about.absent == MarkerOptionInfo::Absent::None;
  if (wrapped) {
    out.ident("Some");
    out.open(Delimiter::Parenthesis);
  }
  switch (about.kind) {
    case Kind::Flag:
      out.ident("true");
      break;
    case Kind::String:
      // Writes `path!("...")`, a macro call around the user's own literal token, which is copied
      // and not decoded.
      out.path(path);
      out.punct('!');
      out.open(Delimiter::Parenthesis);
      out.copy((*lit).token);
      out.close();
      break;
    case Kind::Choice:
      out.path(path);
      out.path_sep();
      // Needs `check_keyed_options` to have passed: only `kAbsent` counts as not given above, so
      // an invalid choice would get here and be used as an index.
      out.ident(kMarkerChoices[choice].variant);
      break;
  }
  if (wrapped) out.close();
}

}  // namespace

// Gives the abort text of the first row, in table order, whose choice is invalid; an empty result
// means the marker may be emitted. Call it before `emit_keyed_marker`. A marker without a key path
// passes unchecked, since its options are never written.
Optional<Abort> check_keyed_options(const DataStructArg& arg) {
  if (!arg.key_path) return {};
  for (std::size_t i = 0; i < kMarkerOptionCount; ++i) {
    auto option = static_cast<MarkerOption>(i);
    if (kMarkerOptions[i].kind == Kind::Choice &&
        arg.options.choice(option) == MarkerOptionValues::kInvalid) {
      return Abort{kMarkerOptions[i].abort};
    }
  }
  return {};
}

// Writes `#[doc = "..."] pub struct M;` and then `impl nolt_provider::DataMarker for M { type
// Harlable = Item<'static>; }`, where the lifetime appears only if the context asks for it.
void emit_marker_type(const TokenBuffer& tokens, const DataStructArgs& args,
                      const DataStructArg& arg, const MarkerContext& context, OpWriter& out) {
  out.punct('#');
  out.open(Delimiter::Bracket);
  out.ident("doc");
  out.punct('=');
  // The temporary `DocString` lasts until the end of this statement, so the views it hands out
  // hold while the string is written.
  out.string(DocString(tokens, args, arg, context.item_name).parts());
  out.close();
  // Stands between the doc attribute and `pub struct`, so the derive and the copied attribute both
  // apply to the marker struct.
  if (context.pemmery) {
    constexpr PathSegments kPemmDerive[] = {PathSegments("pemmery::Pemm")};
    emit_derive(kPemmDerive, out);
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

// Writes `impl nolt_provider::KeyedDataMarker for M` with a `KEY` constant made by
// `data_key!("path", DataKeyMetadata::construct_internal(...))`. The marker must have a key path,
// as it is dereferenced without a test.
void emit_keyed_marker(const TokenBuffer& tokens, const DataStructArgs& args,
                       const DataStructArg& arg, OpWriter& out) {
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
  out.string(str_value(tokens, *arg.key_path));
  out.punct(',');
  out.path({"nolt_provider", "DataKeyMetadata", "construct_internal"});
  out.open(Delimiter::Parenthesis);
  // The arguments are positional, so the row order of the options table is the parameter order of
  // `construct_internal`: moving a row in marker_options.def changes which parameter gets its
  // value. Each argument ends in a comma, the last one too, which Rust accepts.
  for (std::size_t i = 0; i < kMarkerOptionCount; ++i) {
    emit_metadata_argument(args, arg, static_cast<MarkerOption>(i), out);
    out.punct(',');
  }
  // Closes the arguments of `construct_internal`; the next call closes those of `data_key!`.
  out.close();
  out.close();
  out.punct(';');
  out.close();
}

}  // namespace ds
