// The argument list: accepted forms, and each message at its span.
#include <gtest/gtest.h>

#include <string>

#include "expansion_test_support.h"

namespace ds::test {
namespace {

// Wraps argument lists in an attribute on a fixed `struct S;`, expands the result and compares the
// text that comes back. Table rows supply just the text between the parentheses; source_with_args
// builds the source, and outcome returns either the printed expansion or an error with its place.
// Refused lists are compared whole, message and place together, while accepted ones are first
// reduced by declared_markers to the names they declare. Single tests cover the bare attribute,
// the marker options, the decoding of key literals and the reserved words.
constexpr std::string_view kPrefix = "#[data_struct(";

std::string source_with_args(std::string_view args) {
  return std::string(kPrefix) + std::string(args) + ")] struct S;";
}

// `at` counts characters of the unescaped `args`, so a caret does not line up by eye with a row
// that contains `\"`. In `Foo = "k1" "k2"` the second literal begins at offset 11, hence eleven
// spaces before the caret.
struct ErrorCase {
  std::string_view args;
  std::string_view message;
  // A caret under the offending token of `args`, or a span as the host
  // describes it ("call-site", "L:C-L:C").
  std::string_view at;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ErrorCase. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.args;
}

class ArgumentErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ArgumentErrors, ReportedAtTheirSpan) {
  const ErrorCase& c = GetParam();
  // A `^` marks the caret form, which has to be shifted by the prefix length; other text is
  // already in the host's notation and is used unchanged. The row `type` has its caret at offset 0
  // and so means 1:15.
  std::string where =
      c.at.find('^') != std::string_view::npos ? caret(c.at, kPrefix.size()) : std::string(c.at);
  EXPECT_EQ(outcome(source_with_args(c.args)), "error: " + std::string(c.message) + " @ " + where)
      << "arguments: " << c.args;
}

// When the list itself runs out, the error is at the call site, but running out inside parentheses
// points at the closing one: offset 25 in `marker(Foo, fallback_by =)`. Checks on a complete
// marker() point at the token after it, such as the comma at offset 8 in `marker(), Foo`, or at
// the call site if nothing follows. A repeated option is reported over the whole group with an
// exclusive end: it opens at column 21 and is 43 characters long for fallback_by, giving
// 1:21-1:64.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    testing::Values(
        ErrorCase{"Foo = 5", "expected string literal", "      ^"},
        ErrorCase{"Foo =", "unexpected end of input, expected string literal", "call-site"},
        ErrorCase{"Foo == \"k1\"", "expected string literal", "     ^"},
        ErrorCase{"Foo Bar", "expected `,`", "    ^"},
        ErrorCase{"Foo = \"k1\" \"k2\"", "expected `,`", "           ^"},
        ErrorCase{",", "expected identifier", "^"},
        ErrorCase{"Foo,,", "expected identifier", "    ^"},
        ErrorCase{"\"k1\"", "expected identifier", "^"},
        ErrorCase{"type", "expected identifier, found keyword `type`", "^"},
        ErrorCase{"a::_", "expected identifier, found keyword `_`", "   ^"},
        ErrorCase{"Foo::", "unexpected end of input, expected identifier", "call-site"},
        ErrorCase{"marker", "unexpected end of input, expected parentheses", "call-site"},
        ErrorCase{"marker = \"k1\"", "expected parentheses", "       ^"},
        ErrorCase{"marker[Foo]", "expected parentheses", "      ^"},
        ErrorCase{"marker()", "marker() must contain a marker!", "call-site"},
        ErrorCase{"marker(), Foo", "marker() must contain a marker!", "        ^"},
        ErrorCase{"marker(singleton)", "marker() must contain a marker!", "call-site"},
        ErrorCase{"marker(Foo, Bar)", "marker() cannot contain multiple markers", "call-site"},
        ErrorCase{"marker(Foo, fallback_by)", "marker() cannot contain multiple markers",
                  "call-site"},
        ErrorCase{"marker(Foo, \"k1\", \"k2\"), X", "marker() cannot contain multiple literal keys",
                  "                       ^"},
        ErrorCase{"marker(Foo, fallback_by = \"a\", fallback_by = \"b\")",
                  "marker() cannot contain multiple fallback_bys", "1:21-1:64"},
        ErrorCase{"marker(Foo, extension_key = \"a\", extension_key = \"b\")",
                  "marker() cannot contain multiple extension_keys", "1:21-1:68"},
        ErrorCase{"marker(Foo, fallback_supplement = \"a\", fallback_supplement = \"b\")",
                  "marker() cannot contain multiple fallback_supplements", "1:21-1:80"},
        ErrorCase{"marker(Foo, priority = \"a\")", "unknown option priority in marker()",
                  "            ^"},
        ErrorCase{"marker(Foo, singleton = \"a\")", "unknown option singleton in marker()",
                  "            ^"},
        ErrorCase{"marker(Foo, Fallback_by = \"a\")", "unknown option Fallback_by in marker()",
                  "            ^"},
        ErrorCase{"marker(Foo, Bar = \"a\", Baz)", "unknown option Bar in marker()",
                  "            ^"},
        ErrorCase{"marker(Foo, a::b = \"k1\")", "Expected identifier before `=`, found path",
                  "            ^"},
        ErrorCase{"marker(Foo, Bar, a::b = \"k1\")", "Expected identifier before `=`, found path",
                  "                 ^"},
        ErrorCase{"marker(Foo, ::a = \"k1\")", "Expected identifier before `=`, found path",
                  "            ^"},
        ErrorCase{"marker(Foo, 5)", "expected identifier", "            ^"},
        ErrorCase{"marker(Foo, b\"k1\")", "expected identifier", "            ^"},
        ErrorCase{"marker(Foo \"k1\")", "expected `,`", "           ^"},
        ErrorCase{"marker(Foo, fallback_by =)", "unexpected end of input, expected string literal",
                  "                         ^"},
        ErrorCase{"marker(Foo) = \"k1\"", "expected `,`", "            ^"},
        ErrorCase{"marker(Foo, Bar) Baz", "marker() cannot contain multiple markers",
                  "                 ^"},
        ErrorCase{"marker(Foo, Bar) (x)", "marker() cannot contain multiple markers",
                  "                 ^"},
        ErrorCase{"marker(Foo) marker(Bar)", "expected `,`", "            ^"},
        ErrorCase{"Foo<T", "unexpected end of input, expected `,`", "call-site"}));

