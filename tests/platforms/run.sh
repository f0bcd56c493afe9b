#!/usr/bin/env bash
# Builds the core, the test host, the unit tests and the expansion dump for
# another platform (a preset of CMakePresets.json with a toolchain file of
# cmake/toolchains/), runs them there under the toolchain's emulator, and
# checks that the dump equals the native build's byte for byte.
#
#   tests/platforms/run.sh PRESET NATIVE_EXPANSIONS
#
# Exits 77 (skipped) when the platform's compiler or emulator, or
# GoogleTest's sources, are not installed.
set -euo pipefail
preset=$1
reference=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# The build directory, the compiler, the emulator and GoogleTest's sources, as
# the preset and its toolchain file name them.
read -r build toolchain gtest < <(python3 - "$preset" "$root" <<'PY'
import json, sys
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
preset = presets[sys.argv[1]]
fields = preset["binaryDir"], preset["toolchainFile"], preset["cacheVariables"]["DS_GTEST_SOURCES"]
print(*(field.replace("${sourceDir}", sys.argv[2]) for field in fields))
PY
)
mkdir -p "$build"
printf 'include(%s)\nmessage("${CMAKE_CXX_COMPILER};${CMAKE_CROSSCOMPILING_EMULATOR}")\n' \
  "$toolchain" >"$build/toolchain_tools.cmake"
IFS=';' read -r compiler emulator _ < <(cmake -P "$build/toolchain_tools.cmake" 2>&1)
for tool in "$compiler" "$emulator"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (see .ci/run for the packages)"
    exit 77
  fi
done
if [ ! -f "$gtest/CMakeLists.txt" ]; then
  echo "skipped: no GoogleTest sources in $gtest (Debian's googletest package)"
  exit 77
fi

# Wine's state stays out of the source tree (Cargo reads the tree, and a
# prefix links to / and to $HOME), in a prefix of its own; quietly.
export WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/data-struct/wine WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
if [ "$emulator" = wine ]; then
  # One Wine session for the whole run, started with no test's output
  # attached: the session that a test's program would start keeps that
  # test's pipes open while its services run, seconds after the program
  # ends, and the test waits for them. Stopped when the run ends.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine wineboot </dev/null >/dev/null 2>&1
  trap 'wineserver -k || true' EXIT
fi
cmake --preset "$preset" -DDS_REFERENCE_EXPANSIONS="$reference" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
