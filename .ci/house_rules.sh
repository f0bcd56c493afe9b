#!/usr/bin/env bash
# The house rules as gates: fails when a rule that can be checked is broken.
# Run by .ci/run; passes on a clean clone. Needs clang-format, rustfmt and
# clippy besides the build's tools. (Zero C++ warnings is enforced by the
# CMake presets, which build with CMAKE_COMPILE_WARNING_AS_ERROR.)
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== includes point down the layers"
python3 .ci/check_includes.py

echo "== C++ is formatted (.clang-format)"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== Rust is formatted"
cargo fmt --all --check
for manifest in tests/bridge_depth/Cargo.toml bench/identity/Cargo.toml; do
  cargo fmt --check --manifest-path "$manifest"
done
# Sources compiled by rustc alone, outside any package.
rustfmt --check --edition 2018 tests/differential/dump.rs
rustfmt --check --edition 2021 tests/checks/two_copies.rs

# Under clippy src/lib.rs takes the bridge as a module (see there), which the
# normal build hides behind the optimised bridge library.
echo "== clippy, the bridge included"
cargo clippy --quiet -p data-struct -- -D warnings -D clippy::undocumented_unsafe_blocks
