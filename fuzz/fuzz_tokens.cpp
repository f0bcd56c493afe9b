// Token streams built straight from the fuzz bytes, without going through
// source text: trees of groups of all four delimiters (invisible ones
// included) nested as deep as the bytes go, identifiers, keywords and raw
// identifiers, punctuation of both spacings and literals. The item stream
// usually starts inside a typical item body, so that the bytes are spent on
// what the parser has to look at.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oracle.h"
#include "testhost/harness.h"
#include "testhost/lexer.h"

namespace {

using namespace ds;

constexpr std::string_view kIdents[] = {
    "struct", "enum",    "union",     "pub",        "crate",  "in",          "self",   "super",
    "Self",   "where",   "for",       "dyn",        "impl",   "fn",          "unsafe", "extern",
    "const",  "mut",     "as",        "type",       "true",   "false",       "_",      "r#struct",
    "r#type", "r#S",     "a",         "b",          "S",      "T",           "Foo",    "u8",
    "str",    "Vec",     "Box",       "Option",     "marker", "fallback_by", "doc",    "derive",
    "cfg",    "pemmery", "singleton", "attributes", "static", "if",          "else",   "match",
    "move",   "ref",     "Marker",    "KeyMarker",  "Sized",  "Clone",       "core",   "std",
};
constexpr std::string_view kLiterals[] = {
    "0",        "1",          "255u8",  "1_000",  "0x1F",      "1.5",         "1e3",
    "'x'",      "'\\n'",      "b'a'",   "\"\"",   "\"a/b@1\"", "\"k1\"",      "r\"raw\"",
    "r#\"x\"#", "b\"bytes\"", "c\"c\"", "\"s\"x", "2.0f32",    "\"pemmery\"",
};
// Where the item stream starts: its opening tokens, and the groups opened by
// them that stay open for the random part.
constexpr std::string_view kItemStarts[] = {
    "",
    "struct S {",
    "pub struct S<'a> {",
    "struct S(",
    "enum E {",
    "enum E { A = ",
    "union U {",
    "struct S<",
    "struct S where",
    "#[pemmery(a)] struct S {",
    "struct S { a:",
};
constexpr std::string_view kArgStarts[] = {"", "Marker", "Marker, K = \"a/b@1\",", "marker("};

class StreamBuilder {
 public:
  void ident(std::string_view text) {
    source_.tokens.push_ident(text);
    place();
  }
  void punct(char c, Spacing spacing) {
    source_.tokens.push_punct(c, spacing);
    place();
  }
  void literal(std::string_view text) {
    source_.tokens.push_literal(text);
    place();
  }
  void open(Delimiter d) {
    source_.tokens.open_group(d);
    place();
  }
  void close() {
    if (source_.tokens.close_group()) place();
  }
  void close_all_from(std::size_t depth) {
    while (source_.tokens.open_groups() > depth) close();
  }
  std::size_t depth() const { return source_.tokens.open_groups(); }
  std::uint32_t size() const { return source_.tokens.size(); }
  // Appends the tokens lexed from `text`, leaving its unclosed groups open.
  void source_text(std::string_view text);
  const testhost::LexedSource& source() const { return source_; }

 private:
  // Every token gets a distinct made-up position.
  void place() {
    std::uint32_t column = static_cast<std::uint32_t>(source_.positions.size()) + 1;
    source_.positions.push_back({{1, column}, {1, column + 1}});
  }
  testhost::LexedSource source_;
};

void StreamBuilder::source_text(std::string_view text) {
  // The start texts are simple: words, single-character punctuation (joint
  // before more punctuation), literals, and opening or closing delimiters.
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '(' || c == '{' || c == '[') {
      open(c == '(' ? Delimiter::Parenthesis : c == '{' ? Delimiter::Brace : Delimiter::Bracket);
      ++i;
    } else if (c == ')' || c == '}' || c == ']') {
      close();
      ++i;
    } else if (c == '"') {
      std::size_t end = text.find('"', i + 1) + 1;
      literal(text.substr(i, end - i));
      i = end;
    } else if (is_punct_char(c)) {
      // As the compiler has it: a lifetime's `'` is joint, and no punctuation
      // is joint before one.
      bool joint =
          c == '\'' || (i + 1 < text.size() && text[i + 1] != '\'' && is_punct_char(text[i + 1]));
      punct(c, joint ? Spacing::Joint : Spacing::Alone);
      ++i;
    } else {
      std::size_t end = i;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                   text[end] == '_' || text[end] == '/' || text[end] == '@')) {
        ++end;
      }
      ident(text.substr(i, end - i));
      i = end;
    }
  }
}

// Random trees until the bytes run out or an end-of-stream choice; leaves
// the groups it opened closed.
void random_trees(FuzzedDataProvider& bytes, StreamBuilder& out) {
  std::size_t base = out.depth();
  while (bytes.remaining_bytes() > 0) {
    std::uint8_t choice = bytes.ConsumeIntegral<std::uint8_t>();
    switch (choice % 16) {
      case 0:
        out.close_all_from(base);
        return;
      case 1:
      case 2:
        out.open(static_cast<Delimiter>((choice >> 4) % 4));
        break;
      case 3:
        if (out.depth() > base) out.close();
        break;
      case 4:
      case 5:
      case 6:
        out.ident(bytes.PickValueInArray(kIdents));
        break;
      case 7:
      case 8:
      case 9:
        out.punct(kPunctChars[(choice >> 4) % kPunctChars.size()],
                  (choice & 0x80) != 0 ? Spacing::Joint : Spacing::Alone);
        break;
      case 10:
        out.literal(bytes.PickValueInArray(kLiterals));
        break;
      case 11:  // A lifetime.
        out.punct('\'', Spacing::Joint);
        out.ident((choice >> 4) % 2 == 0 ? "a" : "static");
        break;
      case 12:  // `::`
        out.punct(':', Spacing::Joint);
        out.punct(':', Spacing::Alone);
        break;
      case 13:  // A field or variant separator, then a name.
        out.punct(',', Spacing::Alone);
        out.ident(bytes.PickValueInArray(kIdents));
        break;
      case 14:  // `name: Type`
        out.ident("a");
        out.punct(':', Spacing::Alone);
        out.ident(bytes.PickValueInArray(kIdents));
        break;
      case 15:  // Runs of one character deepen nesting cheaply.
        for (unsigned k = 0, n = (choice >> 4) * 8; k < n; ++k) {
          if ((choice & 0x10) != 0) {
            out.open(static_cast<Delimiter>(k % 4));
          } else {
            out.punct('&', Spacing::Alone);
          }
        }
        break;
    }
  }
  out.close_all_from(base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider bytes(data, size);
  StreamBuilder stream;
  stream.source_text(bytes.PickValueInArray(kArgStarts));
  random_trees(bytes, stream);
  stream.close_all_from(0);
  TokenIndex split = stream.source().tokens.end();
  stream.source_text(bytes.PickValueInArray(kItemStarts));
  random_trees(bytes, stream);
  stream.close_all_from(0);
  TokenRange item{split, stream.source().tokens.end()};
  auto input = testhost::encode_input(stream.source(), {TokenIndex{0}, split}, {&item, 1});
  if (!input) return 0;
  ds::fuzz::check_expansion(*input);
  return 0;
}
