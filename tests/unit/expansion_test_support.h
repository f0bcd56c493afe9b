// Shared helpers for tests that expand `#[data_struct(...)]` through the
// test host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testhost/harness.h"

namespace ds::test {

// What one expansion gave, in one line: `error: MESSAGE @ START..END` (one
// entry per compile-error form), `failed: MESSAGE`, or the printed tokens.
inline std::string outcome(std::string_view source) {
  auto expansion = testhost::expand(source);
  if (!expansion.ok()) return "host error: " + expansion.error();
  if (const std::string* failure = expansion->failure()) return "failed: " + *failure;
  const testhost::ResolvedTokens& output = *expansion->output();
  auto errors = testhost::compile_errors(output, expansion->spans);
  if (errors.empty()) return testhost::print(output);
  std::string text;
  for (const auto& e : errors) {
    if (!text.empty()) text += "; ";
    text += "error: " + e.message + " @ " + e.start;
    if (e.end != e.start) text += ".." + e.end;
  }
  return text;
}

// Turns a caret line under a single-line source into the `L:C` of the caret.
inline std::string caret(std::string_view under, std::size_t column_offset) {
  std::size_t at = under.find('^');
  return "1:" + std::to_string(column_offset + at + 1);
}

}  // namespace ds::test
