#!/usr/bin/env python3
"""The tool as Cargo builds it, without CMake: `cargo run -p data-struct-expand`
on a case must print what the case expects, `--version` must give the
plug-in's version, and the Cargo-built binary must pass every case. A build
with `CXX` and `AR` set to wrapper commands must run every compiler through
them and show each command with -vv.

    python3 cargo_run.py [--cargo CARGO]

Runs in the workspace's target directory (CARGO_TARGET_DIR, else target/).
"""

import argparse
import json
import os
import re
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PACKAGE = "data-struct-expand"
CASE = "items"


def root_version():
    with open(os.path.join(ROOT, "Cargo.toml"), encoding="utf-8") as f:
        return re.search(r'^version = "([^"]*)"', f.read(), re.M).group(1)


def expected_stdout(name):
    with open(os.path.join(HERE, "cases", name + ".expected"), encoding="utf-8") as f:
        text = f.read()
    return text.split("--- stdout\n", 1)[1].split("--- stderr\n", 1)[0]


def cargo_run(cargo, args):
    cmd = [cargo, "run", "-q", "-p", PACKAGE, "--"] + args
    print("$ " + " ".join(cmd), flush=True)
    return subprocess.run(cmd, cwd=ROOT, stdout=subprocess.PIPE, universal_newlines=True)


def built_executable(cargo):
    proc = subprocess.run([cargo, "build", "-q", "-p", PACKAGE, "--message-format=json"],
                          cwd=ROOT, stdout=subprocess.PIPE, universal_newlines=True, check=True)
    for line in proc.stdout.splitlines():
        message = json.loads(line)
        if message.get("reason") == "compiler-artifact" and message.get("executable"):
            return message["executable"]
    raise SystemExit("cargo build named no executable")


def wrapped_build(cargo):
    """Failures of a clean -vv build with CXX="WRAPPER c++", AR="WRAPPER ar"."""
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "wrapper.log")
        wrapper = os.path.join(scratch, "wrapper")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\necho "$*" >> "{}"\nexec "$@"\n'.format(log))
        os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IEXEC)
        env = dict(os.environ, CXX=wrapper + " c++", AR=wrapper + " ar",
                   CARGO_TARGET_DIR=os.path.join(scratch, "target"))
        for name in ("HOST_CXX", "HOST_AR"):
            env.pop(name, None)
        print("$ CXX='WRAPPER c++' AR='WRAPPER ar' {} build -vv -p {}".format(cargo, PACKAGE),
              flush=True)
        proc = subprocess.run([cargo, "build", "-vv", "-p", PACKAGE], cwd=ROOT, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        if proc.returncode != 0:
            return ["the wrapped build failed:\n" + proc.stdout[-3000:]]
        with open(log, encoding="utf-8") as f:
            wrapped = f.read().splitlines()
    shown = [line for line in proc.stdout.splitlines()
             if line.startswith("[{} ".format(PACKAGE)) and "running: " in line]
    failures = []
    units = [line for line in wrapped if "expand_unit" in line and " -c " in line]
    if not units:
        failures.append("the tool's own units did not go through CXX's wrapper")
    if not any(line.startswith("ar ") and "lib{}".format("data_struct_expand") in line
               for line in wrapped):
        failures.append("the tool's archive did not go through AR's wrapper")
    if len(shown) != len(wrapped):
        failures.append("-vv shows {} commands, the wrapper ran {}".format(
            len(shown), len(wrapped)))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    args = parser.parse_args()
    failures = []

    version = cargo_run(args.cargo, ["--version"])
    wanted = "data-struct-expand {}\n".format(root_version())
    if version.returncode != 0 or version.stdout != wanted:
        failures.append("--version gave {!r} (exit {}), not {!r}".format(
            version.stdout, version.returncode, wanted))

    case = os.path.join("tools", "tests", "cases", CASE + ".rs")
    expansion = cargo_run(args.cargo, ["--no-rustfmt", case])
    if expansion.returncode != 0 or expansion.stdout != expected_stdout(CASE):
        failures.append("{} gave other output than {}.expected (exit {})".format(
            case, CASE, expansion.returncode))

    tool = built_executable(args.cargo)
    cases = subprocess.run([sys.executable, os.path.join(HERE, "expand_cases.py"), tool])
    if cases.returncode != 0:
        failures.append("the Cargo-built tool fails cases")

    failures.extend(wrapped_build(args.cargo))

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
