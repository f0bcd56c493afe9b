// A lexer from Rust source text to the token trees the compiler hands to a
// procedural macro, with the source position of every token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/tokens.h"
#include "testhost/expected.h"

namespace ds::testhost {

// A place in the source: 1-based line, and 1-based column counted in code
// points, as the compiler's JSON diagnostics count them.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(Position, Position) = default;
};

// `start` is the first character, `end` the place just past the last one.
struct SourceRange {
  Position start;
  Position end;
  friend bool operator==(SourceRange, SourceRange) = default;
};

// "L:C".
std::string to_string(Position position);

struct LexError {
  std::string message;
  Position position;
};

enum class DocCommentForm {
  // `#[doc = " text"]`: what current compilers make of a doc comment.
  EscapedString,
  // `#[doc = r" text"]`: what older compilers and macro fragments give.
  RawString,
};

struct LexOptions {
  DocCommentForm doc_comments = DocCommentForm::EscapedString;
};

struct LexedSource {
  TokenBuffer tokens;
  // Per token index. An Open entry records its opening delimiter, a Close
  // entry its closing one. The tokens made from one doc comment, and the `'`
  // and identifier of a lifetime, all record the whole comment or lifetime.
  std::vector<SourceRange> positions;
  // The first line when it is a shebang (`#!/usr/bin/env …`), which the
  // compiler skips; empty otherwise.
  std::string shebang;
};

// Lexes the whole of `source` as the compiler reads a file: a byte-order mark
// and a shebang line are skipped, CRLF is read as LF. Whitespace and comments are dropped, doc
// comments become `#[doc = …]` attributes (inner ones `#![doc = …]`), and the
// invisible groups of macro fragments are written `⟦ … ⟧` (U+27E6, U+27E7).
//
// A punctuation character is joint exactly when the next character, with
// nothing between, starts another punctuation token; a lifetime, a character
// literal or a comment does not, so `&'a` gives an alone `&`, as rustc 1.95
// does. The `'` of a lifetime is always joint.
//
// Literals are checked as far as the compiler's lexer checks them, plus the
// escapes of plain strings and character literals; escapes in byte and C
// strings, and literal suffixes, are not validated.
Expected<LexedSource, LexError> lex(std::string_view source, const LexOptions& options = {});

}  // namespace ds::testhost
