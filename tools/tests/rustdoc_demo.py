#!/usr/bin/env python3
"""rustdoc as a client: `cargo doc` with warnings denied and without
`--no-deps` (so the plug-in itself is documented too), on the demo crate and
on a consumer outside the repository that depends on the plug-in by path;
then checks that each marker's page shows its doc text and links to the data
struct's page (an intra-doc link that resolved), and that the attribute's
page, the guide, shows none of the marks its checks read and has no broken
link within it. The consumer denies missing docs, so everything generated
for it, the stand-in derives' output too, must be documented. The consumer
is documented again by the oldest supported toolchain (Debian's
/usr/bin/cargo and /usr/bin/rustc 1.63, when there) and the plug-in as
documentation hosts build it (nightly rustdoc, `--cfg docsrs`, when a
nightly toolchain is installed); a missing toolchain is said, not failed.

    python3 rustdoc_demo.py [--cargo CARGO]

Prints what it runs and one line per check, then `N passed, N failed`.
"""

import argparse
import html
import os
import re
import subprocess
import shutil
import sys
import tempfile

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


# The consumer outside the repository: one keyed marker on a struct.
CONSUMER_MANIFEST = """[package]
name = "doc_consumer"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
data-struct = {{ path = "{root}" }}
nolt_provider = {{ path = "{root}/tests/standins/nolt_provider" }}
pemmery = {{ path = "{root}/tests/standins/pemmery" }}

[workspace]
"""
# Every generated item is documented, the stand-in derives' too: the
# consumer denies missing docs.
CONSUMER_SOURCE = """//! Documents data structs declared through the plug-in.
#![deny(missing_docs)]

use data_struct::data_struct;

/// A record.
#[data_struct(RecordV1Marker = "consumer/record@1")]
pub struct RecordV1<'data> {
    /// Its text.
    pub text: &'data str,
}

/// Words, embedded.
#[data_struct(WordsV1Marker)]
#[derive(pemmery::Pemm)]
#[pemmery(path = crate::words)]
pub struct WordsV1 {
    /// One word.
    pub word: u32,
}
"""
CONSUMER_MARKERS = {
    "RecordV1Marker": [
        "Marker type for RecordV1: \u201cconsumer/record@1\u201d",
        "Fallback priority: language (default)",
    ],
}


def check_pages(docs, markers, item_page):
    """One (name, problems) per marker page under `docs`."""
    results = []
    for marker, lines in sorted(markers.items()):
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
            if 'href="{}"'.format(item_page) not in block:
                problems.append("no link to " + item_page)
            shown = text_of(block)
            for line in lines:
                if line not in shown:
                    problems.append("doc line {!r} not shown; shown: {!r}".format(line, shown))
        results.append((marker, problems))
    return results


ATTRIBUTE_PAGE = os.path.join("data_struct", "attr.data_struct.html")
# What the guide's checks read, which a reader must not see.
HARNESS_MARKS = ["// example:", "//~", "// data-struct-expand", "<!--"]


def check_attribute_page(docs):
    """The attribute's page, which is the guide: no harness mark shows in
    its text, and every link within the page reaches a heading."""
    path = os.path.join(docs, ATTRIBUTE_PAGE)
    try:
        with open(path, encoding="utf-8") as f:
            page = f.read()
    except OSError as e:
        return ["cannot read {}: {}".format(path, e)]
    shown = html.unescape(re.sub(r"<[^>]+>", "", re.sub(r"<!--.*?-->", "", page, flags=re.S)))
    problems = ["the page shows {!r}".format(mark) for mark in HARNESS_MARKS if mark in shown]
    ids = set(re.findall(r' id="([^"]+)"', page))
    for target in sorted(set(re.findall(r'href="#([^"]+)"', page))):
        if target not in ids:
            problems.append("a link to #{}, which is no heading of the page".format(target))
    if "compile_fail" not in page:
        problems.append("no failing example on the page: is it the guide?")
    return problems


def cargo_doc(label, cmd, cwd, env):
    """Runs `cmd`; the problems, if it failed."""
    flags = env.get("RUSTDOCFLAGS", "")
    print("{}: running: RUSTDOCFLAGS='{}' {}".format(label, flags, " ".join(cmd)), flush=True)
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    if proc.returncode == 0:
        return []
    return [proc.stdout, "cargo doc failed (exit {}): a rustdoc warning, such as a broken "
            "intra-doc link, is an error here".format(proc.returncode)]


