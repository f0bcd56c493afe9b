/*
 * Builds the text that golden files are compared with, and keeps those files in step with the
 * registered tests. A test turns Rust source into a record with expansion_record and hands it to
 * expect_golden, which puts a head line naming the running test above it and compares the whole
 * with the file, or writes the file under DS_BLESS. The head is the link between the two checks:
 * expect_every_golden_has_its_test parses it back and looks the name up in the GoogleTest
 * registry, so both must use the same two head constants.
 */
#include "golden_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "expansion_test_support.h"
#include "testhost/harness.h"
#include "testhost/printer.h"

namespace ds::test {
namespace {

// The first line of a golden file names the test that compares it.
constexpr std::string_view kHeadBeforeTest = "// The expected output of the unit test ";
constexpr std::string_view kHeadAfterTest = "; DS_BLESS=1 rewrites it.";

// Taken from the compile-time path of this source, so blessing writes into the source tree, not
// the build directory.
std::filesystem::path golden_dir() {
  return std::filesystem::path(__FILE__).parent_path() / "golden";
}

bool bless_requested() {
  const char* value = std::getenv("DS_BLESS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string full_name(const testing::TestInfo& test) {
  return std::string(test.test_suite_name()) + "." + test.name();
}

// Uses the total counts, which include disabled and filtered-out tests, so a run with a filter
// does not make their golden files look orphaned.
bool is_test(std::string_view name) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      if (full_name(*suite.GetTestInfo(j)) == name) return true;
    }
  }
  return false;
}

}  // namespace

std::string expansion_record(std::string_view source) {
  std::string record;
  std::string_view rest = source;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    record += "// " + std::string(rest.substr(0, end)) + "\n";
    // A final newline adds no empty comment line: "a\n" gives only "// a", while "a\n\nb" gives
    // "// a", "// " and "// b".
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  auto expansion = testhost::expand(source);
  const testhost::ResolvedTokens* output = expansion.ok() ? expansion->output() : nullptr;
  if (output != nullptr && testhost::compile_errors(*output, expansion->spans).empty()) {
    record += testhost::print_items(output->tokens);
  } else {
    record += outcome(source);
  }
  return record + "\n";
}

void expect_golden(std::string_view name, std::string_view output) {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  std::string actual = std::string(kHeadBeforeTest) + full_name(test) +
                       std::string(kHeadAfterTest) + "\n\n" + std::string(output);
  std::string shown = "tests/unit/golden/" + std::string(name);
  std::filesystem::path path = golden_dir() / name;
  std::optional<std::string> expected = read_file(path);
  if (bless_requested()) {
    // An up-to-date file is left untouched and the test passes, so only real rewrites are reported
    // as skipped.
    if (expected == actual) return;
    std::ofstream out(path, std::ios::binary);
    out << actual;
    // Closing flushes the buffer, so the check below also sees a late write error.
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
    GTEST_SKIP() << "DS_BLESS: wrote " << shown;
  }
  ASSERT_TRUE(expected.has_value()) << "no " << shown << "; DS_BLESS=1 writes it. The output:\n"
                                    << actual;
  EXPECT_EQ(*expected, actual) << shown << " differs from the output; DS_BLESS=1 rewrites it";
}

void expect_every_golden_has_its_test() {
  bool removed = false;
  for (const auto& entry : std::filesystem::directory_iterator(golden_dir())) {
    std::string shown = "tests/unit/golden/" + entry.path().filename().string();
    // An unreadable file counts as empty and so as one without a head.
    std::string text = read_file(entry.path()).value_or("");
    std::string_view head = std::string_view(text).substr(0, text.find('\n'));
    bool has_head = head.starts_with(kHeadBeforeTest) && head.ends_with(kHeadAfterTest);
    std::string_view test;
    if (has_head) {
      // The sizes cannot wrap below zero: the first constant holds no semicolon and the second
      // starts with one, so they never overlap in a head.
      test = head.substr(kHeadBeforeTest.size(),
                         head.size() - kHeadBeforeTest.size() - kHeadAfterTest.size());
    }
    if (has_head && is_test(test)) continue;
    if (bless_requested()) {
      std::filesystem::remove(entry.path());
      std::cout << "DS_BLESS: removed " << shown << "\n";
      removed = true;
    } else if (has_head) {
      ADD_FAILURE() << shown << " is the output of " << test
                    << ", which is no test; DS_BLESS=1 removes it";
    } else {
      ADD_FAILURE() << shown << " does not name its test in its first line; DS_BLESS=1 removes it";
    }
  }
  if (removed) GTEST_SKIP() << "DS_BLESS: removed the files above";
}

}  // namespace ds::test
