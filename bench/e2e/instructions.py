#!/usr/bin/env python3
"""Instruction counts of the end-to-end benchmark's consumer crates.

Writes the three crates of run.py for one N (plugin, handwritten, identity),
builds their dependencies, then runs the compiler's check of each consumer
once under Valgrind's callgrind and prints the instructions it executed and
the ratios plugin/handwritten and plugin/identity. Unlike wall time on a
shared machine, these counts repeat to within a fraction of a percent, so
they show changes of a few percent. Last it prints breakdown.py's account of
where the plug-in's instructions go. The callgrind files stay in the work
directory for `callgrind_annotate --inclusive=yes FILE`.

    python3 bench/e2e/instructions.py [--size N] [--cargo CARGO] [--out DIR]
"""

import argparse
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import breakdown  # noqa: E402  (where the plug-in's instructions go)
import run  # noqa: E402  (the crates and their manifests)


def rustc_command(cargo, directory, env):
    """The compiler's command line for the consumer crate, as cargo runs it."""
    run.touch(directory)
    done = subprocess.run([cargo, "check", "--offline", "--lib", "-v"], cwd=directory, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if done.returncode != 0:
        sys.exit("cargo check failed in %s:\n%s" % (directory, done.stderr))
    lines = [line for line in done.stderr.splitlines()
             if "Running `" in line and "--crate-name bench_" in line]
    if not lines:
        sys.exit("no compiler command for the consumer in the output of cargo -v")
    return shlex.split(lines[-1].split("Running `", 1)[1].rstrip("`"))


def count(command, directory, env, out_file):
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file]
                          + command, cwd=directory, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not found:
        sys.exit("callgrind run failed in %s:\n%s" % (directory, done.stderr[-2000:]))
    return int(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=500, help="items per crate (default 500)")
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    parser.add_argument("--out", default=os.path.join(run.ROOT, "target", "bench"))
    args = parser.parse_args()
    if subprocess.run(["valgrind", "--version"], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit("valgrind is needed")

    work = os.path.abspath(args.out)
    env = run.cargo_env(os.path.join(work, "target"))
    items = [run.Item(i) for i in range(args.size)]
    counts = {}
    for variant in run.VARIANTS:
        directory = os.path.join(work, "n%d" % args.size, variant)
        run.write_crate(directory, "bench_%s_n%d" % (variant, args.size), variant,
                        run.source_of(variant, items))
        command = rustc_command(args.cargo, directory, env)
        out_file = os.path.join(work, "callgrind.n%d.%s" % (args.size, variant))
        counts[variant] = count(command, directory, env, out_file)
        run.log("%-12s %15s instructions  (%s)" % (variant, "{:,}".format(counts[variant]),
                                                  out_file))
    run.log("plugin/handwritten %.3f  plugin/identity %.3f  identity/handwritten %.3f" % (
        counts["plugin"] / counts["handwritten"], counts["plugin"] / counts["identity"],
        counts["identity"] / counts["handwritten"]))
    breakdown.report(work, args.size)


if __name__ == "__main__":
    main()
