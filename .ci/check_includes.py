#!/usr/bin/env python3
"""Fails on an include that points up the layers of the tree.

Every quoted include must name a file of the repository, and that file must
lie in the same layer as the includer or below it:

    src/base < src/host < src/syntax < src/args.*, src/marker_options.* < the generator
    < src/lib.*
    < testhost/ < tests/, tools/, fuzz/, bench/

The generator is src/generate.*, src/markers.cpp and src/compile_error.*;
the translation units of src/units/ stand with the entry.
So the shipped core (src/) never reaches the test host, the parser never
sees the writer's users, and the token model never sees the parser.
Includes are resolved as the compilers here resolve them: next to the
includer, then under src/, then from the repository root.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
GENERATOR = {"generate", "markers", "compile_error"}

LAYER_NAMES = ["base", "host", "syntax", "arguments", "generator", "entry", "testhost", "tests"]


def layer(path):
    """The layer of a repository-relative path, or None for files outside."""
    parts = path.parts
    if parts[0] == "src":
        if len(parts) > 2:
            # The translation units include sources of every layer: they
            # stand with the entry.
            return {"base": 0, "host": 1, "syntax": 2, "units": 5}.get(parts[1])
        stem = path.name.split(".")[0]
        if stem in ("args", "marker_options"):
            return 3
        if stem in GENERATOR:
            return 4
        if stem == "lib":
            return 5
        return None
    if parts[0] == "testhost":
        return 6
    if parts[0] in ("tests", "tools", "fuzz", "bench"):
        return 7
    return None


def resolve(includer, name):
    for base in (includer.parent, ROOT / "src", ROOT):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate.relative_to(ROOT)
    return None


def main():
    failures = []
    sources = sorted(
        p
        for pattern in ("*.h", "*.cpp", "*.def")
        for p in ROOT.glob("**/" + pattern)
        if not any(part.startswith(("build", "target", ".")) for part in p.relative_to(ROOT).parts)
    )
    for source in sources:
        rel = source.relative_to(ROOT)
        own = layer(rel)
        if own is None:
            continue
        text = source.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            target = resolve(source, match.group(1))
            if target is None:
                failures.append(f"{rel}:{line}: \"{match.group(1)}\" names no file of the tree")
                continue
            theirs = layer(target)
            if theirs is None or theirs > own:
                what = LAYER_NAMES[theirs] if theirs is not None else "outside the layers"
                failures.append(
                    f"{rel}:{line}: includes {target} ({what}) from the lower layer "
                    f"{LAYER_NAMES[own]}"
                )
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"{len(failures)} upward include(s); see {pathlib.Path(__file__).name}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
