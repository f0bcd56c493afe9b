#!/usr/bin/env python3
"""Checks the examples of docs/guide.md, the attribute's documentation,
against the real compiler and the preview tool.

Every fenced ```rust block of the guide is a doc test of the plug-in crate
(src/lib.rs includes the guide as the attribute's docs), which `cargo test`
compiles; this script checks what doc tests cannot see. The harness's marks
are HTML comments, which neither rustdoc nor a Markdown viewer shows. A block
right after the line

    <!-- example: NAME -->

is an example: it must compile, or, fenced ```rust,compile_fail, fail with
exactly the errors shown in the ```text block that follows it, written as
the compiler prints them (only these lines, blank lines between errors):

    error[E0446]: MESSAGE        (the code is optional)
     --> src/lib.rs:LINE:COL     (the file name is not compared)
      = help: MESSAGE            (or note; a child of the error above)

LINE:COL counts the block's lines from 1. A doc test only sees that such a
block fails, so the failing examples are compiled here as fixtures of the
end-to-end harness (`cargo test --test e2e -- --fixtures DIR`,
tests/e2e/main.rs), their errors written in as `//~ ERROR LINE:COL message`
lines, and compared. A block right after

    <!-- expansion: NAME -->

shows what the compiler compiles in example NAME's place: it must be what
the preview tool prints for it (compared token by token; the tool leaves
the attribute's `use` out, as the shown code does). Every error the tool
reports for an example must also be among the example's expected errors.

A ```console block is run as a bash script in a directory holding every
example as NAME.rs, with the tool's directory first in PATH; lines starting
with `$ ` are its commands, the other lines what they print (standard output
and standard error together). A table after the comment
`<!-- checked ... --print-item -->` has rows `| message | item |`: the tool's
`--print-item` on the item must report exactly that message.

    python3 guide_examples.py --tool PATH/data-struct-expand [--guide FILE]
                              [--cargo CARGO] [--rustc RUSTC] [-v] [--keep DIR]

Prints one line per check, then `N passed, N failed`.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

MARK_RE = re.compile(r"^<!--\s*(example|expansion):\s*([A-Za-z0-9_]+)\s*-->$")
SHOWN_ERROR_RE = re.compile(r"^error(?:\[E\d{4}\])?: (.+)$")
SHOWN_AT_RE = re.compile(r"^ *--> [^:]+:(\d+):(\d+)$")
SHOWN_CHILD_RE = re.compile(r"^ *= (help|note): (.+)$")
GUIDE_INCLUDE = 'include_str!("../docs/guide.md")'
TOOL_ERROR_RE = re.compile(r"^[^:]+:(\d+):(\d+): error: (.*)$")
PANIC = "custom attribute panicked: "


def run_harness(args, fixtures, options):
    """Runs the end-to-end harness on the fixtures in `fixtures` with
    `options`; gives its JSON events and all it printed."""
    env = dict(os.environ)
    # The build script reruns when RUSTC changes, set or not: left as it is
    # unless another compiler is asked for, the build is the one `cargo test`
    # made.
    if args.rustc != env.get("RUSTC", "rustc"):
        env["RUSTC"] = args.rustc
    cmd = [args.cargo, "test", "-q", "--test", "e2e", "--", "--fixtures", fixtures, "--format", "json"]
    proc = subprocess.run(cmd + options, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True)
    if args.verbose:
        print(proc.stderr, end="")
    events = []
    for line in proc.stdout.splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            pass
    return events, proc.stdout + proc.stderr


class Guide(object):
    def __init__(self):
        self.examples = {}  # name: source
        self.expansions = {}  # example name: the tool's output shown for it
        self.consoles = []  # (guide line, [lines])
        self.parser_rows = []  # (guide line, message, item)
        self.problems = []


def code_span(cell):
    """The text of a table cell that is one code span: `x` or ``x``."""
    cell = cell.strip().replace("\\|", "|")
    m = re.match(r"^(`+)(.*?)\1$", cell)
    if not m:
        return None
    text = m.group(2)
    if len(m.group(1)) > 1 and text.startswith(" ") and text.endswith(" ") and text.strip():
        text = text[1:-1]
    return text


def read_parser_table(lines, i, guide_obj):
    """Reads the rows of the table after line i; gives the line after it."""
    while i < len(lines) and not lines[i].startswith("|"):
        i += 1
    i += 2  # The header row and the rule below it.
    while i < len(lines) and lines[i].startswith("|"):
        cells = re.split(r"(?<!\\)\|", lines[i].strip())[1:-1]
        message = code_span(cells[0]) if len(cells) == 2 else None
        item = code_span(cells[1]) if len(cells) == 2 else None
        if message is not None and item is not None:
            guide_obj.parser_rows.append((i + 1, message, item))
        elif len(cells) != 2 or "(see " not in cells[1]:
            guide_obj.problems.append("guide line {}: cannot read the table row".format(i + 1))
        i += 1
    return i


def fenced_block(lines, i):
    """The fence at line i: (info string, first line, line after the block)."""
    end = i + 1
    while end < len(lines) and lines[end].strip() != "```":
        end += 1
    return lines[i].strip()[3:], i + 1, end + 1


def rustdoc_source(block):
    """The code rustdoc compiles for a block: hidden lines (`# x`) shown."""
    out = []
    for line in block:
        stripped = line.lstrip()
        if stripped == "#" or stripped.startswith("# "):
            line = stripped[2:]
        out.append(line)
    return out


def shown_errors(block, start, problems):
    """The errors a ```text block shows, as the harness's `//~` lines."""
    marks = []
    have_error = False
    for k, line in enumerate(block):
        error, at, child = SHOWN_ERROR_RE.match(line), SHOWN_AT_RE.match(line), SHOWN_CHILD_RE.match(line)
        if error:
            marks.append(["//~ ERROR", error.group(1)])
            have_error = True
        elif at and have_error and len(marks[-1]) == 2:
            marks[-1].insert(1, "{}:{}".format(at.group(1), at.group(2)))
        elif child and have_error:
            marks.append(["//~ " + child.group(1).upper(), child.group(2)])
        elif line.strip():
            problems.append("guide line {}: not an error, its place or a help or note line: {}".format(
                start + k + 1, line))
    for mark in marks:
        if mark[0] == "//~ ERROR" and len(mark) == 2:
            problems.append("guide line {}: an error without its ` --> FILE:LINE:COL` line".format(start))
    return [" ".join(mark) for mark in marks]


