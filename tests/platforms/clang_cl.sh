#!/usr/bin/env bash
# The core's units compiled for x86_64-pc-windows-msvc and
# i686-pc-windows-msvc by clang-cl, in cl's own options with warnings as
# errors, and archived by llvm-lib: what MSVC would be given. No Microsoft C++ library is to be had on Linux, so the
# headers are mingw-w64's (its libstdc++ and C runtime headers, strict ISO
# mode for clang-cl); the objects are compiled, not linked.
#
#   tests/platforms/clang_cl.sh [OUT_DIR]
#
# Exits 77 (skipped) when clang-cl, llvm-lib or mingw-w64's headers are not
# installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/platforms/clang-cl}

find_tool() {
  command -v "$1" 2>/dev/null || ls /usr/lib/llvm-*/bin/"$1" 2>/dev/null | sort -V | tail -n 1
}
clang_cl=$(find_tool clang-cl)
llvm_lib=$(find_tool llvm-lib)
cxx_headers=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | tail -n 1)
c_headers=/usr/x86_64-w64-mingw32/include
if [ -z "$clang_cl" ] || [ -z "$llvm_lib" ]; then
  echo "skipped: clang-cl or llvm-lib is not installed (Debian's clang and llvm)"
  exit 77
fi
if [ -z "$cxx_headers" ] || [ ! -d "$c_headers" ]; then
  echo "skipped: mingw-w64's headers are not installed (g++-mingw-w64-x86-64-posix)"
  exit 77
fi

# The 32-bit target too: its pointers and size_t are 32 bits.
for target in x86_64-pc-windows-msvc i686-pc-windows-msvc; do
  mkdir -p "$out/$target"
  objects=()
  while read -r unit _; do
    object=$out/$target/$(basename "$unit" .cpp).obj
    command=("$clang_cl" "--target=$target" /nologo /std:c++20 /EHsc /W4 /WX /MD /O1
      /D__STRICT_ANSI__ -imsvc "$cxx_headers" -imsvc "$cxx_headers/x86_64-w64-mingw32"
      -imsvc "$c_headers" "/I$root/src" /c "/Fo$object" -- "$root/$unit")
    echo "${command[*]}"  # A path after `--`: clang-cl reads /path as an option.
    "${command[@]}"
    objects+=("$object")
  done < <(grep -v '^#' "$root/src/core.units" | grep .)
  "$llvm_lib" /nologo "/OUT:$out/$target/data_struct_core.lib" "${objects[@]}"
  echo "archived $out/$target/data_struct_core.lib"
done
