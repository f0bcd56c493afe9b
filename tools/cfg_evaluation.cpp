/*
 * Works out which `#[cfg(…)]` and `#[cfg_attr(…)]` attributes a build configuration decides, and
 * copies the source's tokens without what those take away. The configuration is filled first, from
 * cfg texts and feature lists; `configure` then walks the items, going down into inline modules,
 * and asks it for the value of each predicate. An answer is true, false or nothing, and nothing
 * means the attribute stays as written and a note is added. Output tokens and their locations are
 * pushed in step, one location for each token.
 */
#include "cfg_evaluation.h"

#include <optional>
#include <string>
#include <string_view>

#include "rust_layout.h"
#include "source_items.h"
#include "syntax/parser.h"
#include "testhost/harness.h"
#include "testhost/lexer.h"
#include "testhost/literal.h"

namespace ds::tools {
namespace {

using testhost::push_token;

// The ranges between the top-level commas of `range`, which may end with
// one; nothing when a piece is empty (`a,,b`).
std::optional<std::vector<TokenRange>> comma_separated(const TokenBuffer& tokens,
                                                       TokenRange range) {
  auto piece = [](Parser& p) -> Result<TokenRange> {
    TokenIndex begin = p.position();
    // Also refuses a leading comma; a comma after the last piece is not an empty piece.
    if (p.peek_punct(',')) return p.error("expected a predicate");
    while (!p.at_end() && !p.peek_punct(',')) p.bump();
    return TokenRange{begin, p.position()};
  };
  auto pieces = parse_whole<Vec<TokenRange>>(tokens, range,
                                             [&](Parser& p) { return parse_terminated(p, piece); });
  // The parse error is dropped: callers take nothing to mean that the predicate cannot be
  // evaluated.
  if (!pieces.ok()) return std::nullopt;
  return std::vector<TokenRange>(pieces.value().begin(), pieces.value().end());
}

// Predicates and cfg_attr attributes nested deeper than this are not
// evaluated; it bounds the recursion.
constexpr unsigned kMaxDepth = 512;

// The value of the predicate that fills `range`: a name, `name = "value"`, or `all`, `any` or
// `not` around further predicates. Gives nothing when the form is another one or when the
// configuration does not know a name in it.
std::optional<bool> predicate_at(const TokenBuffer& tokens, TokenRange range,
                                 const BuildConfiguration& configuration, unsigned depth) {
  std::uint32_t size = range.end - range.begin;
  if (size == 0 || !tokens.is_ident(range.begin)) return std::nullopt;
  std::string_view word = tokens.text(range.begin);
  if (size == 1) {
    if (word == "true") return true;
    if (word == "false") return false;
    return configuration.holds(word, std::nullopt);
  }
  if (size == 3 && tokens.is_punct(range.begin + 1, '=') && tokens.is_literal(range.begin + 2)) {
    auto value = testhost::string_literal_value(tokens.text(range.begin + 2));
    if (!value) return std::nullopt;
    return configuration.holds(word, *value);
  }
  // The depth is tested after the plain forms, so at the limit a bare name still gets a value
  // while a nested call does not. The group must also end the range: `all(a) b` has no value.
  if (depth == kMaxDepth || !tokens.is_open(range.begin + 1, Delimiter::Parenthesis) ||
      tokens.tree_end(range.begin + 1) != range.end) {
    return std::nullopt;
  }
  auto operands = comma_separated(tokens, tokens.contents(range.begin + 1));
  if (!operands || (word != "all" && word != "any" && word != "not")) return std::nullopt;
  if (word == "not" && operands->size() != 1) return std::nullopt;
  // These starting values are the answers for no operands: true for `all`, false for `any`.
  bool all = true;
  bool any = false;
  for (TokenRange operand : *operands) {
    auto value = predicate_at(tokens, operand, configuration, depth + 1);
    // One unknown operand makes the whole predicate unknown, even where the others would settle
    // it: `any(true, x)` has no value when `x` is not known.
    if (!value) return std::nullopt;
    all = all && *value;
    any = any || *value;
  }
  // `not` has exactly one operand here, so `all` holds that operand's value.
  if (word == "not") return !all;
  return word == "all" ? all : any;
}

// An attribute to write: `#[` `inside` `]`, the `#` and brackets being
// those of the attribute at `hash`.
struct KeptAttribute {
  // Attributes that come out of one `cfg_attr` share its `hash`, and so the locations of its `#`
  // and brackets.
  TokenIndex hash;
  TokenRange inside;
};

class Configurer {
 public:
  Configurer(const LocatedTokens& source, const BuildConfiguration& configuration)
      : in_(source.tokens), source_(source), configuration_(configuration) {}

