#!/usr/bin/env bash
# Builds the fuzz targets with the `fuzz` preset (clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs them.
#
#     fuzz/run.sh TARGET SECONDS     one of fuzz_entry, fuzz_tokens, fuzz_wire
#     fuzz/run.sh all SECONDS        each target in turn
#
# Each target's working corpus is fuzz/out/TARGET/corpus (seeded from
# fuzz/corpus/TARGET, which it never writes to; fuzz_entry also from the
# standard library's items in fuzz/corpus/std, written by fuzz/std_items.py,
# and fuzz_wire from their input buffers); crashes, timeouts and
# out-of-memory inputs go to fuzz/out/TARGET/ as crash-*, timeout-*, oom-*;
# the log is fuzz/out/TARGET/log. Reproduce one with
# `build/fuzz/fuzz/TARGET fuzz/out/TARGET/crash-...`. Extra libFuzzer options
# can be given in FUZZ_FLAGS (e.g. FUZZ_FLAGS=-jobs=4).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_entry fuzz_tokens fuzz_wire)
if [ $# -ne 2 ]; then
  echo "usage: $0 {${targets[*]// /|}|all} SECONDS" >&2
  exit 2
fi
which=$1
seconds=$2
case "$which" in
  all) run=("${targets[@]}") ;;
  fuzz_entry | fuzz_tokens | fuzz_wire) run=("$which") ;;
  *)
    echo "unknown target: $which" >&2
    exit 2
    ;;
esac

echo "== building the fuzz targets (cmake --workflow --preset fuzz, in build/fuzz; log build/fuzz-build.log)"
mkdir -p build
if ! cmake --workflow --preset fuzz >build/fuzz-build.log 2>&1; then
  tail -n 30 build/fuzz-build.log >&2
  echo "building the fuzz targets failed; the whole log is build/fuzz-build.log" >&2
  exit 1
fi

status=0
for target in "${run[@]}"; do
  out=fuzz/out/$target
  mkdir -p "$out/corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192
           -artifact_prefix="$out/" -print_final_stats=1)
  seeds=("fuzz/corpus/$target")
  case "$target" in
    fuzz_entry)
      options+=(-dict=fuzz/fuzz_entry.dict)
      seeds+=(fuzz/corpus/std)
      ;;
    fuzz_wire)
      rm -rf "$out/std"
      mkdir -p "$out/std"
      build/fuzz/fuzz/ds_wire_seeds "$out/std" fuzz/corpus/std/* >/dev/null
      seeds+=("$out/std")
      ;;
  esac
  echo "== $target for ${seconds}s: corpus $out/corpus, findings $out/, log $out/log"
  build/fuzz/fuzz/"$target" "${options[@]}" ${FUZZ_FLAGS:-} "$out/corpus" \
    "${seeds[@]}" >"$out/log" 2>&1 &
  fuzzer=$!
  # Progress every 30 seconds: libFuzzer's latest status line.
  while kill -0 "$fuzzer" 2>/dev/null; do
    for _ in $(seq 30); do
      kill -0 "$fuzzer" 2>/dev/null || break
      sleep 1
    done
    line=$(grep -E '^#[0-9]+' "$out/log" | tail -n 1 || true)
    [ -n "$line" ] && echo "   $target: $line"
  done
  if wait "$fuzzer"; then
    echo "   no findings; $(grep -E '^stat::number_of_executed_units' "$out/log" || true)"
  else
    status=1
    echo "   FINDING: see $out/log and the files below"
    ls "$out" | grep -E '^(crash|timeout|oom|leak|slow-unit)-' | sed "s|^|   $out/|" || true
  fi
done
exit $status
