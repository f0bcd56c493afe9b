#!/usr/bin/env python3
"""The package as a registry would serve it: `cargo package --offline
--no-verify`, then the .crate unpacked and used by path from a small
consumer crate, with the stand-ins of the libraries the generated code names,
built and run. That build must leave the unpacked crate as it was (what
cargo's own verification checks too, which would compile the crate a second
time).

Also checked in the .crate: both licence texts are there, and every relative
link of every markdown file in it (the README, the docs) names a file of the
package.

Works in target/package-check/ (the unpacked crate, the consumer and their
target directories), so that a second run rebuilds only when the .crate
changed.

    python3 package.py [--cargo CARGO]

Prints what it runs and one line per check, then `N passed, N failed`.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORK = os.path.join(ROOT, "target", "package-check")
LICENCES = ["LICENSE-MIT", "LICENSE-APACHE"]

# Markdown links [text](target) and images ![alt](target); the target ends at
# a space (a title may follow) or at the closing parenthesis.
LINK_RE = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s[^)]*)?\)")

CONSUMER_MANIFEST = """\
[package]
name = "package-consumer"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
data-struct = {{ path = "{crate}" }}
nolt_provider = {{ path = "{standins}/nolt_provider" }}
pemmery = {{ path = "{standins}/pemmery" }}

[workspace]
"""

CONSUMER_MAIN = """\
use data_struct::data_struct;
use nolt_provider::{DataMarker, KeyedDataMarker};

#[data_struct(FooV1Marker, marker(BarV1Marker, "consumer/bar@1", fallback_by = "region"))]
#[derive(pemmery::Pemm)]
#[pemmery(path = crate)]
pub struct FooV1<'data> {
    pub message: &'data str,
}

fn main() {
    let data: <FooV1Marker as DataMarker>::Harlable = FooV1 { message: "packaged" };
    assert_eq!(data.message, "packaged");
    assert_eq!(BarV1Marker::KEY.path(), "consumer/bar@1");
    assert_eq!(
        BarV1Marker::KEY.metadata().fallback_priority(),
        nolt_provider::_internal::LocaleFallbackPriority::Region
    );
    assert_eq!(FooV1Marker::PEMM, "pemmery(path=crate)");
    println!("consumer of the packaged crate: ok");
}
"""


def run(cmd, cwd, env=None):
    print("running: " + " ".join(cmd), flush=True)
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=1800)
    return proc.returncode, proc.stdout


def package_version():
    with open(os.path.join(ROOT, "Cargo.toml"), encoding="utf-8") as f:
        m = re.search(r'^version\s*=\s*"([^"]+)"', f.read(), re.M)
    return m.group(1)


def relative_links(text):
    """A markdown text's relative link targets, without #fragments."""
    links = []
    for target in LINK_RE.findall(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I) or target.startswith("#"):
            continue  # An address, or a place in the README itself.
        links.append(target.split("#", 1)[0])
    return links


def check_contents(crate_file, top):
    """Gives (problems, the markdown files whose links were checked)."""
    with tarfile.open(crate_file) as tar:
        names = set(tar.getnames())
        files = {n[len(top) + 1:] for n in names if n.startswith(top + "/")}
        markdown = {f: tar.extractfile(top + "/" + f).read().decode("utf-8")
                    for f in sorted(files) if f.endswith(".md")}
    problems = ["{} is not in the package".format(f) for f in LICENCES if f not in files]
    if "README.md" not in markdown:
        problems.append("README.md is not in the package")
    for source, text in markdown.items():
        for target in relative_links(text):
            path = os.path.normpath(os.path.join(os.path.dirname(source), target))
            if path not in files and not any(f.startswith(path + "/") for f in files):
                problems.append("{} links to {}, which is not in the package".format(
                    source, target))
    return problems, list(markdown)


def changes(unpacked, packaged):
    """What differs between the unpacked directory and the .crate's files."""
    found = {}
    for folder, _, names in os.walk(unpacked):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, unpacked).replace(os.sep, "/")] = f.read()
    problems = ["{} was added".format(n) for n in sorted(set(found) - set(packaged))]
    problems += ["{} was removed".format(n) for n in sorted(set(packaged) - set(found))]
    problems += ["{} was changed".format(n) for n in sorted(set(found) & set(packaged)) if found[n] != packaged[n]]
    return problems


