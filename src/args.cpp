/*
 * Turns the attribute's argument tokens into compact declarations that refer to the input by token
 * index. Control goes down from the list to one declaration, and for the `marker(...)` form on to
 * its entries, which are first classified one by one and then merged into a single record. The
 * declarations share one vector of string-option literals that grows as they are parsed, so the
 * finished list and that vector belong together. Literal values are read from the token text on
 * demand; parsing keeps only their tokens.
 */
#include "args.h"

#include <cstdint>

#include "base/words.h"
#include "syntax/literal.h"

namespace ds {
namespace {

// The option that a name-value entry's name (`takes_value`) or a flag
// entry's identifier names, or none.
const MarkerOptionInfo* find_option(std::string_view name, bool takes_value) {
  for (const MarkerOptionInfo& option : kMarkerOptions) {
    // A name matches only in the form its kind calls for: `singleton = "x"` finds no option and is
    // reported as unknown, while the bare name of an option that takes a value is left to count as
    // a path.
    bool flag = option.kind == MarkerOptionInfo::Kind::Flag;
    if (option.name == name && flag != takes_value) return &option;
  }
  return nullptr;
}

// `option` must be the element of `kMarkerOptions` itself, not a copy, because its distance from
// the table's start is the enum value.
MarkerOption option_of(const MarkerOptionInfo& option) {
  return static_cast<MarkerOption>(&option - kMarkerOptions);
}

// The index in `kMarkerChoices` of the first value of `option` equal to
// `value`, or `kInvalid`.
std::uint8_t choice_of(MarkerOption option, std::string_view value) {
  for (std::size_t i = 0; i < kMarkerChoiceCount; ++i) {
    const MarkerChoice& choice = kMarkerChoices[i];
    // The cast cannot lose bits: the choice count is asserted to be below `kInvalid`, so an index
    // never collides with either sentinel.
    if (choice.option == option && choice.value == value) return static_cast<std::uint8_t>(i);
  }
  return MarkerOptionValues::kInvalid;
}

// Expects the word `marker` to be consumed already. All entries are parsed before any is merged,
// so a syntax error in a later entry is reported ahead of a duplicate or unknown option in an
// earlier one.
Result<DataStructArg> parse_marker_form(Parser& p, Vec<StrLitOption>& literals) {
  TokenIndex open = p.next();
  DS_TRY_ASSIGN(auto entries,
                p.parse_group(Delimiter::Parenthesis, "expected parentheses", [](Parser& inner) {
                  return parse_terminated(inner, parse_data_struct_marker_arg);
                }));
  Span group_span = p.tokens().span(open);

  // The list position, now just behind the group.
  Span list_span = p.span();
  Optional<Path> marker_path;
  Optional<StrLit> key_path;
  Optional<StrLit> values[kMarkerOptionCount];
  MarkerOptionValues options;
  const TokenBuffer& tokens = p.tokens();
  for (DataStructMarkerArg& entry : entries) {
    switch (entry.kind) {
      case DataStructMarkerArg::Kind::Path:
        // With `marker(A, B)` the second path finds the slot filled and fails with "marker()
        // cannot contain multiple markers".
        DS_TRY(at_most_one_option(marker_path, std::move(entry.path), "marker", list_span));
        break;
      case DataStructMarkerArg::Kind::Lit:
        DS_TRY(at_most_one_option(key_path, std::move(entry.value), "literal key", list_span));
        break;
      case DataStructMarkerArg::Kind::NameValue: {
        TokenIndex name = entry.path.last_ident;
        std::string_view text = tokens.text(name);
        const MarkerOptionInfo* option = find_option(text, true);
        if (option == nullptr) {
          return Error::at(tokens.span(name), concat({"unknown option ", text, " in marker()"}));
        }
        // Slots are indexed by table position, so entries may come in any order. A repeated named
        // option is reported at the group, unlike a repeated path or key.
        DS_TRY(at_most_one_option(values[static_cast<std::size_t>(option_of(*option))],
                                  std::move(entry.value), text, group_span));
        break;
      }
      case DataStructMarkerArg::Kind::Flag:
        // Setting a bit twice changes nothing, so a repeated flag is accepted.
        options.set_flag(entry.flag);
        break;
    }
  }
  if (!marker_path) return Error::at(list_span, "marker() must contain a marker!");
  DataStructArg arg = DataStructArg::new_(*marker_path);
  arg.key_path = key_path;
  bool any_string = false;
  for (std::size_t i = 0; i < kMarkerOptionCount; ++i) {
    if (!values[i]) continue;
    auto option = static_cast<MarkerOption>(i);
    if (kMarkerOptions[i].kind == MarkerOptionInfo::Kind::Choice) {
      // A value outside the option's set does not fail here; it is stored as `kInvalid` for the
      // consumer of the declaration to detect.
      options.set_choice(option, choice_of(option, str_value(tokens, *values[i])));
    }
    any_string = any_string || kMarkerOptions[i].kind == MarkerOptionInfo::Kind::String;
  }
  if (any_string) {
    // The start must be taken before the pushes below, while the size is still the index of this
    // declaration's first slot.
    options.set_literals(static_cast<std::uint32_t>(literals.size()));
    for (std::size_t i = 0; i < kMarkerOptionCount; ++i) {
      // Absent options push an empty slot too, since `DataStructArgs::literal` adds the option's
      // slot number to the start.
      if (kMarkerOptions[i].kind == MarkerOptionInfo::Kind::String) literals.push_back(values[i]);
    }
  }
  arg.options = options;
  return arg;
}

// The value of a plain string literal without suffix whose text between the
// quotes has nothing to resolve (no `\\`, no `\r`): that text.
Optional<std::string_view> plain_text_value(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return {};
  std::string_view inside = text.substr(1, text.size() - 2);
  const char* at = inside.data();
  std::size_t left = inside.size();
  // Eight bytes at a time up to the word with one of them.
  for (; left >= 8; at += 8, left -= 8) {
    using namespace words;
    std::uint64_t word = load(at);
    if ((has_byte(word, '\\') | has_byte(word, '\r') | has_byte(word, '"')) != 0) break;
  }
  // Checks the bytes left over, or resumes at the word that stopped the loop above. For 19
  // ordinary bytes, two words are skipped and three bytes are checked here.
  for (; left > 0; ++at, --left) {
    if (*at == '\\' || *at == '\r' || *at == '"') return {};
  }
  return inside;
}

}  // namespace

Optional<StrLit> take_str_lit(Parser& p) {
  TokenIndex i = p.next();
  if (!p.is_literal(i)) return {};
  std::string_view text = p.tokens().text(i);
  // The cheap scan goes first, so only literals it turns down are decoded. Nothing is consumed
  // until the check passes, which lets callers try another form at the same position.
  if (!plain_text_value(text) && !string_literal_value(text)) return {};
  return StrLit{p.bump()};
}

StrValue str_value(const TokenBuffer& tokens, StrLit lit) {
  std::string_view text = tokens.text(lit.token);
  // This result views the token text, so it must not outlive the buffer behind `tokens`.
  if (Optional<std::string_view> value = plain_text_value(text)) return StrValue(*value);
  Optional<String> value = string_literal_value(text);
  return StrValue(value ? std::move(*value) : String());
}

Result<StrLit> parse_str_lit(Parser& p) {
  if (Optional<StrLit> lit = take_str_lit(p)) return std::move(*lit);
  return p.error("expected string literal");
}

Result<DataStructArgs> parse_data_struct_args(Parser& p) {
  // A declaration per `,` at the top level and one more: a declaration is
  // large and a list may hold thousands, so the list is not grown by
  // doubling.
  const TokenBuffer& tokens = p.tokens();
  std::size_t declarations = 1;
  // Stepping by whole trees skips commas inside groups: `A, marker(B, "k")` counts 2. A trailing
  // comma or one between generic arguments makes the count too high, which is harmless for a size
  // estimate.
  for (TokenIndex i = p.position(); i < p.end(); i = tokens.tree_end(i)) {
    declarations += tokens.is_punct(i, ',') ? 1 : 0;
  }
  Vec<StrLitOption> literals;
  DS_TRY_ASSIGN(auto args, parse_terminated(
                               p, [&](Parser& q) { return parse_data_struct_arg(q, literals); },
                               declarations));
  return DataStructArgs{std::move(args), std::move(literals)};
}

Result<DataStructArg> parse_data_struct_arg(Parser& p, Vec<StrLitOption>& literals) {
  DS_TRY_ASSIGN(Path path, parse_path(p));
  // The word `marker` alone always selects this form, so without parentheses after it the
  // declaration fails.
  if (path.is_ident(p.tokens(), "marker")) return parse_marker_form(p, literals);
  DataStructArg arg = DataStructArg::new_(path);
  if (p.peek_punct('=')) {
    p.bump();
    DS_TRY_ASSIGN(StrLit key_path, parse_str_lit(p));
    arg.key_path = key_path;
  }
  return arg;
}

Result<DataStructMarkerArg> parse_data_struct_marker_arg(Parser& p) {
  DataStructMarkerArg entry;
  if (Optional<StrLit> lit = take_str_lit(p)) {
    entry.kind = DataStructMarkerArg::Kind::Lit;
    entry.value = std::move(*lit);
    return entry;
  }
  DS_TRY_ASSIGN(entry.path, parse_path(p));
  if (p.peek_punct('=')) {
    p.bump();
    // Checked before the value is parsed, so `a::b = 1` reports the path rather than the missing
    // string.
    if (!entry.path.single_ident()) {
      return Error::at(p.tokens().span(entry.path.first),
                       "Expected identifier before `=`, found path");
    }
    DS_TRY_ASSIGN(entry.value, parse_str_lit(p));
    entry.kind = DataStructMarkerArg::Kind::NameValue;
    return entry;
  }
  // An identifier that names no flag keeps the default kind, `Path`, and so becomes the marker.
  if (auto name = entry.path.single_ident()) {
    if (const MarkerOptionInfo* flag = find_option(p.tokens().text(*name), false)) {
      entry.kind = DataStructMarkerArg::Kind::Flag;
      entry.flag = option_of(*flag);
    }
  }
  return entry;
}

}  // namespace ds
