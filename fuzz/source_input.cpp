#include "source_input.h"

#include <string>

#include "testhost/lexer.h"

namespace ds::fuzz {

std::optional<testhost::EncodedInput> encode_source(std::string_view args, std::string_view item) {
  auto args_tokens = testhost::lex(args);
  if (!args_tokens) return std::nullopt;
  auto item_tokens = testhost::lex(item);
  if (!item_tokens) return std::nullopt;
  // Lexed together, with a newline between that ends any line comment of the
  // arguments, the two texts give one buffer holding both token lists, with
  // the positions of the joined text.
  std::string text;
  text.reserve(args.size() + 1 + item.size());
  text.append(args).append("\n").append(item);
  auto both = testhost::lex(text);
  if (!both || both->tokens.size() != args_tokens->tokens.size() + item_tokens->tokens.size()) {
    return std::nullopt;
  }
  TokenIndex split = args_tokens->tokens.end();
  TokenRange item_range{split, both->tokens.end()};
  auto input = testhost::encode_input(*both, {TokenIndex{0}, split}, {&item_range, 1});
  if (!input) return std::nullopt;
  return *std::move(input);
}

}  // namespace ds::fuzz
