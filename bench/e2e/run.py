#!/usr/bin/env python3
"""End-to-end benchmark of #[data_struct] through the real compiler.

For each N (500, 2000, 8000; --quick: 500 only) it writes three consumer
crates with the same N items of varied shapes:

  plugin       each item under #[data_struct(...)]
  handwritten  the expansion written out (markers, impls, derive), no attribute
  identity     the markers written out, each item under #[bench_identity::keep]
               (an attribute that returns its item unchanged)

and times the compiler on each consumer alone: the stand-in libraries and
the plug-in are built once first, then every run touches the consumer's
source so only it rebuilds. `cargo check` and `cargo build` run several times,
the three variants alternating; medians and ratios are printed. Then one
`cargo rustc -- -Z time-passes` per variant (RUSTC_BOOTSTRAP=1) gives the
compiler's own parse, expansion and total time.

Last, it times clean builds of the plug-in itself as a dependency (debug and
release, fresh target directory), wall and CPU.

    python3 bench/e2e/run.py [--quick] [--runs R] [--cargo CARGO] [--out DIR]

Everything is written under target/bench/ (or --out); the results are
printed and saved to results.json there. Python 3.6+, standard library only.
"""

import argparse
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STANDINS = os.path.join(ROOT, "tests", "standins")
IDENTITY = os.path.join(ROOT, "bench", "identity")
VARIANTS = ("plugin", "handwritten", "identity")

# Budget: what the figures are held to (see bench/README.md).
BUDGET_VS_HANDWRITTEN = 1.06
BUDGET_VS_IDENTITY = 1.015
BUDGET_OWN_SHARE = 0.03
BUDGET_PLUGIN_BUILD_WALL = 4.3 / 2
BUDGET_PLUGIN_BUILD_CPU = 5.7 / 2


def log(text=""):
    print(text, flush=True)


# ----------------------------------------------------------------------------
# The items


class Marker:
    def __init__(self, name, key=None, fallback_by=None, extension_key=None):
        self.name = name
        self.key = key
        self.fallback_by = fallback_by
        self.extension_key = extension_key

    def argument(self):
        """The marker as written in #[data_struct(...)]."""
        if self.key is None:
            return self.name
        if self.fallback_by is None and self.extension_key is None:
            return '%s = "%s"' % (self.name, self.key)
        parts = [self.name, '"%s"' % self.key]
        if self.fallback_by is not None:
            parts.append('fallback_by = "%s"' % self.fallback_by)
        if self.extension_key is not None:
            parts.append('extension_key = "%s"' % self.extension_key)
        return "marker(%s)" % ", ".join(parts)


class Item:
    def __init__(self, index):
        self.index = index
        shape = index % 4
        self.lifetime = index % 2 == 1 and shape != 2  # A unit struct cannot use one.
        self.derives = index % 4 == 3  # A quarter have ordinary derives.
        self.name = "Item%d" % index
        lt = "'data" if self.lifetime else None
        text = "&'data str" if lt else "&'static str"
        generics = "<'data>" if lt else ""
        if shape == 0:
            self.body = "pub struct %s%s {\n    pub message: %s,\n    pub count: u32,\n    pub flags: Option<u8>,\n}" % (
                self.name, generics, text)
        elif shape == 1:
            self.body = "pub struct %s%s(pub %s, pub u16);" % (self.name, generics, text)
        elif shape == 2:
            self.body = "pub struct %s;" % self.name
        else:
            self.body = "pub enum %s%s {\n    Empty,\n    Text(%s),\n    Pair { a: u8, b: u32 },\n}" % (
                self.name, generics, text)
        self.markers = []
        for m in range(1 + index % 3):
            name = "Item%dM%dMarker" % (index, m)
            kind = (index + m) % 4
            key = "bench/item%d_%d@1" % (index, m)
            if kind == 0:
                self.markers.append(Marker(name))
            elif kind == 1:
                self.markers.append(Marker(name, key))
            elif kind == 2:
                self.markers.append(Marker(name, key, fallback_by="region", extension_key="ca"))
            else:
                self.markers.append(Marker(name, key, fallback_by="collation"))

    def ordinary_attrs(self):
        return "#[derive(Debug, Clone)]\n" if self.derives else ""


