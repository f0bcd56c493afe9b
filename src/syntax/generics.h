// Generic parameter lists (`<'a: 'b, T: Bound = Default, const N: usize = 3>`)
// and where clauses.
#pragma once

#include "base/optional.h"
#include "base/vec.h"
#include "host/op_writer.h"
#include "syntax/parser.h"

namespace ds {

struct GenericParam {
  enum class Kind { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  TokenRange range;            // The parameter, its attributes included, without the `,`.
  Optional<TokenIndex> comma;  // The `,` written behind it.
};

struct Generics {
  Optional<TokenIndex> lt;  // The `<`, when a list is written.
  TokenIndex gt;
  TokenRange range;  // From `<` to just past `>`; empty when not written.
  Vec<GenericParam> params;

  std::size_t count(GenericParam::Kind kind) const;
};

struct WhereClause {
  TokenIndex where_token;
  TokenRange range;  // From `where` to just past the last predicate.
  bool has_predicates = false;
};

Result<Generics> parse_generics(Parser& p);
Result<WhereClause> parse_where_clause(Parser& p);

// Prints a parameter list with lifetime parameters first; an empty list
// prints nothing.
void emit_generics(const TokenBuffer& tokens, const Generics& generics, OpWriter& out);

// Copies the tokens of `range` with their own spans. An invisible group that
// lies wholly inside the range is copied as it is; the delimiters of one that
// the range only partly covers are left out.
void emit_range(const TokenBuffer& tokens, TokenRange range, OpWriter& out);

}  // namespace ds
