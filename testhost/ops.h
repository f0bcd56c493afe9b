// The core's output ops on the test side (the format is in host/wire.h): the
// one reader of them, which the harness, the source-run rewrite and the tests
// decode through, and a writer of hand-made ops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/made_tokens.h"
#include "host/tokens.h"
#include "host/wire.h"
#include "testhost/expected.h"

namespace ds::testhost {

// One op as it stands in the buffer; its text stays there.
struct Op {
  wire::OutputOp kind;
  std::size_t offset = 0;  // Of its first byte.
  // Copy: the input tree. Ident, Punct, Literal, String, Open: the span
  // handle. Source: the group of the sources.
  std::uint32_t value = 0;
  std::uint8_t byte = 0;     // Punct: the character. Open: the delimiter.
  std::uint8_t spacing = 0;  // Punct.
  std::string_view text;     // Ident, Literal, String, Sources.

  Span span() const { return Span::from_raw(value); }
};

// Reads ops one by one, every field bounds-checked; checks nothing but
// their form (a known op, no field past the end).
class OpReader {
 public:
  explicit OpReader(std::span<const std::uint8_t> bytes) : reader_(bytes.data(), bytes.size()) {}

  bool at_end() const { return reader_.done(); }
  // Where the next op starts.
  std::size_t offset() const { return reader_.at(); }
  // The next op, or "truncated op" or "unknown op N" (without the place).
  Expected<Op, std::string> next();

 private:
  wire::Reader reader_;
};

// Writes ops as it is told, checking and combining nothing: for outputs made
// by hand, malformed ones included, and for the ops a stream of made tokens
// comes to before the core's writer turns them into source text. Its calls
// are those of the core's `OpWriter`.
class RawOpWriter : public MadeTokens<RawOpWriter> {
 public:
  void ident(std::string_view text, Span span = Span::call_site());
  void punct(char c, Spacing spacing = Spacing::Alone, Span span = Span::call_site());
  void string(std::string_view value, Span span = Span::call_site());
  void literal(std::string_view source, Span span = Span::call_site());
  void open(Delimiter delimiter, Span span = Span::call_site());
  void close();
  void copy(TokenIndex input_tree);
  // Ops written elsewhere, as they are.
  void append(std::span<const std::uint8_t> ops);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::uint8_t* grow(std::size_t bytes);

  std::vector<std::uint8_t> bytes_;
};

}  // namespace ds::testhost
