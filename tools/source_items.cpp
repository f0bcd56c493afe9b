#include "source_items.h"

#include <string_view>

namespace ds::tools {
namespace {

bool is_ident(const TokenBuffer& tokens, TokenIndex i, TokenIndex end, std::string_view text) {
  return i < end && tokens.is_ident(i) && tokens.text(i) == text;
}

bool is_joint(const TokenBuffer& tokens, TokenIndex i, char c) {
  return tokens.is_punct(i, c) && tokens.spacing(i) == Spacing::Joint;
}

// Past `pub`, `pub(crate)` and the like.
TokenIndex skip_visibility(const TokenBuffer& tokens, TokenIndex i, TokenIndex end) {
  if (!is_ident(tokens, i, end, "pub")) return i;
  ++i;
  if (i < end && tokens.is_open(i, Delimiter::Parenthesis)) i = tokens.tree_end(i);
  return i;
}

}  // namespace

std::optional<TokenIndex> outer_attribute_end(const TokenBuffer& tokens, TokenIndex i,
                                              TokenIndex end) {
  if (i + 1 >= end || !tokens.is_punct(i, '#') || !tokens.is_open(i + 1, Delimiter::Bracket)) {
    return std::nullopt;
  }
  return tokens.tree_end(i + 1);
}

std::optional<DataStructAttribute> data_struct_attribute_at(const TokenBuffer& tokens,
                                                            TokenIndex hash) {
  TokenIndex open = hash + 1;
  TokenRange inside = tokens.contents(open);
  if (!is_ident(tokens, inside.begin, inside.end, "data_struct")) return std::nullopt;
  TokenIndex after_path = inside.begin + 1;
  TokenIndex close = tokens.partner(open);
  if (after_path == inside.end) return DataStructAttribute{hash, close, {after_path, after_path}};
  if (tokens.is_open(after_path, Delimiter::Parenthesis) &&
      tokens.tree_end(after_path) == inside.end) {
    return DataStructAttribute{hash, close, tokens.contents(after_path)};
  }
  return std::nullopt;
}

TokenIndex item_end(const TokenBuffer& tokens, TokenIndex begin, TokenIndex end) {
  TokenIndex start = skip_visibility(tokens, begin, end);
  bool until_semicolon =
      (is_ident(tokens, start, end, "const") && !is_ident(tokens, start + 1, end, "fn")) ||
      is_ident(tokens, start, end, "static");
  unsigned angle_depth = 0;
  for (TokenIndex i = start; i < end; i = tokens.tree_end(i)) {
    if (tokens.is_punct(i, '<')) {
      ++angle_depth;
    } else if (tokens.is_punct(i, '>')) {
      // `->` and `=>` close nothing.
      bool arrow = i > start && (is_joint(tokens, i - 1, '-') || is_joint(tokens, i - 1, '='));
      if (!arrow && angle_depth > 0) --angle_depth;
    } else if (tokens.is_punct(i, ';') && (angle_depth == 0 || until_semicolon)) {
      return i + 1;
    } else if (tokens.is_open(i, Delimiter::Brace) && angle_depth == 0 && !until_semicolon) {
      return tokens.tree_end(i);
    }
  }
  return end;
}

std::optional<TokenIndex> inline_module_brace(const TokenBuffer& tokens, TokenIndex begin,
                                              TokenIndex end) {
  TokenIndex i = skip_visibility(tokens, begin, end);
  if (!is_ident(tokens, i, end, "mod") || i + 2 >= end || !tokens.is_ident(i + 1) ||
      !tokens.is_open(i + 2, Delimiter::Brace)) {
    return std::nullopt;
  }
  return i + 2;
}

}  // namespace ds::tools
