#!/usr/bin/env python3
"""What the plug-in costs a user's clean build.

Writes two consumer crates with the same N varied items (the end-to-end
benchmark's, bench/e2e/run.py): `plugin`, every item under
#[data_struct(...)], and `handwritten`, its expansion written out. Then it
builds each from an empty target directory with `cargo build`, pinned to 2
cores, 4 cores and all cores (`taskset -c` and `CARGO_BUILD_JOBS`), the two
alternating, several runs each, and prints the medians of wall and CPU time
and the difference plugin - handwritten: the plug-in's own build plus its
expansions, which is what depending on it adds to a clean build.

    python3 bench/clean_build.py [--items N] [--runs R] [--cores 2,4,all]
                                 [--compare DIR] [--floor] [--cargo CARGO] [--out DIR]

--compare DIR adds a third crate, `compared`, the plugin crate built with
the plug-in of another checkout, in the same alternation (timings taken
minutes apart on a shared machine do not compare). --floor adds `floor`:
the handwritten crate depending on a copy of this plug-in whose units
hold nothing but the standard headers the core includes (and the two
entry points, never called), so that floor - handwritten is what the
plug-in's build costs before any of the core is compiled. Linux only
(`taskset`); Python 3.6+, standard library only.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import run  # noqa: E402  (the items, the crates and the timing)

# Budget for the difference plugin - handwritten.
BUDGET_WALL_2_CORES = 1.5
BUDGET_CPU = 3.0


def core_sets(text):
    """[(label, cpu list for taskset or None, jobs or None)] from "2,4,all"."""
    sets = []
    for word in text.split(","):
        if word == "all":
            sets.append(("all", None, None))
        else:
            n = int(word)
            sets.append(("%d cores" % n, "0-%d" % (n - 1), n))
    return sets


def floor_checkout(root, directory):
    """A copy of the checkout at `root` whose core units hold only the
    standard headers its sources include, the first also the entry points."""
    shutil.rmtree(directory, ignore_errors=True)
    files = subprocess.run(["git", "ls-files", "-z"], cwd=root, stdout=subprocess.PIPE,
                           check=True).stdout.decode().split("\0")
    headers = set()
    for name in files:
        if not name:
            continue
        os.makedirs(os.path.join(directory, os.path.dirname(name)), exist_ok=True)
        shutil.copy(os.path.join(root, name), os.path.join(directory, name))
        if name.startswith("src/") and name.endswith((".h", ".cpp")):
            with open(os.path.join(root, name)) as f:
                headers.update(re.findall(r"^#include (<[^>]+>)", f.read(), re.M))
    includes = "".join("#include %s\n" % h for h in sorted(headers))
    entry_points = ('extern "C" {\nstruct ds_result { void* handle; const unsigned char* data; '
                    "std::size_t size; unsigned status; };\n"
                    "ds_result ds_expand(const unsigned char*, std::size_t) { return {}; }\n"
                    "void ds_release(void*) {}\n}\n")
    with open(os.path.join(root, "src", "core.units")) as f:
        units = [line.split()[0] for line in f if line.strip() and not line.startswith("#")]
    for i, unit in enumerate(units):
        with open(os.path.join(directory, unit), "w") as f:
            f.write(includes + (entry_points if i == 0 else "int ds_floor_unit_%d;\n" % i))
    return directory


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--items", type=int, default=500)
    parser.add_argument("--runs", type=int, default=5, help="clean builds per variant and core set")
    parser.add_argument("--cores", default="2,4,all", help="comma-separated core counts, or all")
    parser.add_argument("--compare", metavar="DIR", help="another checkout's plug-in, alongside")
    parser.add_argument("--floor", action="store_true",
                        help="also a dependency on this plug-in with a core of only headers")
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    parser.add_argument("--out", default=os.path.join(run.ROOT, "target", "bench", "clean"))
    args = parser.parse_args()

    work = os.path.abspath(args.out)
    items = [run.Item(i) for i in range(args.items)]
    # variant: (the source's variant, the plug-in's checkout)
    variants = {"plugin": ("plugin", run.ROOT), "handwritten": ("handwritten", run.ROOT)}
    if args.compare:
        variants["compared"] = ("plugin", os.path.abspath(args.compare))
    if args.floor:
        variants["floor"] = ("handwritten", floor_checkout(run.ROOT, os.path.join(work, "floor_plugin")))
    names = list(variants)
    dirs = {}
    for name, (variant, root) in variants.items():
        dirs[name] = os.path.join(work, name)
        run.ROOT = root  # manifest_of names the plug-in at run.ROOT.
        run.write_crate(dirs[name], "clean_%s" % name, variant, run.source_of(variant, items))
        if name == "floor":  # Depends on the plug-in, without calling it.
            with open(os.path.join(dirs[name], "Cargo.toml"), "w") as f:
                f.write(run.manifest_of("clean_floor", "plugin"))
    version = subprocess.run([args.cargo, "--version"], stdout=subprocess.PIPE,
                             universal_newlines=True).stdout.strip()
    run.log("clean builds of %d items: %s, %d cores, crates in %s" % (
        args.items, version, os.cpu_count() or 0, work))
    if args.compare:
        run.log("compared: the plug-in of " + variants["compared"][1])

    rows = []
    for label, cpus, jobs in core_sets(args.cores):
        times = {v: [] for v in names}
        for r in range(args.runs):
            k = r % len(names)
            for variant in names[k:] + names[:k]:  # Alternate who goes first.
                target_dir = os.path.join(dirs[variant], "target")
                shutil.rmtree(target_dir, ignore_errors=True)
                env = run.cargo_env(target_dir)
                env.pop("CARGO_BUILD_JOBS", None)
                command = [args.cargo, "build", "--offline", "--lib"]
                if cpus is not None:
                    command = ["taskset", "-c", cpus] + command
                    env["CARGO_BUILD_JOBS"] = str(jobs)
                times[variant].append(run.run_timed(command, dirs[variant], env))
            run.log("  %s run %d/%d: %s" % (label, r + 1, args.runs, "  ".join(
                "%s %.2fs wall %.2fs CPU" % (v, times[v][-1].wall, times[v][-1].cpu)
                for v in names)))
        medians = {v: (statistics.median(t.wall for t in times[v]),
                       statistics.median(t.cpu for t in times[v])) for v in names}
        rows.append((label, medians))

    run.log()
    plugins = [v for v in names if v != "handwritten"]
    run.log("medians of %d runs, wall / CPU seconds; difference = plug-in crate - handwritten"
            % args.runs)
    run.log("%-10s" % "" + "".join("%17s" % v for v in names)
            + "".join("%17s" % ("difference" if v == "plugin" else "diff. " + v) for v in plugins))
    for label, m in rows:
        cells = ["%7.2f / %6.2f" % m[v] for v in names]
        cells += ["%7.2f / %6.2f" % (m[v][0] - m["handwritten"][0], m[v][1] - m["handwritten"][1])
                  for v in plugins]
        run.log("%-10s" % label + "".join("%17s" % c for c in cells))
    run.log()
    for label, m in rows:
        wall = m["plugin"][0] - m["handwritten"][0]
        cpu = m["plugin"][1] - m["handwritten"][1]
        notes = ["CPU %+.2fs <= %.1fs %s" % (cpu, BUDGET_CPU, run.verdict(cpu, BUDGET_CPU))]
        if label == "2 cores":
            notes.insert(0, "wall %+.2fs <= %.1fs %s" % (
                wall, BUDGET_WALL_2_CORES, run.verdict(wall, BUDGET_WALL_2_CORES)))
        run.log("budget, %s: %s" % (label, "; ".join(notes)))


if __name__ == "__main__":
    main()