def rust_string(value):
    """A string literal denoting `value` (the doc texts are ASCII)."""
    return '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def expanded_markers(item):
    """The marker declarations #[data_struct] makes for `item`, as source."""
    static_type = item.name + ("<'static>" if item.lifetime else "")
    out = []
    for m in item.markers:
        doc = "Marker type for [`%s`]" % item.name
        if m.key is not None:
            doc += ': "%s"\n\n- Fallback priority: %s\n- Extension keyword: %s' % (
                m.key, m.fallback_by or "language (default)", m.extension_key or "none (default)")
        out.append("#[doc = %s]\npub struct %s;\n" % (rust_string(doc), m.name))
        out.append("impl nolt_provider::DataMarker for %s {\n    type Harlable = %s;\n}\n" % (
            m.name, static_type))
        if m.key is None:
            continue
        if m.fallback_by is None:
            priority = "nolt_provider::_internal::LocaleFallbackPriority::const_default()"
        else:
            priority = "nolt_provider::_internal::LocaleFallbackPriority::%s" % m.fallback_by.capitalize()
        if m.extension_key is None:
            extension = "None"
        else:
            extension = 'Some(nolt_provider::_internal::vorn::extensions::unicode::key!("%s"))' % m.extension_key
        out.append(
            "impl nolt_provider::KeyedDataMarker for %s {\n"
            "    const KEY: nolt_provider::DataKey = nolt_provider::data_key!(\n"
            '        "%s",\n'
            "        nolt_provider::DataKeyMetadata::construct_internal(%s, %s, None, false,)\n"
            "    );\n}\n" % (m.name, m.key, priority, extension))
    return "".join(out)


DERIVE = "#[derive(nolt_provider::prelude::harl::Harlable, nolt_provider::prelude::mivvel::Mivvel)]\n"


def source_of(variant, items):
    out = ["//! Generated by bench/e2e/run.py (%s, %d items).\n" % (variant, len(items)),
           "#![allow(dead_code)]\n\n"]
    if variant == "plugin":
        out.append("use data_struct::data_struct;\n\n")
    for item in items:
        if variant == "plugin":
            args = ", ".join(m.argument() for m in item.markers)
            out.append("#[data_struct(%s)]\n%s%s\n\n" % (args, item.ordinary_attrs(), item.body))
        elif variant == "handwritten":
            out.append("%s%s%s%s\n\n" % (expanded_markers(item), DERIVE, item.ordinary_attrs(), item.body))
        else:
            out.append("%s#[bench_identity::keep]\n%s%s%s\n\n" % (
                expanded_markers(item), DERIVE, item.ordinary_attrs(), item.body))
    return "".join(out)


def manifest_of(name, variant):
    deps = [
        'nolt_provider = { path = "%s" }' % os.path.join(STANDINS, "nolt_provider"),
        'pemmery = { path = "%s" }' % os.path.join(STANDINS, "pemmery"),
    ]
    if variant == "plugin":
        deps.append('data-struct = { path = "%s" }' % ROOT)
    elif variant == "identity":
        deps.append('bench_identity = { path = "%s" }' % IDENTITY)
    return ('[package]\nname = "%s"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
            "[lib]\npath = \"src/lib.rs\"\n\n[dependencies]\n%s\n\n"
            "# A workspace of its own, not a member of the plug-in's.\n[workspace]\n"
            % (name, "\n".join(deps)))


def write_crate(directory, name, variant, source):
    os.makedirs(os.path.join(directory, "src"), exist_ok=True)
    with open(os.path.join(directory, "Cargo.toml"), "w") as f:
        f.write(manifest_of(name, variant))
    with open(os.path.join(directory, "src", "lib.rs"), "w") as f:
        f.write(source)


# ----------------------------------------------------------------------------
# Running the compiler


class Timed:
    def __init__(self, wall, cpu, stderr):
        self.wall = wall
        self.cpu = cpu
        self.stderr = stderr


def run_timed(command, cwd, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout + proc.stderr)
        raise SystemExit("`%s` failed in %s" % (" ".join(command), cwd))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return Timed(wall, cpu, proc.stderr)


def touch(directory):
    os.utime(os.path.join(directory, "src", "lib.rs"))


def cargo_env(target_dir):
    env = dict(os.environ)
    env["CARGO_TARGET_DIR"] = target_dir
    env["CARGO_INCREMENTAL"] = "0"
    env.pop("RUSTFLAGS", None)
    return env


TIME_PASS_RE = re.compile(r"^time:\s+([0-9.]+);.*?\s(\S+)\s*$")