struct AcceptedCase {
  std::string_view args;
  // The marker structs declared, in order, as printed.
  std::string_view markers;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
  *os << c.args;
}

class AcceptedArguments : public testing::TestWithParam<AcceptedCase> {};

// Collects what follows each `pub struct` of an expansion, up to its `;`.
std::string declared_markers(const std::string& printed) {
  std::string names;
  // The search resumes one character past the last match, so it moves forward and ends at npos.
  // The item under test is a private `struct S`, so it is not collected as a marker.
  for (std::size_t at = printed.find("pub struct "); at != std::string::npos;
       at = printed.find("pub struct ", at + 1)) {
    // 11 is the length of `pub struct ` with its trailing space; the two have to change together.
    std::size_t start = at + 11;
    // Printed tokens are separated by spaces, so a name ends before ` ;`. Inner spaces stay in it,
    // as in `a :: b :: C`.
    std::size_t end = printed.find(" ;", start);
    if (!names.empty()) names += " | ";
    names += printed.substr(start, end - start);
  }
  return names;
}

TEST_P(AcceptedArguments, DeclareTheirMarkers) {
  const AcceptedCase& c = GetParam();
  std::string printed = outcome(source_with_args(c.args));
  // Stops here on an error, since the name comparison below would only add a second, misleading
  // failure.
  ASSERT_EQ(printed.find("error:"), std::string::npos) << printed;
  EXPECT_EQ(declared_markers(printed), c.markers) << printed;
}

// Order and repetition are kept: `A, A` declares the marker twice and gives `A | A`. An empty list
// gives an empty string, one trailing comma is accepted both in the list and inside marker(), and
// repeating `singleton` is no error, unlike repeating an option that takes a value.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedArguments,
    testing::Values(AcceptedCase{"", ""}, AcceptedCase{"FooV1Marker", "FooV1Marker"},
                    AcceptedCase{"FooV1Marker,", "FooV1Marker"},
                    AcceptedCase{"A, B = \"k1\", C", "A | B | C"},
                    AcceptedCase{"a::b::C = \"k1\"", "a :: b :: C"},
                    AcceptedCase{"::a::C", ":: a :: C"}, AcceptedCase{"A, A", "A | A"},
                    AcceptedCase{"r#marker", "r#marker"}, AcceptedCase{"Måker", "Måker"},
                    AcceptedCase{"Foo<'a, u8>", "Foo < 'a , u8 >"},
                    AcceptedCase{"marker(Foo)", "Foo"}, AcceptedCase{"marker(\"k1\", Foo)", "Foo"},
                    AcceptedCase{"marker(Foo, fallback_by = \"k1\")", "Foo"},
                    AcceptedCase{"marker(Foo, singleton, singleton)", "Foo"},
                    AcceptedCase{"marker(Foo,), Bar,", "Foo | Bar"}));

