#!/usr/bin/env bash
# The plug-in and a crate that uses it (tests/checks/consumer), built with
# cargo from two clones at different paths, each with its path remapped
# (`--remap-path-prefix` for rustc, `-ffile-prefix-map` for the C++ core):
# the plug-in, the consumer's rlib and the consumer's expanded source must be
# the same bytes. The expanded source is printed by the stable compiler that
# built them, with RUSTC_BOOTSTRAP=1 for `-Zunpretty=expanded` (given to that
# one rustc call only: cargo would rebuild everything under it).
set -euo pipefail
source "$(dirname "$0")/common.sh"
need cargo rustc git cmp

work=$checks_dir/remap
clones=("$work/one/data-struct" "$work/two/deeper/clone/data-struct")
outputs=("$work/one.out" "$work/two.out")
for n in 0 1; do
  clone=${clones[$n]}
  out=${outputs[$n]}
  copy_repository "$clone"
  rm -rf "$out"
  mkdir -p "$out"
  (
    cd "$clone"
    export CARGO_INCREMENTAL=0
    export RUSTFLAGS="--remap-path-prefix=$clone=/data-struct"
    export CXXFLAGS="-ffile-prefix-map=$clone=/data-struct"
    cargo build --quiet -p ds_consumer
    cp target/debug/libds_consumer.rlib "$out/"
    cp target/debug/deps/libdata_struct-*.so "$out/libdata_struct.so"
    deps=target/debug/deps
    RUSTC_BOOTSTRAP=1 rustc --edition 2021 --crate-type lib -Zunpretty=expanded \
      --extern data_struct="$out/libdata_struct.so" \
      --extern nolt_provider="$(ls $deps/libnolt_provider-*.rlib)" \
      --extern pemmery="$(ls $deps/libpemmery-*.rlib)" -L dependency=$deps \
      tests/checks/consumer/src/lib.rs >"$out/expanded.rs"
  )
done

status=0
for file in libdata_struct.so libds_consumer.rlib expanded.rs; do
  if cmp -s "${outputs[0]}/$file" "${outputs[1]}/$file"; then
    echo "same from both clones: $file"
  else
    echo "DIFFERENT from the two clones: $file (${outputs[0]}/$file, ${outputs[1]}/$file)"
    status=1
  fi
done
grep -q "pub struct PlainV1Marker" "${outputs[0]}/expanded.rs" ||
  { echo "the expanded source has no marker"; status=1; }
exit $status
