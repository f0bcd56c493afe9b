#!/usr/bin/env python3
"""Runs data-struct-expand on the cases in cases/ and compares what it prints.

Each case is NAME.rs (the input, also given on standard input), an optional
NAME.cmd (the arguments on one line, shell-quoted, `%` standing for NAME.rs;
`--no-rustfmt %` when absent; a case may be NAME.cmd alone, with nothing on
standard input) and NAME.expected:

    status: N
    --- stdout
    ...
    --- stderr
    ...

The tool runs in cases/, so file names in its messages are the cases' own.

    python3 expand_cases.py [--no-programs] [--emulator=WORD ...] TOOL [--filter SUBSTR]

--no-programs: TOOL is the C++ driver of the sanitizer and cross builds,
which runs no programs, so the rustfmt path is not checked. --emulator: the
words of the command TOOL runs under, one option each (a cross build's
emulator: `--emulator=wine`).

With DS_BLESS=1 in the environment, as for every expected output of the
project, the expected files are rewritten from what the tool prints now. When
rustfmt is on the PATH, a few cases also go through it, which must change the
layout and keep every token but commas. Prints
one line per case and `N passed, N failed`; exits 1 if anything failed.
"""

import argparse
import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")


def command(tool, name):
    """`tool` is the command line that runs the tool, emulator first."""
    cmd_file = os.path.join(CASES, name + ".cmd")
    line = "--no-rustfmt %"
    if os.path.exists(cmd_file):
        with open(cmd_file, encoding="utf-8") as f:
            line = f.read().strip()
    return tool + [name + ".rs" if a == "%" else a for a in shlex.split(line)]


def observe(tool, name):
    source = b""
    if os.path.exists(os.path.join(CASES, name + ".rs")):
        with open(os.path.join(CASES, name + ".rs"), "rb") as f:
            source = f.read()
    proc = subprocess.run(
        command(tool, name), cwd=CASES, input=source, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=60,
    )
    return "status: {}\n--- stdout\n{}--- stderr\n{}".format(
        proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"))


# Cases whose source the rustfmt path must give with the same tokens as the
# plain layout, commas aside: rustfmt may move lines, not tokens.
RUSTFMT_CASES = ["items", "boundaries", "failed_expansion"]


def lex_columns(tool, text, scratch):
    path = os.path.join(scratch, "formatted.rs")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    proc = subprocess.run(tool + ["--lex", path], stdout=subprocess.PIPE, universal_newlines=True)
    # rustfmt adds trailing commas (after a where clause, for one).
    return [c for c in (line.split("\t")[1:3] for line in proc.stdout.splitlines()) if c != ["punct", ","]]


def check_rustfmt(tool, name, scratch):
    """Problems of the rustfmt path on case `name`."""
    runs = {}
    for flag in ([], ["--no-rustfmt"]):
        proc = subprocess.run(tool + flag + [name + ".rs"], cwd=CASES, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
        runs[bool(flag)] = proc.stdout
    if runs[True] == runs[False]:
        return ["rustfmt gave the plain layout: did it run?"]
    if lex_columns(tool, runs[True], scratch) != lex_columns(tool, runs[False], scratch):
        return ["rustfmt's output has other tokens than the plain layout"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("--filter", default="")
    parser.add_argument("--no-programs", action="store_true")
    parser.add_argument("--emulator", action="append", default=[])
    args = parser.parse_args()
    tool = args.emulator + [os.path.abspath(args.tool)]
    bless = os.environ.get("DS_BLESS") == "1"

    names = sorted({os.path.splitext(f)[0] for f in os.listdir(CASES)
                    if os.path.splitext(f)[1] in (".rs", ".cmd") and args.filter in f})
    passed = failed = 0
    for name in names:
        actual = observe(tool, name)
        expected_path = os.path.join(CASES, name + ".expected")
        if bless:
            with open(expected_path, "w", encoding="utf-8") as f:
                f.write(actual)
        try:
            with open(expected_path, encoding="utf-8") as f:
                expected = f.read()
        except OSError:
            expected = "(no {}.expected)\n".format(name)
        if actual == expected:
            passed += 1
            print("PASS " + name, flush=True)
            continue
        failed += 1
        print("FAIL " + name, flush=True)
        diff = difflib.unified_diff(
            expected.splitlines(True), actual.splitlines(True), "expected", "actual")
        sys.stdout.writelines("    " + line for line in diff)
    if args.no_programs:
        print("the tool runs no programs: the rustfmt path is not checked")
    elif shutil.which("rustfmt") and not bless:
        scratch = tempfile.mkdtemp(prefix="data_struct_expand_cases.")
        try:
            for name in RUSTFMT_CASES:
                if args.filter not in name:
                    continue
                problems = check_rustfmt(tool, name, scratch)
                print("{} {} through rustfmt".format("FAIL" if problems else "PASS", name), flush=True)
                for p in problems:
                    print("    " + p)
                passed, failed = (passed, failed + 1) if problems else (passed + 1, failed)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    else:
        print("rustfmt is not on the PATH: its path is not checked")
    print("{} passed, {} failed".format(passed, failed))
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