def tally(what, problems, counts):
    print("{} {}".format("FAIL" if problems else "PASS", what), flush=True)
    for p in problems:
        print("    " + p)
    counts[1 if problems else 0] += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    args = parser.parse_args()
    counts = [0, 0]  # passed, failed

    env = dict(os.environ)
    # A target directory of its own: builds of the packaged crate must not
    # share fingerprints with the working tree's (a verifying cargo package
    # in target/ leaves the plug-in's build script pointing at the copy in
    # target/package/, and later builds of the tree miss its changes).
    env["CARGO_TARGET_DIR"] = os.path.join(WORK, "target")
    # A working tree with changes is what a developer tests; the packaged
    # files are what is checked.
    code, out = run([args.cargo, "package", "--offline", "--no-verify", "--allow-dirty", "-p", "data-struct"],
                    ROOT, env)
    summary = [l.strip() for l in out.splitlines() if l.strip().startswith("Packaged")]
    tally("cargo package --offline" + (": " + "; ".join(summary) if summary else ""),
          [] if code == 0 else ["exit {}".format(code)] + ["    " + l for l in out.splitlines()], counts)
    top = "data-struct-" + package_version()
    crate_file = os.path.join(WORK, "target", "package", top + ".crate")
    if code != 0 or not os.path.exists(crate_file):
        print("{} passed, {} failed".format(counts[0], counts[1] + 1))
        return 1

    problems, checked = check_contents(crate_file, top)
    tally("licence texts, and the links of {} in the package".format(", ".join(checked) or "none"),
          problems, counts)

    unpacked = os.path.join(WORK, "unpacked")
    with open(crate_file, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    stamp = os.path.join(WORK, "unpacked.sha256")
    with tarfile.open(crate_file) as tar:
        for member in tar.getmembers():
            if not os.path.normpath(member.name).startswith(top + os.sep) or member.issym() or member.islnk():
                tally("unpacking", ["unexpected entry in the .crate: " + member.name], counts)
                return 1
        packaged = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
        # Every file of a .crate has the same old mtime, and Cargo knows a
        # path dependency has changed by its files' mtimes: a changed .crate
        # is unpacked afresh with the files dated now, an unchanged one is
        # left as it was.
        if not os.path.exists(stamp) or open(stamp).read() != digest or not os.path.isdir(unpacked):
            shutil.rmtree(unpacked, ignore_errors=True)
            os.makedirs(unpacked)
            tar.extractall(unpacked)
            for folder, _, names in os.walk(unpacked):
                for name in names:
                    os.utime(os.path.join(folder, name))
            with open(stamp, "w") as f:
                f.write(digest)

    consumer = os.path.join(WORK, "consumer")
    os.makedirs(os.path.join(consumer, "src"), exist_ok=True)
    manifest = CONSUMER_MANIFEST.format(crate=os.path.join(unpacked, top).replace("\\", "/"),
                                        standins=os.path.join(ROOT, "tests", "standins").replace("\\", "/"))
    for name, text in (("Cargo.toml", manifest), (os.path.join("src", "main.rs"), CONSUMER_MAIN)):
        path = os.path.join(consumer, name)
        if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    # The unpacked files keep the mtimes the .crate gives them, which can be
    # older than a previous check's build: a target directory kept from then
    # would count a changed build script as built already.
    target = os.path.join(WORK, "consumer-target")
    shutil.rmtree(target, ignore_errors=True)
    env["CARGO_TARGET_DIR"] = target
    code, out = run([args.cargo, "run", "--offline", "-q"], consumer, env)
    tally("a consumer builds and runs with the packaged crate",
          [] if code == 0 and "ok" in out else ["exit {}".format(code)] + ["    " + l for l in out.splitlines()],
          counts)
    tally("the build leaves the unpacked crate as it was", changes(unpacked, packaged), counts)

    print("{} passed, {} failed".format(*counts))
    return 1 if counts[1] else 0


if __name__ == "__main__":
    sys.exit(main())
