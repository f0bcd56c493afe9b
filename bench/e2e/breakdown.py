#!/usr/bin/env python3
"""Where the plug-in's instructions go, from the callgrind files of instructions.py.

For one N it reads the three profiles that instructions.py leaves in the work
directory and prints, per item, what the plug-in's check costs beyond the
identity attribute's, split into the parts of an expansion: the compiler
lexing the made text, the core, reading the input through the compiler's
interface, and rebuilding the output (the copied tokens with their own spans,
the groups around them, the item). From these it estimates two floors: a
plug-in that read the same input and answered with one lexed text of the same
output (no parsing, no generating, every span the call site's), and the same
with our core's parsing and generating added.

    python3 bench/e2e/breakdown.py [--size N] [--out DIR]
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the variants and the work directory)

# Inclusive cost of each part: the largest count among the functions whose
# name matches (callgrind lists an inlined function once per source file).
PARTS = {
    "macro call": r"::run_bridge_and_client\b",
    "expand": r"data_struct(_bridge|::bridge)::expand\b",
    "from_str": r"<proc_macro::TokenStream as core::str::traits::FromStr>::from_str\b",
    "core": r"\bds_expand\b",
    "reading": r"data_struct(_bridge|::bridge)::flatten\b",
    "lexing": r"\brustc_parse::source_file_to_stream\b",
    "parsing": r"\brustc_expand::expand::parse_ast_fragment\b",
}


def inclusive_costs(profile):
    done = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", profile],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          universal_newlines=True)
    if done.returncode != 0:
        sys.exit("callgrind_annotate failed on %s" % profile)
    total = 0
    costs = {part: 0 for part in PARTS}
    for line in done.stdout.splitlines():
        found = re.match(r"\s*([\d,]+)\s+\([\s\d.]+%\)\s+(.*)", line)
        if not found:
            continue
        value = int(found.group(1).replace(",", ""))
        name = found.group(2)
        if name.startswith("PROGRAM TOTALS"):
            total = value
            continue
        # `'2` marks a recursive call, which callgrind counts again.
        function = name.split(" [", 1)[0]
        if "'" in function.rsplit("::", 1)[-1]:
            continue
        for part, pattern in PARTS.items():
            if re.search(pattern, function):
                costs[part] = max(costs[part], value)
    return total, costs


def report(work, size):
    profiles = {v: os.path.join(work, "callgrind.n%d.%s" % (size, v)) for v in run.VARIANTS}
    missing = [p for p in profiles.values() if not os.path.exists(p)]
    if missing:
        sys.exit("no profile %s: run instructions.py --size %d first" % (missing[0], size))
    totals, costs = {}, {}
    for variant, profile in profiles.items():
        totals[variant], costs[variant] = inclusive_costs(profile)
    plugin, identity = costs["plugin"], costs["identity"]
    if not plugin["expand"]:
        sys.exit("the plug-in's expansion is not in %s" % profiles["plugin"])

    def per_item(value):
        return "%8.1f k" % (value / size / 1000.0)

    rebuild = plugin["expand"] - plugin["from_str"] - plugin["core"] - plugin["reading"]
    run.log("instructions per item, N = %d" % size)
    run.log("  plugin - identity, whole check      %s" % per_item(
        totals["plugin"] - totals["identity"]))
    run.log("  macro call, plugin                  %s   identity %s" % (
        per_item(plugin["macro call"]), per_item(identity["macro call"])))
    run.log("    lexing the made text (from_str)   %s" % per_item(plugin["from_str"]))
    run.log("    the core (ds_expand)              %s" % per_item(plugin["core"]))
    run.log("    reading the input                 %s" % per_item(plugin["reading"]))
    run.log("    rebuilding the output             %s" % per_item(rebuild))
    run.log("  lexing, all sources, plugin         %s   identity %s   handwritten %s" % (
        per_item(plugin["lexing"]), per_item(identity["lexing"]),
        per_item(costs["handwritten"]["lexing"])))
    run.log("  parsing expansions, plugin          %s   identity %s" % (
        per_item(plugin["parsing"]), per_item(identity["parsing"])))
    # The floors keep what any plug-in pays that reads this input and answers
    # with this output through the compiler's interface, and drop the rest.
    floor = totals["plugin"] - plugin["core"] - rebuild
    rows = (("floor without parsing, generating or own spans:", floor),
            ("floor with our core, without own spans:", floor + plugin["core"]),
            ("measured:", totals["plugin"]))
    for label, value in rows:
        run.log("%-48s plugin/identity %.4f  plugin/handwritten %.4f  own share %.1f %%" % (
            label, value / totals["identity"], value / totals["handwritten"],
            100.0 * (value - totals["handwritten"]) / value))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=500, help="items per crate (default 500)")
    parser.add_argument("--out", default=os.path.join(run.ROOT, "target", "bench"))
    args = parser.parse_args()
    report(os.path.abspath(args.out), args.size)


if __name__ == "__main__":
    main()
