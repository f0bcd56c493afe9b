#!/usr/bin/env python3
"""rustdoc as a client: documents the demo crate with warnings denied, then
checks that each marker's page shows its doc text and links to the data
struct's page (an intra-doc link that resolved).

    python3 rustdoc_demo.py [--cargo CARGO]

Prints what it runs and one line per marker, then `N passed, N failed`.
"""

import argparse
import html
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The markers examples/demo declares, with the lines of their doc text.
MARKERS = {
    "FooV1Marker": ["Marker type for FooV1"],
    "BarV1Marker": [
        "Marker type for FooV1: \u201cdemo/bar@1\u201d",
        "Fallback priority: language (default)",
        "Extension keyword: none (default)",
    ],
    "BazV1Marker": [
        "Marker type for FooV1: \u201cdemo/baz@1\u201d",
        "Fallback priority: region",
        "Extension keyword: ca",
    ],
}
ITEM_PAGE = "struct.FooV1.html"


def docblock(page):
    """The HTML of the first doc block of a page: the item's own docs."""
    m = re.search(r'<div class="docblock">(.*?)</div>', page, re.S)
    return m.group(1) if m else None


def text_of(fragment):
    text = html.unescape(re.sub(r"<[^>]+>", "", fragment))
    # Older rustdoc keeps straight quotes.
    text = re.sub(r'"([^"]*)"', "\u201c\\1\u201d", text)
    return [line.strip() for line in text.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    args = parser.parse_args()

    env = dict(os.environ)
    env["RUSTDOCFLAGS"] = (env.get("RUSTDOCFLAGS", "") + " -D warnings").strip()
    target = env.get("CARGO_TARGET_DIR", os.path.join(ROOT, "target"))
    cmd = [args.cargo, "doc", "-p", "demo", "--no-deps"]
    print("running: RUSTDOCFLAGS='{}' {}".format(env["RUSTDOCFLAGS"], " ".join(cmd)), flush=True)
    proc = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    if proc.returncode != 0:
        print(proc.stdout)
        print("cargo doc failed (exit {}): a rustdoc warning, such as a broken intra-doc link, "
              "is an error here".format(proc.returncode))
        print("0 passed, {} failed".format(len(MARKERS)))
        return 1

    docs = os.path.join(target, "doc", "demo")
    print("checking the marker pages in " + docs, flush=True)
    passed = failed = 0
    for marker, lines in sorted(MARKERS.items()):
        problems = []
        path = os.path.join(docs, "struct.{}.html".format(marker))
        try:
            with open(path, encoding="utf-8") as f:
                block = docblock(f.read())
        except OSError as e:
            block = None
            problems.append("cannot read {}: {}".format(path, e))
        if block is None and not problems:
            problems.append("no doc block on " + path)
        if block is not None:
            if 'href="{}"'.format(ITEM_PAGE) not in block:
                problems.append("no link to " + ITEM_PAGE)
            shown = text_of(block)
            for line in lines:
                if line not in shown:
                    problems.append("doc line {!r} not shown; shown: {!r}".format(line, shown))
        if problems:
            failed += 1
            print("FAIL " + marker)
            for p in problems:
                print("    " + p)
        else:
            passed += 1
            print("PASS " + marker)
    print("{} passed, {} failed".format(passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