  // Moves the output away, so it is called once for each object.
  Configured run() {
    // A false `#![cfg(…)]` at the top of the file leaves the crate empty.
    if (inner_attributes_keep(in_.all())) items(in_.all());
    return std::move(out_);
  }

 private:
  void copy(TokenIndex i) {
    push_token(out_.tokens.tokens, in_, i);
    out_.tokens.locations.push_back(source_.locations[i.index()]);
  }
  void copy(TokenRange range) {
    for (TokenIndex i = range.begin; i < range.end; ++i) copy(i);
  }

  void items(TokenRange range, unsigned depth = 0) {
    TokenIndex i = range.begin;
    while (i < range.end) {
      // Attributes and notes are held back until the item is known to stay; those of a dropped
      // item go with it.
      std::vector<KeptAttribute> attributes;
      std::vector<Diagnostic> notes;
      bool kept = true;
      while (auto past = outer_attribute_end(in_, i, range.end)) {
        // After one attribute drops the item the rest are not evaluated, but `i` still moves past
        // them so that `item_end` starts at the item itself.
        kept = kept && configure_attribute(i, in_.contents(i + 1), attributes, notes);
        i = *past;
      }
      std::optional<TokenIndex> brace;
      if (i < range.end) brace = inline_module_brace(in_, i, range.end);
      // A false `#![cfg(…)]` inside a module takes the module away.
      if (kept && brace && depth < kMaxModuleDepth) {
        kept = inner_attributes_keep(in_.contents(*brace), &notes);
      }
      if (!kept) {
        i = item_end(in_, i, range.end);
        continue;
      }
      // Reached once both the item's own attributes and its module's inner ones have kept it, so
      // what is written here need not be taken back.
      for (const KeptAttribute& attribute : attributes) write(attribute);
      out_.notes.insert(out_.notes.end(), notes.begin(), notes.end());
      // Attributes at the end of the range with no item behind them are still written.
      if (i >= range.end) break;
      if (brace && depth == kMaxModuleDepth) {
        out_.notes.push_back({source_.locations[brace->index()],
                              "modules nested deeper than " + std::to_string(kMaxModuleDepth) +
                                  " levels are not looked into: kept as written"});
      } else if (brace) {
        // Copies the module's head and opening brace, lets the recursion write the contents, then
        // copies the partner brace, which keeps the groups balanced.
        copy({i, *brace + 1});
        items(in_.contents(*brace), depth + 1);
        copy(in_.partner(*brace));
        i = in_.partner(*brace) + 1;
        continue;
      }
      // A kept item is copied one token tree at a time: `struct S { a: u8 }` takes three turns,
      // for `struct`, `S` and the braces. Group contents are copied whole, so a `cfg` on a field
      // stays as written.
      copy({i, in_.tree_end(i)});
      i = in_.tree_end(i);
    }
  }

  // Whether the inner attributes at the start of `range`, a file's or an
  // inline module's contents, keep it: false when a constant `cfg` among
  // them (or in a true `cfg_attr`) is false. The attributes stay as written;
  // a predicate that is not constant gets a note, in `notes` or the output's.
  bool inner_attributes_keep(TokenRange range, std::vector<Diagnostic>* notes = nullptr) {
    std::vector<Diagnostic>& into = notes ? *notes : out_.notes;
    // The bound comes first so that the tokens at `i + 1` and `i + 2` exist. The walk stops at the
    // first place that does not start with `#![`.
    for (TokenIndex i = range.begin;
         i + 2 < range.end && in_.is_punct(i, '#') && in_.is_punct(i + 1, '!') &&
         in_.is_open(i + 2, Delimiter::Bracket);
         i = in_.tree_end(i + 2)) {
      if (!inner_attribute_keeps(i, in_.contents(i + 2), into)) return false;
    }
    return true;
  }

