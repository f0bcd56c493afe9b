#!/usr/bin/env python3
"""The plug-in's build script as a Cargo user meets it: builds the plug-in
(`cargo build -vv -p data-struct`, a target directory of its own) under
several settings of the compiler variables and checks what Cargo prints:

  * HOST_CXX goes before CXX, a wrapper command in it is run as given, and
    -vv shows every unit of src/core.units and the archiver being run;
  * a CXX or AR naming a file whose path holds spaces is run as that file;
  * touching src/lib.rs does not rerun the build script, touching a header
    does;
  * a missing compiler, a too old one and flags it refuses each fail with
    one message naming the command and what to install, before any unit;
  * a plain CXX that compiles for another processor (a cross build's) is
    left alone with a warning, and `c++` is used instead;
  * the optimised bridge goes through RUSTC_WRAPPER and, the plug-in being
    a workspace member here, RUSTC_WORKSPACE_WRAPPER, nested as Cargo nests
    them, and is not compiled when Cargo optimises the plug-in itself;
  * with Debian's cargo 1.6x (when installed) no check-cfg warning;
  * and, run as Cargo runs it for hosts this machine is not (Windows with
    MSVC or GNU tools, macOS), what build_script_targets.py says.

    python3 build_script.py [--cargo CARGO]

Prints one line per case, then `N passed, N failed`.
"""

import argparse
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

import build_script_targets

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VARIABLES = ("CXX", "HOST_CXX", "CXXFLAGS", "HOST_CXXFLAGS", "AR", "HOST_AR", "CXXSTDLIB")


def units():
    with open(os.path.join(ROOT, "src", "core.units")) as f:
        return [line.split()[0] for line in f if line.strip() and not line.startswith("#")]


