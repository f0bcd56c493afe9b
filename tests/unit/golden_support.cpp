#include "golden_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "expansion_test_support.h"
#include "testhost/harness.h"
#include "testhost/printer.h"

namespace ds::test {
namespace {

// The source tree's tests/unit/golden, given by the build.
constexpr std::string_view kGoldenDir = DS_GOLDEN_DIR;

bool bless_requested() {
  const char* value = std::getenv("DS_BLESS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string expansion_record(std::string_view source) {
  std::string record;
  std::string_view rest = source;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    record += "// " + std::string(rest.substr(0, end)) + "\n";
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
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string actual = "// The expected output of the unit test " +
                       std::string(test->test_suite_name()) + "." + test->name() +
                       "; DS_BLESS=1 rewrites it.\n\n" + std::string(output);
  std::string shown = "tests/unit/golden/" + std::string(name);
  std::string path = std::string(kGoldenDir) + "/" + std::string(name);
  std::optional<std::string> expected = read_file(path);
  if (bless_requested()) {
    if (expected == actual) return;
    std::ofstream out(path, std::ios::binary);
    out << actual;
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
    GTEST_SKIP() << "DS_BLESS: wrote " << shown;
  }
  ASSERT_TRUE(expected.has_value()) << "no " << shown << "; DS_BLESS=1 writes it. The output:\n"
                                    << actual;
  EXPECT_EQ(*expected, actual) << shown << " differs from the output; DS_BLESS=1 rewrites it";
}

}  // namespace ds::test
