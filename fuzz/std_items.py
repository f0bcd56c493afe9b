#!/usr/bin/env python3
"""Extracts the standard library's struct, enum and union definitions from
the toolchain's own sources, as seeds for the fuzz_entry corpus.

    python3 fuzz/std_items.py [--count N] [--out DIR]

The sources are the rust-src component ($SYSROOT/lib/rustlib/src/rust/library)
when it is installed, else the source pages of the rust-docs component
($SYSROOT/share/doc/rust/html/src). Each item, with its outer attributes and
without its comment lines, is written as a file of DIR (default fuzz/corpus/std) in the
fuzz_entry form: a first line of arguments, then the item. N (default 400)
items are kept, spread over the library's files and favouring the forms the
plug-in reads (lifetimes, const parameters, where clauses, attributes,
discriminants). The files are named by a hash of their contents, so running
the script again with another toolchain adds and removes only what changed.
"""

import argparse
import hashlib
import html
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

ITEM_START = re.compile(
    r"^(\s*)(pub(\s*\([^)]*\))?\s+)?(struct|enum|union)\s+[A-Za-z_][A-Za-z0-9_]*\b")
ATTRIBUTE_OR_DOC = re.compile(r"^\s*(#\[|///)")
LINE_ANCHOR = re.compile(r"^<a href=#\d+ id=\d+ data-nosnippet>\d+</a>")
TAG = re.compile(r"<[^>]*>")
MAX_SIZE = 8000  # fuzz/run.sh runs with -max_len=8192
ARGUMENTS = ["M", 'M, K = "std/item@1"', "", 'marker(Q, "std/q@1", fallback_by = "region")']


def sysroot():
    rustc = os.environ.get("RUSTC", "rustc")
    return subprocess.run([rustc, "--print", "sysroot"], stdout=subprocess.PIPE,
                          universal_newlines=True, check=True).stdout.strip()


def source_files(root):
    """(name, text) of every Rust source file of the library."""
    src = os.path.join(root, "lib", "rustlib", "src", "rust", "library")
    pages = os.path.join(root, "share", "doc", "rust", "html", "src")
    if os.path.isdir(src):
        base, suffix, convert = src, ".rs", lambda text: text
    elif os.path.isdir(pages):
        base, suffix, convert = pages, ".rs.html", page_source
    else:
        sys.exit("neither rust-src nor rust-docs is installed for " + root)
    for directory, _, names in sorted(os.walk(base)):
        for name in sorted(names):
            if name.endswith(suffix):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, base), convert(f.read())


def page_source(page):
    """The Rust source shown by a rustdoc source page."""
    lines = []
    for line in page.split("\n"):
        match = LINE_ANCHOR.match(line)
        if match:
            lines.append(html.unescape(TAG.sub("", line[match.end():])))
    return "\n".join(lines)


def item_end(text, start):
    """The end of the item that starts at `start`: past the `;` or the `}`
    that closes it at depth 0. Skips strings, characters and comments."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            if i < 0:
                return None
            continue
        if text.startswith("/*", i):
            i = text.find("*/", i) + 2
            if i < 2:
                return None
            continue
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c == "'" and re.match(r"'(\\.|[^\\'])'", text[i:i + 4]):
            i = text.index("'", i + 2)
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0 and c == "}":
                return i + 1
            if depth < 0:
                return None
        elif c == ";" and depth == 0:
            return i + 1
        i += 1
    return None


def items_of(text):
    lines = text.split("\n")
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line) + 1)
    for number, line in enumerate(lines):
        match = ITEM_START.match(line)
        if not match:
            continue
        first = number
        while first > 0 and ATTRIBUTE_OR_DOC.match(lines[first - 1]) and number - first < 40:
            first -= 1
        end = item_end(text, offsets[number] + len(match.group(1)))
        if end is None:
            continue
        item = text[offsets[first]:end]
        # The item's own indentation off every line.
        indent = len(match.group(1))
        item = "\n".join(l[indent:] if l[:indent].isspace() else l.lstrip()
                         for l in item.split("\n"))
        # Comment lines, doc comments included, only make the seeds longer.
        yield "\n".join(l for l in item.split("\n") if not l.lstrip().startswith("//"))


def interest(item):
    """How much of the grammar the plug-in reads an item shows."""
    score = 0
    head = item.split("{", 1)[0]
    for pattern in (r"'[a-z]", r"\bconst\b", r"\bwhere\b", r"#\[", r"=\s*-?\d", r"\bpub\(",
                    r"\bunion\b", r"\bdyn\b", r"\bfn\(", r"::", r"\[.*;"):
        score += bool(re.search(pattern, head if pattern == r"\bwhere\b" else item))
    return score


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=400)
    parser.add_argument("--out", default=os.path.join(HERE, "corpus", "std"))
    args = parser.parse_args()
    root = sysroot()
    found = {}
    for name, text in source_files(root):
        for item in items_of(text):
            if len(item) <= MAX_SIZE:
                found.setdefault(item, name)
    ranked = sorted(found, key=lambda item: (-interest(item), found[item], item))
    chosen = ranked[:args.count]
    os.makedirs(args.out, exist_ok=True)
    wanted = {}
    for n, item in enumerate(chosen):
        text = ARGUMENTS[n % len(ARGUMENTS)] + "\n" + item + "\n"
        wanted["std_" + hashlib.sha1(text.encode()).hexdigest()[:12]] = text
    for name in os.listdir(args.out):
        if name.startswith("std_") and name not in wanted:
            os.remove(os.path.join(args.out, name))
    for name, text in wanted.items():
        with open(os.path.join(args.out, name), "w", encoding="utf-8") as f:
            f.write(text)
    print("%d items found in %s, %d written to %s" % (len(found), root, len(wanted), args.out))


if __name__ == "__main__":
    main()
