// Expected output kept in files of tests/unit/golden/, reviewed as Rust
// text and rewritten by `DS_BLESS=1` (the variable that rewrites every kind
// of expected output of the repository) instead of by hand.
#pragma once

#include <string>
#include <string_view>

namespace ds::test {

// The expansion of `source` as a golden file shows it: `source` as comment
// lines, then the output an item a line, or the outcome of a refusal or
// failed expansion (see `outcome`).
std::string expansion_record(std::string_view source);

// Checks that tests/unit/golden/NAME holds `output`, below a line that names
// the test. With DS_BLESS set (not empty, not 0) it writes the file instead;
// a test that rewrote its file ends as skipped, naming the file, so that the
// rewrite shows in the test report and nothing fails.
void expect_golden(std::string_view name, std::string_view output);

// Checks that the test each golden file names exists; with DS_BLESS set it
// removes the files whose test is gone (or that name none) instead.
void expect_every_golden_has_its_test();

}  // namespace ds::test