def time_passes(stderr):
    """{pass name: seconds} from -Z time-passes output (first occurrence)."""
    passes = {}
    for line in stderr.splitlines():
        m = TIME_PASS_RE.match(line.strip())
        if m and m.group(2) not in passes:
            passes[m.group(2)] = float(m.group(1))
    return passes


def pick(passes, *names):
    for name in names:
        if name in passes:
            return passes[name]
    return None


def bench_size(args, n, work, target_dir):
    items = [Item(i) for i in range(n)]
    dirs = {}
    for variant in VARIANTS:
        directory = os.path.join(work, "n%d" % n, variant)
        write_crate(directory, "bench_%s_n%d" % (variant, n), variant, source_of(variant, items))
        dirs[variant] = directory
    env = cargo_env(target_dir)
    log("N = %d: crates in %s" % (n, os.path.join(work, "n%d" % n)))
    for variant in VARIANTS:  # Dependencies, and a first build of each.
        for command in ("check", "build"):
            run_timed([args.cargo, command, "--offline", "--lib"], dirs[variant], env)
    result = {"items": n}
    for command in ("check", "build"):
        times = {v: [] for v in VARIANTS}
        for r in range(args.runs):
            order = VARIANTS[r % 3:] + VARIANTS[:r % 3]  # Alternate who goes first.
            for variant in order:
                touch(dirs[variant])
                times[variant].append(run_timed([args.cargo, command, "--offline", "--lib"],
                                                dirs[variant], env).wall)
            log("  cargo %s run %d/%d: %s" % (command, r + 1, args.runs, "  ".join(
                "%s %.3fs" % (v, times[v][-1]) for v in VARIANTS)))
        medians = {v: statistics.median(times[v]) for v in VARIANTS}
        result[command] = {"median_s": medians, "runs_s": times,
                           "plugin_vs_handwritten": medians["plugin"] / medians["handwritten"],
                           "plugin_vs_identity": medians["plugin"] / medians["identity"]}
    passes_env = dict(env)
    passes_env["RUSTC_BOOTSTRAP"] = "1"
    result["time_passes"] = {}
    for variant in VARIANTS:
        touch(dirs[variant])
        timed = run_timed([args.cargo, "rustc", "--offline", "--lib", "--", "-Z", "time-passes"],
                          dirs[variant], passes_env)
        passes = time_passes(timed.stderr)
        result["time_passes"][variant] = {
            "parse": pick(passes, "parse_crate"),
            "expansion": pick(passes, "expand_crate", "macro_expand_crate"),
            "total": pick(passes, "total"),
        }
        log("  time-passes %s: %s" % (variant, result["time_passes"][variant]))
    check = result["check"]["median_s"]
    result["own_share_check"] = (check["plugin"] - check["handwritten"]) / check["plugin"]
    return result


