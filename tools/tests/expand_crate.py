#!/usr/bin/env python3
"""data-struct-expand on a whole crate, with the compiler as the oracle.

The fixture crate (crate/src: module files and folders, a path attribute,
items behind features, one made by a macro) is copied to a scratch
directory and checked:

- `--compiler` (the compiler's own expansion) keeps exactly the annotated
  items and their markers, in their modules, the macro-made item included;
  with the feature that breaks an item it exits 1;
- the tool's own reading, given the same features, finds the same items in
  the same modules as the compiler, and its output, compiled as a crate with
  `-D warnings`, builds;
- with the macro's feature on, the tool's reading exits 3 and notes the
  attribute it did not expand.

    python3 expand_crate.py --tool TOOL [--cargo CARGO]

Exits 77 (skipped) when cargo is not found.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STANDINS = os.path.join(ROOT, "tests", "standins")

def manifest(name, features=()):
    """A crate depending on the plug-in and the stand-in its output names."""
    lines = ["[package]", 'name = "{}"'.format(name), 'version = "0.0.0"', 'edition = "2021"', "",
             "[dependencies]", "data-struct = {{ path = {!r} }}".format(ROOT),
             "nolt_provider = {{ path = {!r} }}".format(os.path.join(STANDINS, "nolt_provider")),
             "", "[features]"] + ["{} = []".format(f) for f in features] + ["", "[workspace]", ""]
    return "\n".join(lines)


# What the compiler makes with `--features datagen,macros`, per module.
EXPECTED = {
    "": {"RootV1Marker", "RootV1", "GatedV1Marker", "GatedV1", "MadeV1Marker", "MadeV1"},
    "calendar": {"CalendarV1Marker", "CalendarV1"},
    "imports": {"RenamedImportV1Marker", "RenamedImportV1", "BracedImportV1Marker",
                "BracedImportV1", "AliasImportV1Marker", "AliasImportV1", "MixedImportV1Marker",
                "MixedImportV1", "GlobImportV1Marker", "GlobImportV1"},
    "calendar::era": {"EraV1Marker", "EraV1"},
    "numbers::digits": {"DigitsV1Marker", "DigitsV1"},
    "renamed": {"RenamedV1Marker", "RenamedV1"},
    "inline::deep": {"DeepV1Marker", "DeepV1"},
}


def types_by_module(listing):
    """{module path: names of the structs, enums and unions in it} of a
    --tokens listing."""
    tokens = [tuple(line.split("\t")[:3]) for line in listing.splitlines() if line]
    stack, found = [], {}  # stack: (module name, depth of its braces)
    for k, (depth, kind, text) in enumerate(tokens):
        depth = int(depth)
        if kind == "close" and stack and stack[-1][1] == depth:
            stack.pop()
        prev = tokens[k - 1][2] if k else ""
        if kind == "ident" and prev in ("struct", "enum", "union"):
            found.setdefault("::".join(name for name, _ in stack), set()).add(text)
        if kind == "open" and text == "{" and k >= 2 and tokens[k - 2][2] == "mod":
            stack.append((tokens[k - 1][2], depth))
    return found


def run(cmd, cwd=None, env=None):
    print("$ " + " ".join(cmd), flush=True)
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=1500)


def check(problems, ok, message):
    print("{} {}".format("PASS" if ok else "FAIL", message), flush=True)
    if not ok:
        problems.append(message)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    args = parser.parse_args()
    cargo = shutil.which(args.cargo)
    if not cargo:
        print("skipped: no cargo ({}) to ask the compiler".format(args.cargo))
        return 77
    tool = os.path.abspath(args.tool)
    problems = []
    with tempfile.TemporaryDirectory(prefix="data_struct_expand_crate.") as scratch:
        fixture = os.path.join(scratch, "fixture")
        shutil.copytree(os.path.join(HERE, "crate", "src"), os.path.join(fixture, "src"))
        with open(os.path.join(fixture, "Cargo.toml"), "w", encoding="utf-8") as f:
            f.write(manifest("expand_fixture", ["datagen", "macros", "never", "broken"]))
        env = dict(os.environ, CARGO=cargo)
        env.setdefault("CARGO_TARGET_DIR", os.path.join(scratch, "target"))
        manifest_path = ["--manifest-path", os.path.join(fixture, "Cargo.toml")]

        def compiler(features):
            return run([tool, "--compiler", "--no-rustfmt", "--tokens", "--features", features]
                       + manifest_path, env=env)

        built = compiler("datagen,macros")
        check(problems, built.returncode == 0,
              "--compiler exits 0 (got {}): {}".format(built.returncode, built.stderr[-2000:]))
        found = types_by_module(built.stdout)
        check(problems, found == EXPECTED,
              "--compiler keeps the annotated items and markers: {}".format(found))

        broken = compiler("datagen,broken")
        check(problems, broken.returncode == 1 and "expected identifier" in broken.stderr,
              "--compiler exits 1 with the compiler's error when an expansion fails (got {})".format(
                  broken.returncode))

        # The tool's reading against the compiler's, with the same features.
        own = run([tool, "--no-rustfmt", "--tokens", "--features", "datagen", "src/lib.rs"],
                  cwd=fixture)
        check(problems, own.returncode == 0 and not own.stderr,
              "the tool's reading exits 0 without messages (got {}): {}".format(
                  own.returncode, own.stderr))
        compiled = compiler("datagen")
        expected = {m: {n for n in names if not n.startswith("Made")} for m, names in EXPECTED.items()}
        check(problems, types_by_module(compiled.stdout) == expected,
              "--compiler without the macro's feature: {}".format(types_by_module(compiled.stdout)))
        check(problems, types_by_module(own.stdout) == types_by_module(compiled.stdout),
              "the tool's reading finds what the compiler builds: {}".format(
                  types_by_module(own.stdout)))

        # Its output compiles, without warnings: the attribute's `use` is gone
        # (the crate still depends on the plug-in, so a `use` left would warn).
        source = run([tool, "--no-rustfmt", "--features", "datagen", "src/lib.rs"], cwd=fixture)
        output = os.path.join(scratch, "output")
        os.makedirs(os.path.join(output, "src"))
        with open(os.path.join(output, "Cargo.toml"), "w", encoding="utf-8") as f:
            f.write(manifest("expand_output"))
        with open(os.path.join(output, "src", "lib.rs"), "w", encoding="utf-8") as f:
            f.write(source.stdout)
        build_env = dict(env, RUSTFLAGS="-D warnings")
        build = run([cargo, "build", "--quiet", "--manifest-path",
                     os.path.join(output, "Cargo.toml")], env=build_env)
        check(problems, build.returncode == 0,
              "the tool's output builds with -D warnings: {}".format(build.stderr[-3000:]))

        macro = run([tool, "--no-rustfmt", "--features", "datagen,macros", "src/lib.rs"],
                    cwd=fixture)
        check(problems, macro.returncode == 3 and "src/lib.rs:26:9: note: not expanded" in macro.stderr,
              "an attribute inside macro_rules! is noted and the exit status is 3 (got {}): {}".format(
                  macro.returncode, macro.stderr))
    print("{} problems".format(len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
