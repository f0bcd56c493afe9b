// The annotated item: a struct, enum or union definition.
#pragma once

#include "base/optional.h"
#include "base/vec.h"
#include "host/op_writer.h"
#include "syntax/attr.h"
#include "syntax/generics.h"
#include "syntax/parser.h"

namespace ds {

enum class ItemKind { Struct, Enum, Union };
enum class BodyKind { Named, Tuple, Unit };

struct Item {
  TokenRange range;  // The whole item stream.
  Vec<Attribute> attrs;
  ItemKind kind = ItemKind::Struct;
  BodyKind body = BodyKind::Named;
  TokenIndex name;
  Generics generics;
  Optional<WhereClause> where_clause;
};

// Parses the item at `p`: outer attributes, visibility, `struct`, `enum` or
// `union`, name, generics, where clause and body.
Result<Item> parse_item(Parser& p);

// Prints the item back: its tokens as read, each with its own span, with
// lifetime parameters put first, an empty `<>` and a `where` without
// predicates left out; but an item with an invisible group at its top level
// and its lifetimes first is copied whole, as the compiler handed it over.
void emit_item(const TokenBuffer& tokens, const Item& item, OpWriter& out);

}  // namespace ds