def bench_plugin_build(args, work):
    """Clean builds of the plug-in as a dependency of a throwaway crate."""
    directory = os.path.join(work, "plugin_build")
    os.makedirs(os.path.join(directory, "src"), exist_ok=True)
    with open(os.path.join(directory, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "bench_plugin_build"\nversion = "0.0.0"\nedition = "2021"\n'
                'publish = false\n\n[dependencies]\ndata-struct = { path = "%s" }\n\n[workspace]\n'
                % ROOT)
    with open(os.path.join(directory, "src", "lib.rs"), "w") as f:
        f.write("pub use data_struct::data_struct;\n")
    results = {}
    for profile, flags in (("debug", []), ("release", ["--release"])):
        walls, cpus = [], []
        for r in range(args.build_runs):
            target_dir = os.path.join(directory, "target")
            shutil.rmtree(target_dir, ignore_errors=True)
            timed = run_timed([args.cargo, "build", "--offline"] + flags, directory,
                              cargo_env(target_dir))
            walls.append(timed.wall)
            cpus.append(timed.cpu)
        results[profile] = {"wall_s": statistics.median(walls), "cpu_s": statistics.median(cpus)}
        log("  plug-in build (%s): wall %.2fs, CPU %.2fs (median of %d)" % (
            profile, results[profile]["wall_s"], results[profile]["cpu_s"], args.build_runs))
    return results


# ----------------------------------------------------------------------------
# Report


def verdict(value, limit):
    return "ok" if value <= limit else "OVER"


def report(results):
    log()
    log("%-6s %-6s %10s %12s %10s %8s %8s" % ("N", "cargo", "plugin", "handwritten", "identity",
                                              "p/hand", "p/ident"))
    for r in results["sizes"]:
        for command in ("check", "build"):
            m = r[command]["median_s"]
            log("%-6d %-6s %9.3fs %11.3fs %9.3fs %8.3f %8.3f" % (
                r["items"], command, m["plugin"], m["handwritten"], m["identity"],
                r[command]["plugin_vs_handwritten"], r[command]["plugin_vs_identity"]))
    log()
    log("compiler passes (-Z time-passes, cargo rustc): parse / expansion / total, seconds")
    for r in results["sizes"]:
        for variant in VARIANTS:
            p = r["time_passes"][variant]
            log("  N=%-5d %-12s %s / %s / %s" % (r["items"], variant, fmt(p["parse"]),
                                                fmt(p["expansion"]), fmt(p["total"])))
    log()
    by_n = {r["items"]: r for r in results["sizes"]}
    if 2000 in by_n:
        r = by_n[2000]["check"]
        log("budget at N=2000 (cargo check): plugin/handwritten %.3f <= %.3f %s; plugin/identity %.3f <= %.3f %s"
            % (r["plugin_vs_handwritten"], BUDGET_VS_HANDWRITTEN,
               verdict(r["plugin_vs_handwritten"], BUDGET_VS_HANDWRITTEN),
               r["plugin_vs_identity"], BUDGET_VS_IDENTITY,
               verdict(r["plugin_vs_identity"], BUDGET_VS_IDENTITY)))
        share = by_n[2000]["own_share_check"]
        log("  plug-in's own share of the check (plugin - handwritten) / plugin: %.1f%% <= %.0f%% %s"
            % (100 * share, 100 * BUDGET_OWN_SHARE, verdict(share, BUDGET_OWN_SHARE)))
    if 500 in by_n and 8000 in by_n:
        for command in ("check", "build"):
            small = by_n[500][command]["median_s"]["plugin"]
            large = by_n[8000][command]["median_s"]["plugin"]
            log("  scaling (cargo %s, plugin): N 500 -> 8000 (16x items) takes %.1fx the time"
                % (command, large / small))
    build = results.get("plugin_build")
    if build:
        for profile in ("debug", "release"):
            b = build[profile]
            log("plug-in clean build (%s): wall %.2fs <= %.2fs %s, CPU %.2fs <= %.2fs %s" % (
                profile, b["wall_s"], BUDGET_PLUGIN_BUILD_WALL,
                verdict(b["wall_s"], BUDGET_PLUGIN_BUILD_WALL), b["cpu_s"], BUDGET_PLUGIN_BUILD_CPU,
                verdict(b["cpu_s"], BUDGET_PLUGIN_BUILD_CPU)))


def fmt(value):
    return "-" if value is None else "%.3f" % value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="N = 500 only")
    parser.add_argument("--sizes", type=lambda s: [int(x) for x in s.split(",")],
                        help="comma-separated item counts (default 500,2000,8000)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per variant and command")
    parser.add_argument("--build-runs", type=int, default=3, help="clean builds of the plug-in")
    parser.add_argument("--skip-plugin-build", action="store_true")
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    parser.add_argument("--out", default=os.path.join(ROOT, "target", "bench"))
    args = parser.parse_args()
    sizes = args.sizes or ([500] if args.quick else [500, 2000, 8000])

    work = os.path.abspath(args.out)
    os.makedirs(work, exist_ok=True)
    target_dir = os.path.join(work, "target")
    version = subprocess.run([args.cargo, "--version"], stdout=subprocess.PIPE,
                             universal_newlines=True).stdout.strip()
    log("data_struct end-to-end benchmark: %s, %d cores, work dir %s" % (
        version, os.cpu_count() or 0, work))
    results = {"cargo": version, "cores": os.cpu_count(), "sizes": []}
    for n in sizes:
        results["sizes"].append(bench_size(args, n, work, target_dir))
    if not args.skip_plugin_build:
        log("plug-in clean builds in %s" % os.path.join(work, "plugin_build"))
        results["plugin_build"] = bench_plugin_build(args, work)
    report(results)
    out = os.path.join(work, "results.json")
    with open(out, "w") as f:
        json.dump(results, f, indent=2)
    log()
    log("results written to %s" % out)


if __name__ == "__main__":
    main()