TEST(Arguments, BareAttributeHasNoMarkers) {
  // Comparing the whole text shows that nothing precedes the item's own derive, so no marker was
  // made.
  EXPECT_EQ(outcome("#[data_struct] struct S;"),
            "# [ derive ( nolt_provider :: prelude :: harl :: Harlable , "
            "nolt_provider :: prelude :: mivvel :: Mivvel ) ] struct S ;");
}

TEST(Arguments, AllSixFieldsOfTheMarkerForm) {
  std::string printed = outcome(
      "#[data_struct(marker(Foo, \"k1\", fallback_by = \"region\", extension_key = \"ca\", "
      "fallback_supplement = \"collation\", singleton,))] struct S;");
  // The fragment covers the last four arguments of the metadata call, in the order priority,
  // extension, supplement, singleton. The bare word `singleton` becomes `true`, and the comma
  // after it in the source is accepted.
  EXPECT_NE(printed.find("LocaleFallbackPriority :: Region , Some ( nolt_provider :: _internal :: "
                         "vorn :: extensions :: unicode :: key ! ( \"ca\" ) ) , Some ( "
                         "nolt_provider :: _internal :: LocaleFallbackSupplement :: Collation ) "
                         ", true , ) ) ;"),
            std::string::npos)
      << printed;
}

TEST(Arguments, KeyPathValuesResolveEscapesAndRawStrings) {
  // Longer texts are looked at eight bytes at a time: escapes in the first
  // word, in a later one and in the bytes after the last.
  struct Case {
    // `key` is the literal as written in the source, quotes included, and `value` the text it
    // stands for. Counted after the opening quote, the backslash is byte 7 in `demo/ke\x31/key`,
    // the last of the first eight; byte 11 in `demo/key/lo\x6eg@1`, inside the second eight; and
    // byte 8 in `demo/key\x31`, where just four bytes remain.
    std::string_view key, value;
  } cases[] = {{"r\"k1\"", "k1"},
               {"\"k\\x31\"", "k1"},
               {"r#\"k1\"#", "k1"},
               {"\"k\\u{31}\"", "k1"},
               {"\"demo/ke\\x31/key\"", "demo/ke1/key"},
               {"\"demo/key/lo\\x6eg@1\"", "demo/key/long@1"},
               {"\"demo/key\\x31\"", "demo/key1"}};
  for (const Case& c : cases) {
    std::string printed =
        outcome("#[data_struct(marker(Foo, " + std::string(c.key) + "))] struct S;");
    // The closing quote and comma are part of the search, so a value with extra text at its end
    // does not match.
    EXPECT_NE(printed.find("data_key ! ( \"" + std::string(c.value) + "\" ,"), std::string::npos)
        << c.key << ": " << printed;
  }
}

}  // namespace
}  // namespace ds::test

namespace ds::test {
namespace {

// Every reserved word is refused where a marker name begins, except the
// five that are path segments of their own; near misses are names.
TEST(Arguments, ReservedWordsAsMarkerNames) {
  // `crate`, `self`, `Self`, `super` and `try` are left out of this list, while `_` is in it
  // because it is refused with the same keyword message.
  constexpr std::string_view kRefused[] = {
      "_",      "abstract", "as",     "async",   "await", "become",   "box",    "break",
      "const",  "continue", "do",     "dyn",     "else",  "enum",     "extern", "false",
      "final",  "fn",       "for",    "if",      "impl",  "in",       "let",    "loop",
      "macro",  "match",    "mod",    "move",    "mut",   "override", "priv",   "pub",
      "ref",    "return",   "static", "struct",  "trait", "true",     "type",   "typeof",
      "unsafe", "unsized",  "use",    "virtual", "where", "while",    "yield"};
  for (std::string_view word : kRefused) {
    EXPECT_EQ(outcome(source_with_args(word)),
              "error: expected identifier, found keyword `" + std::string(word) + "` @ 1:15");
  }
  // These differ from a reserved word by case, by an added or missing letter, by a trailing
  // underscore or by the raw prefix, so a match on part of a word or one that ignores case would
  // fail here.
  for (std::string_view name : {"Type", "types", "r#type", "_x", "unsafe_", "continues", "Sel"}) {
    EXPECT_EQ(outcome(source_with_args(name)).find("error"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace ds::test
