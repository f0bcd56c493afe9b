"""The end-to-end harness's functions in Python, for checks written in
Python: tools/tests/guide_examples.py compiles the examples of docs/guide.md
with them. The fixtures of tests/e2e/fixtures/ themselves are run by
`cargo test` (tests/e2e/main.rs), under the same rules:

* build_crates() runs cargo once for the plug-in and the stand-in libraries
  and gives their artifacts;
* run_fixture() compiles one fixture as a crate of its own with rustc.
  pass_*.rs are built as programs and run; they must build and exit 0.
  fail_*.rs must fail to build with exactly the errors written in them as
  comment lines:

      //~ ERROR LINE:COL message
      //~ HELP message        (optional, after an ERROR line)
      //~ NOTE message        (optional, after an ERROR line)

  LINE:COL is where the error's primary span starts in the fixture. The
  message is the error's main message, compared exactly. A HELP or NOTE line
  belongs to the ERROR line above it and must equal the message of one of
  that error's help or note children (a panicking attribute shows its panic
  message as the child `help: message: ...`); children not written are not
  checked. Every error the compiler reports must be expected and every
  expected error reported; warnings and the closing "aborting due to ..."
  line are not counted.

Needs Python 3.6+ and nothing outside the standard library. The same rustc
must build the plug-in and the fixtures."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(HERE, "fixtures")

# Crates the fixtures can use, by the name they are known as in the source:
# (cargo package, lib target name).
CRATES = [
    ("data-struct", "data_struct"),
    ("nolt_provider", "nolt_provider"),
    ("pemmery", "pemmery"),
]

RUN_TIMEOUT = 60
COMPILE_TIMEOUT = 300

EXPECT_RE = re.compile(r"^\s*//~\s*(ERROR|HELP|NOTE)\b\s*(?:(\d+):(\d+)(?:\s+|$))?(.*?)\s*$")


class BuildError(Exception):
    pass


def log(text=""):
    print(text, flush=True)


# ----------------------------------------------------------------------------
# Building the plug-in and the stand-ins


def build_crates(cargo, rustc, verbose):
    """Runs cargo once; gives {lib name: artifact path} and the deps dir."""
    packages = []
    for package, _ in CRATES:
        packages += ["-p", package]
    cmd = [cargo, "build"] + packages + ["--message-format=json"]
    env = dict(os.environ)
    # The build script reruns when RUSTC changes, set or not: left as it is
    # unless another compiler is asked for, the build is the one `cargo test`
    # made.
    if rustc != env.get("RUSTC", "rustc"):
        env["RUSTC"] = rustc
    log("building: " + " ".join(cmd))
    proc = subprocess.run(
        cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        universal_newlines=True,
    )
    artifacts = {}
    rendered = []
    for line in proc.stdout.splitlines():
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        reason = msg.get("reason")
        if reason == "compiler-message":
            text = (msg.get("message") or {}).get("rendered")
            if text:
                rendered.append(text)
        elif reason == "compiler-artifact":
            target = msg.get("target") or {}
            name = target.get("name")
            kinds = target.get("kind") or []
            if name not in [lib for _, lib in CRATES]:
                continue
            if "proc-macro" in kinds:
                wanted = (".so", ".dylib", ".dll")
            elif "lib" in kinds or "rlib" in kinds:
                wanted = (".rlib",)
            else:
                continue
            for path in msg.get("filenames") or []:
                if path.endswith(wanted):
                    artifacts[name] = path
    if proc.returncode != 0:
        raise BuildError(
            "cargo build failed (exit {})\n{}{}".format(
                proc.returncode, "".join(rendered), proc.stderr if verbose or not rendered else ""
            )
        )
    missing = [lib for _, lib in CRATES if lib not in artifacts]
    if missing:
        raise BuildError("cargo reported no artifact for: " + ", ".join(missing))
    # Cargo copies the libraries up to target/debug/; what they depend on
    # (the derive crate) stays in target/debug/deps/.
    deps = os.path.join(os.path.dirname(artifacts["nolt_provider"]), "deps")
    if not os.path.isdir(deps):
        deps = os.path.dirname(artifacts["nolt_provider"])
    return artifacts, deps


# ----------------------------------------------------------------------------
# Expectations and diagnostics


class Expected(object):
    def __init__(self, lineno, pos, message):
        self.lineno = lineno  # line of the comment, for reports
        self.pos = pos  # (line, col) or None
        self.message = message
        self.children = []  # (level, pos or None, message)

    def describe(self):
        text = "{} {}".format(fmt_pos(self.pos), self.message)
        for level, _, message in self.children:
            text += "\n        {}: {}".format(level, message)
        return text


def fmt_pos(pos):
    return "{}:{}".format(*pos) if pos else "(no span)"


def parse_expectations(path):
    expected = []
    problems = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            if "//~" not in line:
                continue
            m = EXPECT_RE.match(line)
            if not m:
                problems.append("line {}: cannot read expectation: {}".format(lineno, line.strip()))
                continue
            kind, l, c, message = m.groups()
            pos = (int(l), int(c)) if l else None
            if kind == "ERROR":
                expected.append(Expected(lineno, pos, message))
            elif not expected:
                problems.append("line {}: {} before any ERROR".format(lineno, kind))
            else:
                expected[-1].children.append((kind.lower(), pos, message))
    return expected, problems


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.abspath(a) == os.path.abspath(b)


def span_pos(span, path):
    """Where a span starts in the fixture, following macro call sites out
    of other files."""
    while span is not None:
        if same_file(span.get("file_name", ""), path):
            return (span["line_start"], span["column_start"])
        span = (span.get("expansion") or {}).get("span")
    return None


def primary_pos(diag, path):
    for span in diag.get("spans") or []:
        if span.get("is_primary"):
            return span_pos(span, path)
    return None


class Diagnostic(object):
    def __init__(self, raw, path):
        self.message = raw.get("message", "")
        self.level = raw.get("level", "")
        self.pos = primary_pos(raw, path)
        self.children = [
            (c.get("level", ""), primary_pos(c, path), c.get("message", ""))
            for c in raw.get("children") or []
        ]
        self.rendered = raw.get("rendered") or ""

    def describe(self):
        text = "{} {}".format(fmt_pos(self.pos), self.message)
        for level, _, message in self.children:
            if level in ("help", "note"):
                text += "\n        {}: {}".format(level, message)
        return text


def read_diagnostics(stderr, path):
    """(error diagnostics, warning count, all rendered text)."""
    errors = []
    warnings = 0
    text = []
    for line in stderr.splitlines():
        try:
            raw = json.loads(line)
        except ValueError:
            text.append(line + "\n")
            continue
        if not isinstance(raw, dict) or "message" not in raw:
            continue
        rendered = raw.get("rendered") or raw.get("message", "")
        text.append(rendered if rendered.endswith("\n") else rendered + "\n")
        level = raw.get("level", "")
        if level == "warning":
            warnings += 1
        elif level.startswith("error"):
            if level == "error" and raw.get("message", "").startswith("aborting due to"):
                continue
            errors.append(Diagnostic(raw, path))
    return errors, warnings, "".join(text)


def children_match(exp, diag):
    for level, pos, message in exp.children:
        if not any(
            cl == level and cm == message and (pos is None or cp == pos)
            for cl, cp, cm in diag.children
        ):
            return False
    return True


def match(expected, errors):
    """Pairs expectations with errors; gives (missing, unexpected, near)
    where near holds (expected, error) pairs that differ only in children."""
    left = list(errors)
    missing = []
    near = []
    for exp in expected:
        candidates = [d for d in left if d.pos == exp.pos and d.message == exp.message]
        full = [d for d in candidates if children_match(exp, d)]
        if full:
            left.remove(full[0])
        elif candidates:
            left.remove(candidates[0])
            near.append((exp, candidates[0]))
        else:
            missing.append(exp)
    return missing, left, near


# ----------------------------------------------------------------------------
# Running one fixture


class Result(object):
    def __init__(self, name):
        self.name = name
        self.ok = False
        self.summary = ""
        self.details = []  # always shown for a failure
        self.output = ""  # shown with -v
        self.seconds = 0.0


def compile_cmd(rustc, path, crate_type, out, artifacts, deps):
    cmd = [
        rustc, "--edition", "2021", "--error-format=json",
        "--crate-type", crate_type,
        "--crate-name", os.path.splitext(os.path.basename(path))[0].replace("-", "_"),
    ]
    for lib, artifact in sorted(artifacts.items()):
        cmd += ["--extern", "{}={}".format(lib, artifact)]
    cmd += ["-L", "dependency=" + deps]
    if crate_type == "lib":
        cmd += ["--emit=metadata"]
    cmd += ["-o", out, path]
    return cmd


def quiet_env():
    env = dict(os.environ)
    env["RUST_BACKTRACE"] = "0"
    env.pop("RUSTC_WRAPPER", None)
    return env


def run_fixture(path, rustc, artifacts, deps, tmp_root):
    name = os.path.splitext(os.path.basename(path))[0]
    result = Result(name)
    start = time.time()
    tmp = tempfile.mkdtemp(prefix=name + ".", dir=tmp_root)
    try:
        expected, problems = parse_expectations(path)
        kind = "pass" if name.startswith("pass_") else "fail"
        if problems:
            result.summary = "unreadable expectations"
            result.details = problems
            return result
        if kind == "pass" and expected:
            result.summary = "a pass fixture with //~ ERROR lines"
            return result
        if kind == "fail" and not expected:
            result.summary = "a fail fixture without //~ ERROR lines"
            return result

        if kind == "pass":
            out = os.path.join(tmp, name)
            cmd = compile_cmd(rustc, path, "bin", out, artifacts, deps)
        else:
            out = os.path.join(tmp, "lib{}.rmeta".format(name))
            cmd = compile_cmd(rustc, path, "lib", out, artifacts, deps)
        try:
            proc = subprocess.run(
                cmd, cwd=tmp, env=quiet_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                universal_newlines=True, timeout=COMPILE_TIMEOUT,
            )
        except subprocess.TimeoutExpired:
            result.summary = "rustc took longer than {}s".format(COMPILE_TIMEOUT)
            return result
        errors, warnings, text = read_diagnostics(proc.stderr, path)
        result.output = text + proc.stdout

        if kind == "pass":
            if proc.returncode != 0 or errors:
                result.summary = "does not compile ({} errors)".format(len(errors))
                result.details = ["error " + d.describe() for d in errors]
                if not errors:
                    result.details = ["rustc exit {}".format(proc.returncode)]
                return result
            try:
                run = subprocess.run(
                    [out], cwd=tmp, env=quiet_env(), stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, universal_newlines=True, timeout=RUN_TIMEOUT,
                )
            except subprocess.TimeoutExpired:
                result.summary = "the program ran longer than {}s".format(RUN_TIMEOUT)
                return result
            result.output += run.stdout + run.stderr
            if run.returncode != 0:
                result.summary = "the program exited {}".format(run.returncode)
                result.details = [l for l in run.stderr.splitlines() if l.strip()][:12]
                return result
            result.ok = True
            result.summary = "{} warnings".format(warnings) if warnings else ""
            return result

        if proc.returncode == 0:
            result.summary = "compiled, but errors were expected"
            result.details = ["expected " + e.describe() for e in expected]
            return result
        missing, unexpected, near = match(expected, errors)
        if missing or unexpected or near:
            parts = []
            if missing:
                parts.append("{} expected not reported".format(len(missing)))
            if unexpected:
                parts.append("{} reported not expected".format(len(unexpected)))
            if near:
                parts.append("{} with other help/notes".format(len(near)))
            result.summary = ", ".join(parts)
            for e in missing:
                result.details.append("expected, not reported (fixture line {}): {}".format(e.lineno, e.describe()))
            for d in unexpected:
                result.details.append("reported, not expected: " + d.describe())
            for e, d in near:
                result.details.append(
                    "expected (fixture line {}): {}\n      reported: {}".format(e.lineno, e.describe(), d.describe())
                )
            return result
        result.ok = True
        return result
    finally:
        result.seconds = time.time() - start
        shutil.rmtree(tmp, ignore_errors=True)


# ----------------------------------------------------------------------------


def failure_lines(result, verbose):
    """What to show of a failed fixture: its mismatches, and with `verbose`
    the compiler's output."""
    lines = ["    " + d for d in result.details]
    if verbose and result.output.strip():
        lines.append("    --- output of {} ---".format(result.name))
        lines.extend("    | " + line for line in result.output.rstrip().splitlines())
    return lines
