#!/usr/bin/env bash
# The expansion does not depend on the environment it runs in: the crate of
# tests/checks/consumer, expanded by the compiler (`-Zunpretty=expanded`)
# with the plug-in built once, is the same bytes under two environments that
# differ in everything a plug-in could read: the home directory, user,
# locale, time zone, temporary directory, the working directory, and
# variables of the plug-in's own name. The compiler is called directly (not
# through rustup, which needs the real $HOME), with nothing else in its
# environment.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need cargo rustc cmp

work=$checks_dir/environment
mkdir -p "$work"
cd "$root"
artifacts=$(cargo build --quiet -p data-struct -p nolt_provider -p pemmery \
  --target-dir "$work/target" --message-format=json |
  sed -n 's/.*"filenames":\["\([^"]*\.\(so\|rlib\)\)".*/\1/p')
path_of() { grep "/lib$1[-.]" <<<"$artifacts" | head -n 1; }
plugin=$(path_of data_struct)
[ -n "$plugin" ] || { echo "cargo reported no plug-in"; exit 1; }
compiler=$(rustc --print sysroot)/bin/rustc
source_file=$root/tests/checks/consumer/src/lib.rs

# expand NAME DIR VAR=VALUE...: the expanded source, from DIR, into
# $work/NAME.rs.
expand() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  (cd "$dir" && env -i PATH=/usr/bin:/bin RUSTC_BOOTSTRAP=1 "$@" \
    "$compiler" --edition 2021 --crate-type lib -Zunpretty=expanded \
    --extern data_struct="$plugin" \
    --extern nolt_provider="$(path_of nolt_provider)" \
    --extern pemmery="$(path_of pemmery)" \
    -L dependency="$(dirname "$plugin")/deps" "$source_file") >"$work/$name.rs"
}

expand plain "$work/cwd" HOME="$work/home" USER=one LANG=C LC_ALL=C TZ=UTC TMPDIR=/tmp
expand other "$work/other cwd/deeper" HOME="$work/other home" USER=other \
  LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 TZ=Pacific/Chatham TMPDIR="$work/other home" \
  DATA_STRUCT=1 DS_DEBUG=1 RUST_LOG=trace RUST_BACKTRACE=full

if ! cmp -s "$work/plain.rs" "$work/other.rs"; then
  echo "DIFFERENT expansions in two environments: $work/plain.rs, $work/other.rs"
  diff "$work/plain.rs" "$work/other.rs" | head -n 20
  exit 1
fi
grep -q "pub struct PlainV1Marker" "$work/plain.rs" ||
  { echo "the expanded source has no marker"; exit 1; }
echo "same expansion in both environments ($(wc -c <"$work/plain.rs") bytes)"
