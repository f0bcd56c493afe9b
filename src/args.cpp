/*
 * Turns the attribute's tokens into `DataStructArg` records by recursive descent over one
 * `Parser`. Each list entry starts as a path; the path `marker` switches to the parenthesised
 * form, whose entries are first parsed into a list and then folded into one record. String
 * literals travel as token handles, and their text is decoded only to check that it can be read or
 * to match an option value. Syntax errors, duplicates and unknown option names stop parsing, while
 * an unknown option value is stored as `Invalid` and parsing goes on.
 */
#include "args.h"

#include <cstdint>

#include "base/words.h"
#include "syntax/literal.h"

namespace ds {
namespace {

FallbackBy fallback_by_of(std::string_view value) {
  if (value == "language") return FallbackBy::Language;
  if (value == "region") return FallbackBy::Region;
  if (value == "collation") return FallbackBy::Collation;
  return FallbackBy::Invalid;
}

// Expects `marker` to be consumed already, so `marker = "k"` fails here with "expected
// parentheses". All entries are parsed before any is interpreted, so a syntax error in a late
// entry is reported ahead of an earlier duplicate.
Result<DataStructArg> parse_marker_form(Parser& p) {
  // Remembered before `parse_group` moves past the group, since its span is needed afterwards.
  TokenIndex open = p.next();
  DS_TRY_ASSIGN(auto entries,
                p.parse_group(Delimiter::Parenthesis, "expected parentheses", [](Parser& inner) {
                  return parse_terminated(inner, parse_data_struct_marker_arg);
                }));
  Span group_span = p.tokens().span(open);

  // The list position, now just behind the group.
  Span list_span = p.span();
  Optional<Path> marker_path;
  Optional<StrLit> key_path, fallback_by, extension_key, fallback_supplement;
  bool singleton = false;
  const TokenBuffer& tokens = p.tokens();
  for (DataStructMarkerArg& entry : entries) {
    switch (entry.kind) {
      case DataStructMarkerArg::Kind::Path:
        DS_TRY(at_most_one_option(marker_path, std::move(entry.path), "marker", list_span));
        break;
      case DataStructMarkerArg::Kind::Lit:
        DS_TRY(at_most_one_option(key_path, std::move(entry.value), "literal key", list_span));
        break;
      case DataStructMarkerArg::Kind::NameValue: {
        TokenIndex name = entry.path.last_ident;
        std::string_view text = tokens.text(name);
        Optional<StrLit>* slot = nullptr;
        if (text == "fallback_by") slot = &fallback_by;
        if (text == "extension_key") slot = &extension_key;
        if (text == "fallback_supplement") slot = &fallback_supplement;
        if (slot == nullptr) {
          // `singleton = "x"` also ends here, because an entry with `=` is always a name and
          // value.
          return Error::at(tokens.span(name), concat({"unknown option ", text, " in marker()"}));
        }
        DS_TRY(at_most_one_option(*slot, std::move(entry.value), text, group_span));
        break;
      }
      case DataStructMarkerArg::Kind::Singleton:
        // Repeating `singleton` is accepted, unlike the other entries.
        singleton = true;
        break;
    }
  }
  // Checked after the loop, so `marker("k", "k")` reports the duplicate key rather than the absent
  // marker.
  if (!marker_path) return Error::at(list_span, "marker() must contain a marker!");
  DataStructArg arg = DataStructArg::new_(*marker_path);
  arg.key_path = key_path;
  arg.extension_key = extension_key;
  if (fallback_by) arg.fallback_by = fallback_by_of(str_value(tokens, *fallback_by));
  if (fallback_supplement) {
    arg.fallback_supplement = str_value(tokens, *fallback_supplement).view() == "collation"
                                  ? FallbackSupplement::Collation
                                  : FallbackSupplement::Invalid;
  }
  arg.singleton = singleton;
  return arg;
}

// The value of a plain string literal without suffix whose text between the
// quotes has nothing to resolve (no `\\`, no `\r`): that text.
Optional<std::string_view> plain_text_value(std::string_view text) {
  // The size test rejects a lone `"`, which would pass as both first and last character and make
  // `size() - 2` wrap around.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return {};
  std::string_view inside = text.substr(1, text.size() - 2);
  const char* at = inside.data();
  std::size_t left = inside.size();
  // Eight bytes at a time up to the word with one of them.
  for (; left >= 8; at += 8, left -= 8) {
    using namespace words;
    std::uint64_t word = load(at);
    // Only ends the fast scan; the byte loop resumes at the start of this word and decides. With
    // 19 clean bytes, two words are skipped and 3 bytes checked singly.
    if ((has_byte(word, '\\') | has_byte(word, '\r') | has_byte(word, '"')) != 0) break;
  }
  for (; left > 0; ++at, --left) {
    if (*at == '\\' || *at == '\r' || *at == '"') return {};
  }
  // For `""` this is a present but empty view, so callers must test presence, not length.
  return inside;
}

}  // namespace

// Looks at the token without consuming it and bumps only on success, so after a failure the caller
// can parse the same token as something else.
Optional<StrLit> take_str_lit(Parser& p) {
  TokenIndex i = p.next();
  if (!p.is_literal(i)) return {};
  std::string_view text = p.tokens().text(i);
  if (!plain_text_value(text) && !string_literal_value(text)) return {};
  return StrLit{p.bump()};
}

StrValue str_value(const TokenBuffer& tokens, StrLit lit) {
  std::string_view text = tokens.text(lit.token);
  // The view borrows the buffer's text, so `tokens` must outlive the result.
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
  // `tree_end` steps over whole groups: `A, marker(B, "k")` counts one comma and gives 2. A
  // trailing comma merely makes the count one too high.
  for (TokenIndex i = p.position(); i < p.end(); i = tokens.tree_end(i)) {
    declarations += tokens.is_punct(i, ',') ? 1 : 0;
  }
  DS_TRY_ASSIGN(auto args, parse_terminated(p, parse_data_struct_arg, declarations));
  return DataStructArgs{std::move(args)};
}

Result<DataStructArg> parse_data_struct_arg(Parser& p) {
  DS_TRY_ASSIGN(Path path, parse_path(p));
  if (path.is_ident(p.tokens(), "marker")) return parse_marker_form(p);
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
    // Only an entry with `=` needs a single identifier; `a::b` alone is a valid marker path.
    if (!entry.path.single_ident()) {
      return Error::at(p.tokens().span(entry.path.first),
                       "Expected identifier before `=`, found path");
    }
    DS_TRY_ASSIGN(entry.value, parse_str_lit(p));
    entry.kind = DataStructMarkerArg::Kind::NameValue;
    return entry;
  }
  entry.kind = entry.path.is_ident(p.tokens(), "singleton") ? DataStructMarkerArg::Kind::Singleton
                                                            : DataStructMarkerArg::Kind::Path;
  return entry;
}

}  // namespace ds
