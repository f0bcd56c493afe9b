#!/usr/bin/env bash
# With a nightly compiler: the expansion of a crate of over a thousand
# attributed items, printed by `-Zunpretty=expanded`, is the same bytes with
# the compiler's parallel front end at one thread and at eight (twice).
# Skipped without a nightly toolchain.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need cargo rustup
rustup run nightly rustc --version >/dev/null 2>&1 || skip "no nightly toolchain"

work=$checks_dir/threads
# Cargo and rustc of the nightly toolchain, whatever RUSTC says.
unset RUSTC
mkdir -p "$work"
cd "$root"
# The plug-in and the stand-ins built by nightly, in a target directory of
# their own.
artifacts=$(cargo +nightly build --quiet -p data-struct -p nolt_provider -p pemmery \
  --target-dir "$work/target" --message-format=json |
  sed -n 's/.*"filenames":\["\([^"]*\.\(so\|rlib\)\)".*/\1/p')
path_of() { grep "/lib$1[-.]" <<<"$artifacts" | head -n 1; }

crate=$work/many.rs
{
  cat tests/checks/consumer/src/lib.rs
  for i in $(seq 400); do
    cat <<ITEMS
#[data_struct(P${i}Marker, K${i}Marker = "checks/k${i}@1")]
pub struct P${i}<'data, const N: usize = ${i}> {
    pub names: [&'data str; N],
}
#[data_struct(marker(E${i}Marker, "checks/e${i}@1", fallback_by = "collation", singleton))]
pub enum E${i} { A = ${i}, B(u8), C { x: &'static str } }
data_structs! { pub M${i} => M${i}Marker = "checks/m${i}@1", [u8; ${i}]; }
ITEMS
  done
} >"$crate"

expand() {  # THREADS OUT
  rustup run nightly rustc --edition 2021 --crate-type lib -Zthreads="$1" -Zunpretty=expanded \
    --extern data_struct="$(path_of data_struct)" \
    --extern nolt_provider="$(path_of nolt_provider)" --extern pemmery="$(path_of pemmery)" \
    -L dependency="$work/target/debug/deps" "$crate" >"$2"
}
expand 1 "$work/threads-1.rs"
expand 8 "$work/threads-8.rs"
expand 8 "$work/threads-8-again.rs"
grep -q "pub struct P400Marker" "$work/threads-1.rs" ||
  { echo "the expansion has no marker P400Marker"; exit 1; }
status=0
for other in threads-8.rs threads-8-again.rs; do
  if cmp -s "$work/threads-1.rs" "$work/$other"; then
    echo "same expansion at 1 thread and in $other ($(wc -c <"$work/$other") bytes)"
  else
    echo "DIFFERENT expansion at 1 thread and in $other:"
    diff "$work/threads-1.rs" "$work/$other" | head -n 20
    status=1
  fi
done
exit $status
