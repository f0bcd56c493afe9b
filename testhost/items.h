// A Rust file's top-level items, found in its tokens.
#pragma once

#include <vector>

#include "host/tokens.h"

namespace ds::testhost {

// Splits a file's tokens into top-level items: outer attributes and the item
// up to its `;` or its brace group outside `<...>` (with a `;` right after
// that group). The file's inner attributes belong to no item.
std::vector<TokenRange> split_items(const TokenBuffer& tokens);

}  // namespace ds::testhost
