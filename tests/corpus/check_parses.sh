#!/bin/sh
# Checks that the compiler's parser accepts every corpus file, so that the
# corpus holds only items the compiler takes. Parsing only: the items name
# types and traits that are defined nowhere.
#
#     sh tests/corpus/check_parses.sh [rustc]
set -u
rustc=${1:-rustc}
dir=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for file in "$dir"/*.rs; do
  if RUSTC_BOOTSTRAP=1 "$rustc" -Z parse-crate-root-only --edition 2021 --crate-type lib \
      -o "$out/out" "$file"; then
    echo "ok   $file"
  else
    echo "FAIL $file"
    status=1
  fi
done
exit $status