  bool inner_attribute_keeps(TokenIndex hash, TokenRange inside, std::vector<Diagnostic>& notes,
                             unsigned depth = 0) {
    bool is_cfg = is_call(inside, "cfg");
    if (!is_cfg && !is_call(inside, "cfg_attr")) return true;
    auto pieces = comma_separated(in_, in_.contents(inside.begin + 1));
    std::optional<bool> holds = predicate_value(is_cfg, pieces, depth);
    if (!holds) {
      notes.push_back(not_evaluated(hash, inside, true));
      return true;
    }
    if (is_cfg) return *holds;
    if (!*holds) return true;
    // The pieces after the predicate are attributes in their own right: `cfg_attr(true,
    // cfg(false))` takes the contents away just as `cfg(false)` does.
    for (std::size_t k = 1; k < pieces->size(); ++k) {
      if (!inner_attribute_keeps(hash, (*pieces)[k], notes, depth + 1)) return false;
    }
    return true;
  }

  // Adds what the attribute whose brackets hold `inside` becomes to
  // `attributes`; gives false when it drops the item.
  bool configure_attribute(TokenIndex hash, TokenRange inside,
                           std::vector<KeptAttribute>& attributes, std::vector<Diagnostic>& notes,
                           unsigned depth = 0) {
    bool is_cfg = is_call(inside, "cfg");
    if (!is_cfg && !is_call(inside, "cfg_attr")) {
      attributes.push_back({hash, inside});
      return true;
    }
    auto pieces = comma_separated(in_, in_.contents(inside.begin + 1));
    std::optional<bool> holds = predicate_value(is_cfg, pieces, depth);
    // An undecided `cfg_attr` is kept whole and the attributes inside it are not looked at, so a
    // false `cfg` in there does not drop the item.
    if (!holds) {
      attributes.push_back({hash, inside});
      notes.push_back(not_evaluated(hash, inside, false));
      return true;
    }
    // A true `cfg` goes, a false one takes the item; a false `cfg_attr` goes.
    if (is_cfg) return *holds;
    if (!*holds) return true;
    // A true `cfg_attr` is replaced by its attributes in order: `cfg_attr(true, a, b)` becomes
    // `#[a]` and `#[b]`. With no attributes after the predicate it leaves nothing.
    for (std::size_t k = 1; k < pieces->size(); ++k) {
      if (!configure_attribute(hash, (*pieces)[k], attributes, notes, depth + 1)) return false;
    }
    return true;
  }

  // The predicate's value, when `pieces`, the arguments of a `cfg` or
  // `cfg_attr`, are well formed and it is constant.
  std::optional<bool> predicate_value(bool is_cfg,
                                      const std::optional<std::vector<TokenRange>>& pieces,
                                      unsigned depth) const {
    // `cfg` takes exactly one predicate, while `cfg_attr` may have attributes behind it. `depth`
    // counts nested `cfg_attr`s.
    if (!pieces || pieces->empty() || (is_cfg && pieces->size() != 1) || depth >= kMaxDepth) {
      return std::nullopt;
    }
    // The predicate's own nesting is counted from 0 again, so each of the two recursions has its
    // own limit.
    return predicate_at(in_, pieces->front(), configuration_, 0);
  }

  Diagnostic not_evaluated(TokenIndex hash, TokenRange inside, bool inner) const {
    return {source_.locations[hash.index()],
            "not evaluated (its names are not set with --cfg or --features), kept as written: " +
                attribute_text(inside, inner)};
  }

