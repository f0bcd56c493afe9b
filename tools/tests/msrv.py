#!/usr/bin/env python3
"""The oldest supported compiler: builds the plug-in, the demo and the preview
tool with it and runs `cargo test` (the end-to-end tests and the doc tests)
with it, in a target directory of its own (target/msrv).

The toolchain is $DS_MSRV_CARGO (and $DS_MSRV_RUSTC, else the `rustc` beside
that cargo), else Debian's /usr/bin/cargo and /usr/bin/rustc when that rustc
is the minimum supported version; rustdoc is the one beside that rustc.
Without such a toolchain the test is skipped (exit 77).

    python3 msrv.py
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MINIMUM = (1, 63)
SKIP = 77


def version(tool):
    try:
        out = subprocess.run([tool, "--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             universal_newlines=True).stdout
    except OSError:
        return None, ""
    m = re.search(r"(\d+)\.(\d+)\.\d+", out)
    return ((int(m.group(1)), int(m.group(2))) if m else None), out.strip()


def choose_toolchain():
    cargo = os.environ.get("DS_MSRV_CARGO")
    if cargo:
        rustc = os.environ.get("DS_MSRV_RUSTC") or os.path.join(os.path.dirname(cargo), "rustc")
        return cargo, rustc, None
    cargo, rustc = "/usr/bin/cargo", "/usr/bin/rustc"
    found, _ = version(rustc)
    if not os.path.exists(cargo) or found is None:
        return None, None, "no /usr/bin/cargo and /usr/bin/rustc (set DS_MSRV_CARGO to name one)"
    if found != MINIMUM:
        return None, None, "/usr/bin/rustc is {}.{}, not {}.{}".format(*(found + MINIMUM))
    return cargo, rustc, None


def run(cmd, env):
    print("running: " + " ".join(cmd), flush=True)
    return subprocess.run(cmd, cwd=ROOT, env=env).returncode


def main():
    cargo, rustc, why_not = choose_toolchain()
    if why_not:
        print("skipped: " + why_not)
        return SKIP
    _, cargo_text = version(cargo)
    found, rustc_text = version(rustc)
    print("toolchain: {} ({}), {} ({})".format(cargo, cargo_text, rustc, rustc_text), flush=True)
    if found is None or found > MINIMUM:
        print("note: {} is newer than the minimum supported {}.{}".format(rustc, *MINIMUM))

    env = dict(os.environ)
    env["CARGO"] = cargo
    env["RUSTC"] = rustc
    env["RUSTDOC"] = os.path.join(os.path.dirname(rustc), "rustdoc")
    env["CARGO_TARGET_DIR"] = os.path.join(ROOT, "target", "msrv")
    print("target dir: " + env["CARGO_TARGET_DIR"], flush=True)
    env.pop("RUSTC_WRAPPER", None)
    # Older cargo reads the lock file but must not rewrite it.
    if run([cargo, "run", "--locked", "-q", "-p", "demo"], env) != 0:
        print("the demo does not build or run with {}".format(rustc_text))
        print("0 passed, 1 failed")
        return 1
    # The preview tool, as `cargo install --path tools` builds it.
    if run([cargo, "run", "--locked", "-q", "-p", "data-struct-expand", "--", "--version"], env) != 0:
        print("the preview tool does not build or run with {}".format(rustc_text))
        print("0 passed, 1 failed")
        return 1
    # The end-to-end fixtures, checked by their //~ lines (the snapshots are
    # of a newer compiler, and cannot be rewritten with this one), and the
    # doc tests: the examples of the attribute's documentation.
    env.pop("DS_BLESS", None)
    return run([cargo, "test", "--locked"], env)


if __name__ == "__main__":
    sys.exit(main())