def read_blocks(guide):
    g = Guide()
    examples, expansions, problems = g.examples, g.expansions, g.problems
    with open(guide, encoding="utf-8") as f:
        lines = f.read().split("\n")
    tables = {"example": examples, "expansion": expansions}
    mark = None  # (kind, name) of a mark on the line before
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        m = MARK_RE.match(line)
        if m:
            mark = (m.group(1), m.group(2))
            i += 1
            continue
        if line.startswith("<!-- checked") and "--print-item" in line:
            i = read_parser_table(lines, i + 1, g)
            continue
        if not line.startswith("```"):
            mark = None
            i += 1
            continue
        info, start, after = fenced_block(lines, i)
        block = lines[start:after - 1]
        kind, name = mark if mark else (None, None)
        mark = None
        i = after
        if info == "console":
            g.consoles.append((start, block))
            continue
        if info.split(",")[0] != "rust":
            continue
        if kind is None:
            problems.append("guide line {}: a Rust block without an example or expansion mark".format(start))
            continue
        if name in tables[kind]:
            problems.append("guide line {}: a second {} block for {}".format(start, kind, name))
        source = rustdoc_source(block)
        failing = "compile_fail" in info.split(",")
        if kind == "expansion":
            if failing:
                problems.append("guide line {}: the expansion of {} cannot fail".format(start, name))
            expansions[name] = "\n".join(source) + "\n"
            continue
        if any("//~" in l for l in source):
            problems.append("guide line {}: example {} holds `//~` lines; the errors go in a text block".format(
                start, name))
        marks = []
        if failing:
            if source != block:
                problems.append("guide line {}: a failing example with hidden lines, "
                                "whose positions would not be the ones shown".format(start))
            j = i
            while j < len(lines) and not lines[j].strip():
                j += 1
            if j < len(lines) and lines[j].strip() == "```text":
                _, text_start, i = fenced_block(lines, j)
                marks = shown_errors(lines[text_start:i - 1], text_start, problems)
            if not marks:
                problems.append("guide line {}: failing example {} is not followed by a ```text block "
                                "of its errors".format(start, name))
                marks = ["//~ ERROR 0:0 (no errors shown)"]
        examples[name] = "\n".join(source + [""] + marks) + "\n"
    for name in expansions:
        if name not in examples:
            problems.append("expansion shown for {}, which is no example".format(name))
    return g


