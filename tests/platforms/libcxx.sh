#!/usr/bin/env bash
# The end-to-end tests (`cargo test` at the root) with the core built by
# clang++ against libc++, the C++ library of macOS, in a target directory of
# their own. Exits 77 (skipped) when clang++ or libc++ is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

if ! command -v clang++ >/dev/null; then
  echo "skipped: clang++ is not installed"
  exit 77
fi
if ! echo '#include <cstddef>' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - 2>/dev/null; then
  echo "skipped: libc++ is not installed (Debian's libc++-dev and libc++abi-dev)"
  exit 77
fi

export CXX=clang++ CXXFLAGS=-stdlib=libc++ CXXSTDLIB=c++
export CARGO_TARGET_DIR=$root/build/platforms/libcxx
cargo test
# The plug-in links libc++, not the GNU C++ library.
plugin=$(ls -t "$CARGO_TARGET_DIR"/debug/deps/libdata_struct-*.so | head -n 1)
echo "plug-in: $plugin"
needed=$(readelf -d "$plugin" | grep NEEDED)
echo "$needed"
if ! grep -q 'libc++' <<<"$needed" || grep -q 'libstdc++' <<<"$needed"; then
  echo "the plug-in does not link libc++ alone under CXXSTDLIB=c++"
  exit 1
fi
