// Paths: `a::b::C`, `::a`, `Foo<'a, T>`, `Vec::<u8>`.
#pragma once

#include <string_view>

#include "base/optional.h"
#include "host/op_writer.h"
#include "syntax/parser.h"

namespace ds {

struct Path {
  // The tokens read, from the first to just past the last (invisible group
  // delimiters in between are not part of the path).
  TokenRange range;
  TokenIndex first;  // The first token: its span is the path's span.
  TokenIndex last_ident;
  std::uint32_t segments = 0;
  bool leading_colon = false;
  bool generic_args = false;

  // The identifier when the path is a single identifier: no leading `::`,
  // one segment, no generic arguments.
  Optional<TokenIndex> single_ident() const {
    if (leading_colon || segments != 1 || generic_args) return {};
    return last_ident;
  }
  bool is_ident(const TokenBuffer& tokens, std::string_view text) const {
    auto ident = single_ident();
    return ident && tokens.text(*ident) == text;
  }
};

enum class PathStyle {
  // Generic arguments as `<...>` or `::<...>` (types, attribute arguments).
  Type,
  // Generic arguments only as `::<...>` (expressions, patterns).
  Expr,
  // No generic arguments (visibility paths).
  Mod,
  // Any identifier as a segment, keywords included (`#[unsafe(no_mangle)]`),
  // and no generic arguments: attribute paths.
  Attribute,
};

Result<Path> parse_path(Parser& p, PathStyle style = PathStyle::Type);

// Generic arguments of a segment: `<...>`, optionally after `::`.
Status parse_generic_args(Parser& p);

// Appends the tokens of a path read at `path`, each copied with its own span.
void emit_path(const TokenBuffer& tokens, TokenRange path, OpWriter& out);

}  // namespace ds
