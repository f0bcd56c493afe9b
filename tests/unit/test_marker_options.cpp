// The options table (src/marker_options.def) and what is made of it: the
// guide lists every option with its values, and each row is well-formed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "marker_options.h"

namespace ds {
namespace {

std::string guide_text() {
  std::ifstream in(std::string(DS_SOURCE_DIR) + "/docs/guide.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line of `text` that holds `needle` first, or empty.
std::string line_with(const std::string& text, const std::string& needle) {
  std::size_t at = text.find(needle);
  if (at == std::string::npos) return {};
  std::size_t begin = text.rfind('\n', at) + 1;
  std::size_t end = text.find('\n', at + needle.size());
  return text.substr(begin, end - begin);
}

TEST(MarkerOptions, TheGuidesTableListsEveryOptionAndItsValues) {
  std::string guide = guide_text();
  ASSERT_FALSE(guide.empty()) << "docs/guide.md not found";
  for (const MarkerOptionInfo& option : kMarkerOptions) {
    // A row of the guide's table of options: "| `name = ...` | values |".
    std::string row = "\n| `" + std::string(option.name);
    std::string line = line_with(guide, row);
    EXPECT_FALSE(line.empty()) << "docs/guide.md's table of options has no row for " << option.name;
    for (const MarkerChoice& choice : kMarkerChoices) {
      if (&info(choice.option) != &option) continue;
      std::string value = "\"" + std::string(choice.value) + "\"";
      EXPECT_NE(line.find(value), std::string::npos)
          << "the guide's entry for " << option.name << " does not list " << value;
    }
  }
}

TEST(MarkerOptions, RowsAreWellFormed) {
  using Kind = MarkerOptionInfo::Kind;
  using Absent = MarkerOptionInfo::Absent;
  for (const MarkerOptionInfo& option : kMarkerOptions) {
    SCOPED_TRACE(std::string(option.name));
    bool has_values = false;
    for (const MarkerChoice& choice : kMarkerChoices) {
      has_values = has_values || &info(choice.option) == &option;
    }
    EXPECT_EQ(has_values, option.kind == Kind::Choice);
    EXPECT_EQ(option.abort.empty(), option.kind != Kind::Choice);
    EXPECT_EQ(option.absent == Absent::False, option.kind == Kind::Flag);
    EXPECT_EQ(option.path.empty(), option.kind == Kind::Flag);
    EXPECT_TRUE(option.absent != Absent::Default || option.kind == Kind::Choice)
        << "only a value set has a `const_default()`";
    EXPECT_EQ(option.doc_label.empty(), option.doc_default.empty());
  }
}

}  // namespace
}  // namespace ds
