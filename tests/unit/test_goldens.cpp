// The files of expected output in tests/unit/golden/ (golden_support.h).
#include <gtest/gtest.h>

#include "golden_support.h"

namespace ds::test {
namespace {

// A file left behind by a renamed or removed test would never be compared.
TEST(Goldens, EachFileNamesATestThatExists) {
  expect_every_golden_has_its_test();
}

}  // namespace
}  // namespace ds::test