def old_toolchain():
    """Debian's cargo and rustc 1.63, or None."""
    cargo, rustc = "/usr/bin/cargo", "/usr/bin/rustc"
    if not (os.path.exists(cargo) and os.path.exists(rustc)):
        return None
    out = subprocess.run([rustc, "--version"], stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    return (cargo, rustc) if out.startswith("rustc 1.63.") else None


def has_nightly(cargo):
    try:
        return subprocess.run([cargo, "+nightly", "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    args = parser.parse_args()

    env = dict(os.environ)
    env["RUSTDOCFLAGS"] = (env.get("RUSTDOCFLAGS", "") + " -D warnings").strip()
    target = env.get("CARGO_TARGET_DIR", os.path.join(ROOT, "target"))
    env["CARGO_TARGET_DIR"] = target
    consumer = tempfile.mkdtemp(prefix="ds-doc-consumer-")
    os.makedirs(os.path.join(consumer, "src"))
    with open(os.path.join(consumer, "Cargo.toml"), "w") as f:
        f.write(CONSUMER_MANIFEST.format(root=ROOT.replace("\\", "/")))
    with open(os.path.join(consumer, "src", "lib.rs"), "w") as f:
        f.write(CONSUMER_SOURCE)

    # (label, command, directory, environment, [(docs, markers, item page)],
    #  documentation holding the attribute's page or None)
    runs = [
        ("demo", [args.cargo, "doc", "-p", "demo"], ROOT, env,
         [(os.path.join(target, "doc", "demo"), MARKERS, ITEM_PAGE)], os.path.join(target, "doc")),
        ("consumer", [args.cargo, "doc"], consumer, env,
         [(os.path.join(target, "doc", "doc_consumer"), CONSUMER_MARKERS, "struct.RecordV1.html")], None),
    ]
    old = old_toolchain()
    if old:
        old_env = dict(env, RUSTC=old[1], RUSTDOC="/usr/bin/rustdoc",
                       CARGO_TARGET_DIR=os.path.join(ROOT, "target", "msrv"))
        old_env.pop("RUSTC_WRAPPER", None)
        old_docs = os.path.join(old_env["CARGO_TARGET_DIR"], "doc")
        runs.append(("demo, Rust 1.63", [old[0], "doc", "--locked", "-p", "demo"], ROOT, old_env,
                     [(os.path.join(old_docs, "demo"), MARKERS, ITEM_PAGE)], old_docs))
        runs.append(("consumer, Rust 1.63", [old[0], "doc"], consumer, old_env,
                     [(os.path.join(old_docs, "doc_consumer"), CONSUMER_MARKERS,
                       "struct.RecordV1.html")], None))
    else:
        print("note: no /usr/bin/cargo with rustc 1.63: the oldest toolchain is not tried")
    if has_nightly(args.cargo):
        host_env = dict(env, RUSTDOCFLAGS="--cfg docsrs -D warnings",
                        CARGO_TARGET_DIR=os.path.join(ROOT, "target", "docsrs"))
        runs.append(("plug-in, nightly --cfg docsrs",
                     [args.cargo, "+nightly", "doc", "-p", "data-struct"], ROOT, host_env, [],
                     os.path.join(host_env["CARGO_TARGET_DIR"], "doc")))
        runs.append(("consumer, nightly --cfg docsrs", [args.cargo, "+nightly", "doc"], consumer,
                     host_env, [], None))
    else:
        print("note: no nightly toolchain: the documentation hosts' build is not tried")

    passed = failed = 0
    try:
        for label, cmd, cwd, run_env, pages, attribute_docs in runs:
            results = []
            # Each toolchain writes the lock file its own way.
            if os.path.exists(os.path.join(consumer, "Cargo.lock")):
                os.remove(os.path.join(consumer, "Cargo.lock"))
            problems = cargo_doc(label, cmd, cwd, run_env)
            if problems:
                results.append((label, problems))
            else:
                results.append((label + ": cargo doc", []))
                for docs, markers, item_page in pages:
                    print("checking the marker pages in " + docs, flush=True)
                    results += [(label + ": " + m, p) for m, p in check_pages(docs, markers, item_page)]
                if attribute_docs:
                    results.append((label + ": the attribute's page", check_attribute_page(attribute_docs)))
            for name, problems in results:
                if problems:
                    failed += 1
                    print("FAIL " + name)
                    for p in problems:
                        print("    " + p)
                else:
                    passed += 1
                    print("PASS " + name)
    finally:
        shutil.rmtree(consumer, ignore_errors=True)
    print("{} passed, {} failed".format(passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