def tool_run(tool, args):
    proc = subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=60)
    return proc


def token_texts(listing):
    """(kind, text) of each line of a --tokens/--lex listing."""
    return [tuple(line.split("\t")[1:3]) for line in listing.splitlines() if line]


def check_expansion(tool, example_path, shown_path):
    expanded = tool_run(tool, ["--no-rustfmt", "--tokens", example_path])
    shown = tool_run(tool, ["--lex", shown_path])
    if shown.returncode != 0:
        return ["the shown output does not lex: " + shown.stderr.strip()]
    a, b = token_texts(expanded.stdout), token_texts(shown.stdout)
    if a == b:
        return []
    at = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    return ["the tool prints other tokens than the guide shows, from token {}: tool {} guide {}".format(
        at, " ".join(t for _, t in a[at:at + 8]), " ".join(t for _, t in b[at:at + 8]))]


def check_tool_errors(tool, expected, example_path):
    """Every error the tool reports must be one the example expects (as the
    harness's `--list --format json` gives them)."""
    proc = tool_run(tool, ["--no-rustfmt", example_path])
    problems = []
    for line in proc.stderr.splitlines():
        if ": note: " in line:
            continue
        m = TOOL_ERROR_RE.match(line)
        if not m:
            problems.append("tool: " + line)
            continue
        pos, message = (int(m.group(1)), int(m.group(2))), m.group(3)
        help_text = None
        if message.startswith(PANIC):
            message, help_text = "custom attribute panicked", "message: " + message[len(PANIC):]
        ok = any(
            tuple(e["pos"] or ()) == pos and e["message"] == message
            and (help_text is None or {"level": "help", "pos": None, "message": help_text} in e["children"])
            for e in expected)
        if not ok:
            problems.append("the tool reports what the example does not expect: " + line)
    return problems


def tally(what, problems, passed, failed):
    print("{} {}".format("FAIL" if problems else "PASS", what), flush=True)
    for p in problems:
        print("    " + p)
    return (passed, failed + 1) if problems else (passed + 1, failed)


def check_console(tool, lines, examples_dir):
    script, expected = [], []
    for line in lines:
        if line.startswith("$ "):
            script.append(line[2:])
        else:
            expected.append(line)
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(tool) + os.pathsep + env.get("PATH", "")
    proc = subprocess.run(["bash", "-c", "\n".join(script)], cwd=examples_dir, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=60)
    actual = proc.stdout.rstrip("\n").split("\n")
    if actual == expected:
        return []
    return ["the commands print otherwise:"] + ["    " + l for l in difflib.unified_diff(
        expected, actual, "guide", "tool", lineterm="")]


def check_parser_row(tool, message, item, scratch):
    path = os.path.join(scratch, "item.rs")
    with open(path, "w", encoding="utf-8") as f:
        f.write(item + "\n")
    proc = tool_run(tool, ["--no-rustfmt", "--print-item", path])
    reported = [m.group(3) for m in map(TOOL_ERROR_RE.match, proc.stderr.splitlines()) if m]
    if reported == [message]:
        return []
    return ["--print-item on {!r} reports {!r}".format(item, proc.stderr.strip())]