  // `#[…]` (`#![…]` when `inner`) around `inside`, laid out as in the output.
  std::string attribute_text(TokenRange inside, bool inner) const {
    TokenBuffer attribute;
    attribute.push_punct('#', Spacing::Alone);
    if (inner) attribute.push_punct('!', Spacing::Alone);
    attribute.open_group(Delimiter::Bracket);
    for (TokenIndex i = inside.begin; i < inside.end; ++i) push_token(attribute, in_, i);
    attribute.close_group();
    std::string text = layout_plain(attribute);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // `name(…)`, all of `inside`.
  bool is_call(TokenRange inside, std::string_view name) const {
    // The size test comes first, since `#[]` has no token to look at. The last test refuses tokens
    // behind the call, as in `cfg(a) b`.
    return inside.end - inside.begin >= 2 && in_.is_ident(inside.begin) &&
           in_.text(inside.begin) == name &&
           in_.is_open(inside.begin + 1, Delimiter::Parenthesis) &&
           in_.tree_end(inside.begin + 1) == inside.end;
  }

  // Pushes a location beside each token, as `copy` does; leaving one out would shift the locations
  // of all later tokens.
  void write(const KeptAttribute& attribute) {
    TokenBuffer& tokens = out_.tokens.tokens;
    std::vector<Location>& locations = out_.tokens.locations;
    tokens.push_punct('#', Spacing::Alone);
    locations.push_back(source_.locations[attribute.hash.index()]);
    tokens.open_group(Delimiter::Bracket);
    locations.push_back(source_.locations[(attribute.hash + 1).index()]);
    copy(attribute.inside);
    tokens.close_group();
    locations.push_back(source_.locations[in_.partner(attribute.hash + 1).index()]);
  }

  // References to the caller's objects, which must outlive this one.
  const TokenBuffer& in_;
  const LocatedTokens& source_;
  const BuildConfiguration& configuration_;
  Configured out_;
};

}  // namespace

// Takes `name` or `name = "value"`; for other text it gives false and stores nothing.
bool BuildConfiguration::add_cfg(std::string_view text) {
  auto lexed = testhost::lex(text);
  if (!lexed) return false;
  const TokenBuffer& tokens = lexed->tokens;
  std::uint32_t size = tokens.size();
  if (size == 0 || !tokens.is_ident(TokenIndex{0})) return false;
  std::string name(tokens.text(TokenIndex{0}));
  if (size == 1) {
    settings_.push_back({std::move(name), std::nullopt});
    return true;
  }
  if (size != 3 || !tokens.is_punct(TokenIndex{1}, '=') || !tokens.is_literal(TokenIndex{2})) {
    return false;
  }
  auto value = testhost::string_literal_value(tokens.text(TokenIndex{2}));
  if (!value) return false;
  // Copies the value before the next line moves it away.
  if (name == "feature") features_.push_back(*value);
  settings_.push_back({std::move(name), std::move(value)});
  return true;
}

// Splits at commas and spaces and skips empty pieces: `a, b` gives `a` and `b`. An empty list
// still counts as given, which makes each `feature = "…"` not set elsewhere false instead of
// unknown.
void BuildConfiguration::add_features(std::string_view list) {
  features_given_ = true;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of(", ", at);
    if (end == std::string_view::npos) end = list.size();
    if (end > at) {
      std::string feature(list.substr(at, end - at));
      features_.push_back(feature);
      settings_.push_back({"feature", std::move(feature)});
    }
    at = end + 1;
  }
}

// A name is known once it has a setting, whatever the value. With just `os = "linux"` set, `os =
// "mac"` and a bare `os` are false, while `unix` has no answer.
std::optional<bool> BuildConfiguration::holds(std::string_view name,
                                              const std::optional<std::string>& value) const {
  bool known = name == "feature" && features_given_;
  for (const Setting& setting : settings_) {
    if (setting.name != name) continue;
    known = true;
    if (setting.value == value) return true;
  }
  if (known) return false;
  return std::nullopt;
}

// Gives `name` or `name="value"` for each setting, in the order they were added.
std::vector<std::string> BuildConfiguration::as_cfg_flags() const {
  std::vector<std::string> flags;
  for (const Setting& setting : settings_) {
    // Features go to Cargo, which passes them on.
    if (setting.name == "feature") continue;
    flags.push_back(setting.value
                        ? setting.name + "=" +
                              testhost::quote_string(*setting.value, testhost::SingleQuotes::Keep)
                        : setting.name);
  }
  return flags;
}

Configured configure(const LocatedTokens& source, const BuildConfiguration& configuration) {
  return Configurer(source, configuration).run();
}

}  // namespace ds::tools
