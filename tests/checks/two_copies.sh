#!/usr/bin/env bash
# Two differently built copies of the plug-in loaded into one compile keep
# their own behaviour. The first is the plug-in as the end-to-end tests build
# it; the second is built from a copy of the repository whose core has one
# message changed, with its own package version (two versions of the
# plug-in in one dependency graph) and other C++ flags. two_copies.rs uses
# both: each refusal must carry its own copy's message, and the items both
# accept must compile.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need cargo rustc git

message="#[data_struct] does not support type parameters"
changed="$message (second copy)"
work=$checks_dir/two-copies
copy=$work/data-struct
copy_repository "$copy"
patch_file "$copy/src/generate.h" "\"$message\"" "\"$changed\""
patch_file "$copy/Cargo.toml" 'version = "0.1.0"' 'version = "0.1.1"'

plugin() {  # DIR: the path of the plug-in cargo builds there
  (cd "$1" && cargo build --quiet -p data-struct -p nolt_provider -p pemmery \
    --message-format=json | sed -n 's/.*"filenames":\["\([^"]*\.so\)"\].*/\1/p' | grep data_struct)
}
# The same packages as the end-to-end tests, with the same environment, so
# that the first copy is their build.
first=$(plugin "$root")
second=$(CXXFLAGS="-DDS_SECOND_COPY -fno-inline-functions" plugin "$copy")
deps=$root/target/debug/deps
errors=$work/errors.txt
status=0
rustc --edition 2021 --crate-type lib --emit=metadata -o "$work/two_copies.rmeta" \
  --extern first="$first" --extern second="$second" \
  --extern nolt_provider="$root/target/debug/libnolt_provider.rlib" -L dependency="$deps" \
  "$root/tests/checks/two_copies.rs" 2>"$errors" || true

# `error: MESSAGE` followed by its ` --> FILE:LINE:COL` line, as `LINE MESSAGE`.
got=$(awk '/^error: / { m = substr($0, 8) }
           /^ *--> / && m != "" { split($2, p, ":"); print p[2] " " m; m = "" }' "$errors")
expected="12 $message
15 $changed
18 $message"
if [ "$got" != "$expected" ]; then
  echo "expected these errors (line, message):"
  echo "$expected" | sed 's/^/  /'
  echo "got:"
  echo "$got" | sed 's/^/  /'
  echo "the compiler said:"
  sed 's/^/  /' "$errors"
  status=1
fi
exit $status
