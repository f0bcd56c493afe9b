#!/usr/bin/env python3
"""Runs the core benchmarks and prints the budget ratios.

    python3 bench/core_ratios.py [path/to/ds_core_bench] [extra benchmark flags]

Per case (medians of five repetitions): time per input token of the full expansion, of the two floors
(decode + one copy per top-level tree, decode + one copy per token), and
expansion / floor. Per sweep: how the time grows from one size to the next
(10x the tokens should take at most 11x the time). Budget: expansion within
4x the per-token floor.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BINARY = os.path.join(os.path.dirname(HERE), "build", "release", "bench", "ds_core_bench")
BUDGET_VS_FLOOR = 4.0
BUDGET_GROWTH = 11.0


def main():
    args = sys.argv[1:]
    binary = args.pop(0) if args and not args[0].startswith("-") else DEFAULT_BINARY
    if not os.path.exists(binary):
        sys.exit("%s not found: cmake --preset release && cmake --build --preset release" % binary)
    # Medians of repetitions: a shared machine's load comes and goes.
    flags = ["--benchmark_format=json", "--benchmark_repetitions=5",
             "--benchmark_report_aggregates_only=true"]
    results = os.path.join(os.path.dirname(binary), "core_bench.json")
    print("running %s (five repetitions of every case; a minute or two)" % binary, flush=True)
    print("raw results: %s" % results, flush=True)
    try:
        out = subprocess.run([binary] + flags + args, stdout=subprocess.PIPE, check=True,
                             universal_newlines=True).stdout
    except subprocess.CalledProcessError as e:
        sys.exit("the benchmark binary failed with exit status %d" % e.returncode)
    with open(results, "w") as f:
        f.write(out)
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        kind, case = b.get("run_name", b["name"]).split("/", 1)
        runs.setdefault(case, {})[kind] = b
    print("%-22s %9s %12s %12s %12s %9s %9s" % ("case", "tokens", "expand ns/t", "floor/tree",
                                                 "floor/token", "x tree", "x token"))
    for case, kinds in runs.items():
        per_token = {k: v["time_per_token"] * 1e9 for k, v in kinds.items()}
        e, ft, fk = per_token["expand"], per_token["floor_trees"], per_token["floor_tokens"]
        verdict = "ok" if e <= BUDGET_VS_FLOOR * fk else "OVER"
        print("%-22s %9d %12.1f %12.1f %12.1f %9.2f %9.2f %s" % (
            case, kinds["expand"]["tokens"], e, ft, fk, e / ft, e / fk, verdict))
    print()
    sweeps = {}
    for case, kinds in runs.items():
        if "/" in case:
            family, size = case.rsplit("/", 1)
            sweeps.setdefault(family, []).append((int(size), kinds["expand"]))
    for family, points in sweeps.items():
        points.sort()
        for (n0, b0), (n1, b1) in zip(points, points[1:]):
            tokens = b1["tokens"] / b0["tokens"]
            time = b1["real_time"] / b0["real_time"]
            bound = BUDGET_GROWTH / 10 * tokens
            print("%-16s %7d -> %-7d tokens x%5.2f, time x%6.2f (at most x%.2f) %s" % (
                family, n0, n1, tokens, time, bound, "ok" if time <= bound else "OVER"))


if __name__ == "__main__":
    main()
