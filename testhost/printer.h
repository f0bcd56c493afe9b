// Token streams back to Rust source text.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "host/tokens.h"

namespace ds::testhost {

// `(`, `]`, …; `⟦` and `⟧` for the invisible delimiter.
std::string_view delimiter_text(Delimiter delimiter, bool closing);

// The source text of one token: an identifier or literal as written, a punct
// character, or a delimiter (`⟦` and `⟧` for an invisible group).
std::string token_text(const TokenBuffer& tokens, TokenIndex index);

// The tokens of `range` separated by single spaces, except that a joint punct
// is glued to what follows (`a::b`, `'a`, `=>`). Lexing the result gives the
// same tokens back, as long as no joint `/` is followed by `/` or `*`.
std::string print(const TokenBuffer& tokens, TokenRange range);
inline std::string print(const TokenBuffer& tokens) {
  return print(tokens, tokens.all());
}

// As `print`, with a line break in place of the space after each `;` and
// each braced group at the top level: an item a line, for expected output
// kept in files.
std::string print_items(const TokenBuffer& tokens);

}  // namespace ds::testhost

namespace ds {

// How a test shows a token index (GoogleTest finds it beside the type).
void PrintTo(TokenIndex index, std::ostream* out);

}  // namespace ds