def includes_guide():
    """Whether src/lib.rs makes the guide the attribute's documentation."""
    with open(os.path.join(ROOT, "src", "lib.rs"), encoding="utf-8") as f:
        return GUIDE_INCLUDE in f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--guide", default=os.path.join(ROOT, "docs", "guide.md"))
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    parser.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"))
    parser.add_argument("--filter", default="")
    parser.add_argument("--keep", help="write the fixtures to this directory and keep them")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)

    guide = read_blocks(args.guide)
    examples, expansions, problems = guide.examples, guide.expansions, guide.problems
    print("{}: {} examples, {} shown outputs, {} console blocks, {} parser messages".format(
        args.guide, len(examples), len(expansions), len(guide.consoles), len(guide.parser_rows)), flush=True)
    passed = failed = 0
    for p in problems:
        print("FAIL " + p)
        failed += 1

    if args.keep:
        fixtures = os.path.abspath(args.keep)
        os.makedirs(fixtures, exist_ok=True)
    else:
        fixtures = tempfile.mkdtemp(prefix="data_struct_guide.")
    print("fixtures in " + fixtures, flush=True)
    paths = {}  # fixture path: (example name, tool checks)
    try:
        for name, body in sorted(examples.items()):
            if args.filter not in name:
                continue
            failing = "//~" in body
            if not failing and not re.search(r"\bfn\s+main\b", body):
                body += "\nfn main() {}\n"
            path = os.path.join(fixtures, "{}_guide_{}.rs".format("fail" if failing else "pass", name))
            with open(path, "w", encoding="utf-8") as f:
                f.write(body)
            paths[path] = name
            if name in expansions:
                shown = os.path.join(fixtures, "pass_guide_{}_output.rs".format(name))
                with open(shown, "w", encoding="utf-8") as f:
                    f.write(expansions[name] + "\nfn main() {}\n")
                paths[shown] = name + " (shown output)"

        # The tool's own pages: console blocks and the parser's messages.
        console_dir = os.path.join(fixtures, "console")
        os.makedirs(console_dir, exist_ok=True)
        for name, body in examples.items():
            with open(os.path.join(console_dir, name + ".rs"), "w", encoding="utf-8") as f:
                f.write(body)
        for line, block in guide.consoles:
            checks = check_console(tool, block, console_dir)
            passed, failed = tally("console block at guide line {}".format(line), checks, passed, failed)
        for line, message, item in guide.parser_rows:
            checks = check_parser_row(tool, message, item, console_dir)
            passed, failed = tally("parser message {!r} (guide line {})".format(message, line),
                                   checks, passed, failed)

        # What the tool says, without the compiler.
        listed, output = run_harness(args, fixtures, ["--list"])
        expectations = {e["name"]: e.get("expected", []) for e in listed if e.get("event") == "discovered"}
        for path, name in sorted(paths.items()):
            if name.endswith("(shown output)"):
                continue
            fixture = os.path.splitext(os.path.basename(path))[0]
            if fixture not in expectations:
                passed, failed = tally("tool on " + name, ["the harness lists no " + fixture, output], passed, failed)
                continue
            checks = check_tool_errors(tool, expectations[fixture], path)
            if name in expansions:
                checks += check_expansion(tool, path, os.path.join(fixtures, "pass_guide_{}_output.rs".format(name)))
            passed, failed = tally("tool on " + name, checks, passed, failed)

        # What the compiler says: `cargo test` compiles every block as a doc
        # test; a doc test only sees that a failing example fails, so those
        # are compiled here and their errors compared.
        if not includes_guide():
            passed, failed = tally("the guide is the attribute's documentation",
                                   ["src/lib.rs does not include it with " + GUIDE_INCLUDE], passed, failed)
        failing = {p: n for p, n in paths.items() if os.path.basename(p).startswith("fail_")}
        if not failing:
            print("{} passed, {} failed".format(passed, failed))
            return 1 if failed else 0
        names = {os.path.splitext(os.path.basename(p))[0]: n for p, n in failing.items()}
        events, output = run_harness(args, fixtures, ["--exact"] + sorted(names))
        if not any(e.get("type") == "suite" and e.get("event") in ("ok", "failed") for e in events):
            print(output.rstrip())
            failed += len(failing)
            print("{} passed, {} failed".format(passed, failed))
            return 1
        for e in events:
            if e.get("type") == "suite" and e.get("event") == "failed" and "message" in e:
                print(e["message"].rstrip())
                failed += len(failing)
            if e.get("type") != "test" or e.get("name") not in names:
                continue
            ok = e.get("event") == "ok"
            note = " ({})".format(e["message"]) if e.get("message") else ""
            print("{} compiler on {}{}".format("PASS" if ok else "FAIL", names[e["name"]], note), flush=True)
            if ok:
                passed += 1
                continue
            failed += 1
            for line in e.get("stdout", "").splitlines():
                print("    " + line)
    finally:
        if not args.keep:
            shutil.rmtree(fixtures, ignore_errors=True)
    print("{} passed, {} failed".format(passed, failed))
    return 1 if failed or not paths else 0


if __name__ == "__main__":
    sys.exit(main())