def build(cargo, settings, target_dir, verbose):
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES and not k.startswith("CXX_")}
    env.update(settings)
    env["CARGO_TARGET_DIR"] = target_dir
    command = [cargo, "build", "--locked", "-p", "data-struct"] + (["-vv"] if verbose else [])
    if "CONFIG" in env:
        command += ["--config", env.pop("CONFIG"), "--message-format=json"]
    proc = subprocess.run(command, cwd=ROOT, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    return proc.returncode, proc.stdout


def build_script_errors(output):
    """The lines the build script wrote as errors."""
    return [line for line in output.splitlines() if re.match(r"\s*(\[.*\] )?error: ", line)
            and "failed to run custom build command" not in line]


def logging_wrapper(directory, name="rustc-wrapper"):
    """A rustc wrapper that notes each command it runs in NAME.log."""
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '{}'\nexec \"$@\"\n".format(
            os.path.join(directory, name + ".log")))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def fake_cross_compiler(directory):
    """A `CXX` that says it compiles for another processor."""
    path = os.path.join(directory, "other-arch-g++")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n[ \"$1\" = -dumpmachine ] && { echo riscv64-linux-gnu; exit 0; }\n"
                "exit 1\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    args = parser.parse_args()
    target_dir = os.path.join(ROOT, "target", "build-script")
    scratch = tempfile.mkdtemp(prefix="ds-build-script-")
    install = "g++ 10 or later or clang 12 or later"

    def fails_once(*needles):
        def check(code, output):
            errors = build_script_errors(output)
            problems = []
            if code == 0:
                problems.append("the build succeeded")
            if len(errors) != 1:
                problems.append("{} error lines, not one: {!r}".format(len(errors), errors))
            for needle in needles + (install,):
                if not any(needle in e for e in errors):
                    problems.append("no error line says {!r}".format(needle))
            if any(unit in line for line in output.splitlines() if "running:" in line
                   for unit in units()):
                problems.append("a unit was compiled before the compiler was checked")
            return problems
        return check

    def succeeds(*needles):
        def check(code, output):
            problems = [] if code == 0 else ["the build failed:\n" + output[-3000:]]
            for needle in needles:
                if not re.search(needle, output):
                    problems.append("the output does not match {!r}".format(needle))
            return problems
        return check

    wrapper_runs = [r'running: "env" "c\+\+" .*"{}"'.format(re.escape(os.path.join(ROOT, u)))
                    for u in units()]
    cross = fake_cross_compiler(scratch)
    spaced = os.path.join(scratch, "a dir with spaces")
    os.mkdir(spaced)
    for tool in ("c++", "ar"):
        os.symlink(shutil.which(tool), os.path.join(spaced, tool))
    wrapper = logging_wrapper(scratch)
    workspace_wrapper = logging_wrapper(scratch, "workspace-wrapper")

    def logged(name):
        try:
            with open(os.path.join(scratch, name + ".log")) as f:
                return [line for line in f if "--crate-name data_struct_bridge" in line]
        except OSError:
            return []

    def bridge_through_wrappers(code, output):
        problems = succeeds(*(wrapper_runs + [r'running: "ar" "crs"',
                                              r'running: "[^"]*cargo[^"]*" "--version"']))(
            code, output)
        # Nested as Cargo nests them: RUSTC_WRAPPER runs the workspace's.
        if not any(line.startswith(workspace_wrapper + " ") for line in logged("rustc-wrapper")):
            problems.append("the bridge was not compiled through RUSTC_WRAPPER, then "
                            "RUSTC_WORKSPACE_WRAPPER")
        if not logged("workspace-wrapper"):
            problems.append("the bridge was not compiled through RUSTC_WORKSPACE_WRAPPER")
        return problems

    def no_bridge_library(code, output):
        """From Cargo's JSON messages, which give the cfgs even when fresh."""
        problems = succeeds()(code, output)
        cfgs = None
        for line in output.splitlines():
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if (message.get("reason") == "build-script-executed"
                    and "data-struct" in message.get("package_id", "")):
                cfgs = message.get("cfgs") or []
        if cfgs is None:
            problems.append("Cargo reported no run of the build script")
        elif "data_struct_optimized_bridge" in cfgs:
            problems.append("the bridge library was compiled though Cargo optimises the plug-in")
        return problems
    def reruns_for_cxx_only(code, output):
        """Touches src/lib.rs, then a header, building after each: only the
        header may run the build script again."""
        problems = succeeds()(code, output)
        for touched, reruns in (("src/lib.rs", False), ("src/base/vec.h", True)):
            path = os.path.join(ROOT, touched)
            times = os.stat(path)
            os.utime(path)
            try:
                code, output = build(args.cargo, {}, target_dir, True)
            finally:
                os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))
            problems += succeeds()(code, output)
            ran = re.search(r"Running `[^`]*data-struct-[^`/]*/build-script-build`", output)
            if bool(ran) != reruns:
                problems.append("after touching {} the build script {}".format(
                    touched, "ran" if ran else "did not run"))
        return problems
    # (name, variables, -vv, check)
    cases = [
        ("HOST_CXX before a cross build's CXX, a wrapper command, every command shown, "
         "the bridge through RUSTC_WRAPPER and RUSTC_WORKSPACE_WRAPPER",
         {"CXX": cross, "HOST_CXX": "env c++", "RUSTC_WRAPPER": wrapper,
          "RUSTC_WORKSPACE_WRAPPER": workspace_wrapper}, True,
         bridge_through_wrappers),
        ("no bridge library when Cargo optimises the plug-in",
         {"CONFIG": "profile.dev.package.data-struct.opt-level=2"}, True, no_bridge_library),
        ("a missing compiler",
         {"CXX": "/nonexistent/g++"}, False, fails_once("`/nonexistent/g++`", "cannot run")),
        ("a too old compiler",
         {"CXX": "c++ -U__GNUC__ -D__GNUC__=9"}, False, fails_once("GCC 9, too old")),
        ("flags the compiler refuses",
         {"HOST_CXXFLAGS": "-fno-such-flag"}, False, fails_once("`c++`", "-fno-such-flag")),
        ("a plain CXX for another processor is not used for the host",
         {"CXX": cross}, True,
         succeeds(r"warning: .*CXX \(`{}`\) compiles for riscv64".format(re.escape(cross)),
                  r'running: "c\+\+" .*units')),
        ("a CXX and AR that name files in a directory with spaces are run whole",
         {"CXX": os.path.join(spaced, "c++"), "AR": os.path.join(spaced, "ar")}, True,
         succeeds(r'running: "{}" .*units'.format(re.escape(os.path.join(spaced, "c++"))),
                  r'running: "{}" "crs"'.format(re.escape(os.path.join(spaced, "ar"))))),
        ("an edit of src/lib.rs does not rerun the build script, one of a header does",
         {}, True, reruns_for_cxx_only),
    ]
    old_cargo, old_rustc = "/usr/bin/cargo", "/usr/bin/rustc"
    if os.path.exists(old_cargo) and os.path.exists(old_rustc):
        def no_check_cfg_warning(code, output):
            problems = [] if code == 0 else ["the build failed:\n" + output[-3000:]]
            problems += ["warned: " + line for line in output.splitlines()
                         if "warning" in line and "check-cfg" in line]
            return problems
        cases.append(("no check-cfg warning from Debian's cargo", {
            "RUSTC": old_rustc, "CARGO_TARGET_DIR_OLD": "1"}, False, no_check_cfg_warning))
    else:
        print("note: no /usr/bin/cargo: the older Cargo is not tried")

    try:
        failed_names = run_cases(args, cases, target_dir, old_cargo)
        target_cases = build_script_targets.cases(ROOT, os.path.join(scratch, "targets"))
        failed_names += run_target_cases(target_cases)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    total = len(cases) + len(target_cases)
    passed, failed = total - len(failed_names), len(failed_names)
    print("{} passed, {} failed".format(passed, failed))
    return 1 if failed else 0


def run_cases(args, cases, target_dir, old_cargo):
    """Runs and checks each case; the names of those that failed."""
    failed = []
    for name, settings, verbose, check in cases:
        cargo, directory = args.cargo, target_dir
        if settings.pop("CARGO_TARGET_DIR_OLD", None):
            cargo, directory = old_cargo, os.path.join(ROOT, "target", "build-script-old")
        print("case: {}: {}".format(name, " ".join("{}='{}'".format(k, v)
                                                   for k, v in settings.items())), flush=True)
        code, output = build(cargo, settings, directory, verbose)
        problems = check(code, output)
        if problems:
            failed.append(name)
            print("FAIL " + name)
            for p in problems:
                print("    " + p)
        else:
            print("PASS " + name)
    return failed


def run_target_cases(cases):
    """Runs the checks of build_script_targets.py; the names of those that
    failed."""
    failed = []
    for name, check in cases:
        print("case: " + name, flush=True)
        problems = check()
        print(("FAIL " if problems else "PASS ") + name)
        for p in problems:
            print("    " + p)
        if problems:
            failed.append(name)
    return failed


if __name__ == "__main__":
    sys.exit(main())
