#include "cfg_evaluation.h"

#include <optional>
#include <string>
#include <string_view>

#include "rust_layout.h"
#include "source_items.h"
#include "testhost/harness.h"

namespace ds::tools {
namespace {

using testhost::push_token;

// The ranges between the top-level commas of `range`; a trailing comma
// ends the last one. Nothing when a piece is empty (`a,,b`).
std::optional<std::vector<TokenRange>> comma_separated(const TokenBuffer& tokens,
                                                       TokenRange range) {
  std::vector<TokenRange> pieces;
  TokenIndex begin = range.begin;
  for (TokenIndex i = range.begin; i < range.end; i = tokens.tree_end(i)) {
    if (!tokens.is_punct(i, ',')) continue;
    if (i == begin) return std::nullopt;
    pieces.push_back({begin, i});
    begin = i + 1;
  }
  if (begin < range.end) pieces.push_back({begin, range.end});
  return pieces;
}

// Predicates and cfg_attr attributes nested deeper than this are not
// evaluated; it bounds the recursion.
constexpr unsigned kMaxDepth = 512;

// The value of a constant predicate; nothing for any other (`unix`,
// `feature = "x"`), or a malformed one, which the compiler reports.
std::optional<bool> constant_value(const TokenBuffer& tokens, TokenRange range,
                                   unsigned depth = 0) {
  if (range.end - range.begin == 1 && tokens.is_ident(range.begin)) {
    std::string_view word = tokens.text(range.begin);
    if (word == "true") return true;
    if (word == "false") return false;
    return std::nullopt;
  }
  if (depth == kMaxDepth || range.end - range.begin < 2 || !tokens.is_ident(range.begin) ||
      !tokens.is_open(range.begin + 1, Delimiter::Parenthesis) ||
      tokens.tree_end(range.begin + 1) != range.end) {
    return std::nullopt;
  }
  std::string_view op = tokens.text(range.begin);
  auto operands = comma_separated(tokens, tokens.contents(range.begin + 1));
  if (!operands || (op != "all" && op != "any" && op != "not")) return std::nullopt;
  if (op == "not" && operands->size() != 1) return std::nullopt;
  bool all = true;
  bool any = false;
  for (TokenRange operand : *operands) {
    auto value = constant_value(tokens, operand, depth + 1);
    if (!value) return std::nullopt;
    all = all && *value;
    any = any || *value;
  }
  if (op == "not") return !all;
  return op == "all" ? all : any;
}

// An attribute to write: `#[` `inside` `]`, the `#` and brackets being
// those of the attribute at `hash`.
struct KeptAttribute {
  TokenIndex hash;
  TokenRange inside;
};

class Configurer {
 public:
  explicit Configurer(const LocatedTokens& source) : in_(source.tokens), source_(source) {}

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
      std::vector<KeptAttribute> attributes;
      std::vector<Diagnostic> notes;
      bool kept = true;
      while (auto past = outer_attribute_end(in_, i, range.end)) {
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
      for (const KeptAttribute& attribute : attributes) write(attribute);
      out_.notes.insert(out_.notes.end(), notes.begin(), notes.end());
      if (i >= range.end) break;
      if (brace && depth == kMaxModuleDepth) {
        out_.notes.push_back({source_.locations[brace->index()],
                              "modules nested deeper than " + std::to_string(kMaxModuleDepth) +
                                  " levels are not looked into: kept as written"});
      } else if (brace) {
        copy({i, *brace + 1});
        items(in_.contents(*brace), depth + 1);
        copy(in_.partner(*brace));
        i = in_.partner(*brace) + 1;
        continue;
      }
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
    if (!holds) {
      attributes.push_back({hash, inside});
      notes.push_back(not_evaluated(hash, inside, false));
      return true;
    }
    // A true `cfg` goes, a false one takes the item; a false `cfg_attr` goes.
    if (is_cfg) return *holds;
    if (!*holds) return true;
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
    if (!pieces || pieces->empty() || (is_cfg && pieces->size() != 1) || depth >= kMaxDepth) {
      return std::nullopt;
    }
    return constant_value(in_, pieces->front());
  }

  Diagnostic not_evaluated(TokenIndex hash, TokenRange inside, bool inner) const {
    return {source_.locations[hash.index()],
            "not evaluated (only all(), any(), not(), true and false are), kept as written: " +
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
    return inside.end - inside.begin >= 2 && in_.is_ident(inside.begin) &&
           in_.text(inside.begin) == name &&
           in_.is_open(inside.begin + 1, Delimiter::Parenthesis) &&
           in_.tree_end(inside.begin + 1) == inside.end;
  }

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

  const TokenBuffer& in_;
  const LocatedTokens& source_;
  Configured out_;
};

}  // namespace

Configured configure(const LocatedTokens& source) {
  return Configurer(source).run();
}

}  // namespace ds::tools
