//! The compiler's output as a user sees it, kept beside each fixture as
//! `NAME.stderr` and compared on the compiler version the snapshots were
//! written with.

use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};

/// The compiler release the snapshots are written with. Another version
/// renders some messages differently; its output is checked only by the
/// fixtures' `//~` lines.
pub const PINNED_RELEASE: &str = "1.95";

/// The variable that rewrites the snapshots instead of comparing them.
pub const BLESS_VAR: &str = "DS_BLESS";

/// Whether `release` (as `rustc -vV` prints it) is a stable release of the
/// pinned version.
pub fn is_pinned(release: &str) -> bool {
    release
        .strip_prefix(PINNED_RELEASE)
        .map_or(false, |rest| rest.starts_with('.') && !rest.contains('-'))
}

pub fn bless_requested() -> bool {
    std::env::var_os(BLESS_VAR).map_or(false, |value| !value.is_empty() && value != "0")
}

/// Rewrites the machine-dependent parts of the compiler's output: the
/// repository root (paths become relative to it, as Cargo shows them), the
/// scratch directory and the toolchain's own sources.
pub struct Normaliser {
    replacements: Vec<(String, &'static str)>,
}

impl Normaliser {
    pub fn new(root: &Path, scratch: &Path, sysroot: Option<&Path>) -> Normaliser {
        let mut replacements = vec![(format!("{}/", scratch.display()), "$OUT/")];
        if let Some(sysroot) = sysroot {
            replacements.push((
                format!("{}/lib/rustlib/src/rust/", sysroot.display()),
                "$RUST/",
            ));
        }
        replacements.push((format!("{}/", root.display()), ""));
        Normaliser { replacements }
    }

    pub fn apply(&self, text: &str) -> String {
        let mut text = text.to_string();
        for (from, to) in &self.replacements {
            text = text.replace(from.as_str(), to);
        }
        replace_remapped_sources(&text)
    }
}

/// `/rustc/<commit hash>/` (the toolchain's sources without rust-src) as
/// `$RUST/`.
fn replace_remapped_sources(text: &str) -> String {
    const PREFIX: &str = "/rustc/";
    let mut out = String::with_capacity(text.len());
    let mut rest = text;
    while let Some(at) = rest.find(PREFIX) {
        out += &rest[..at];
        let after = &rest[at + PREFIX.len()..];
        let hash_len = after.bytes().take_while(u8::is_ascii_hexdigit).count();
        if hash_len >= 7 && after[hash_len..].starts_with('/') {
            out += "$RUST/";
            rest = &after[hash_len + 1..];
        } else {
            out += PREFIX;
            rest = after;
        }
    }
    out + rest
}

/// The snapshot of the fixture at `fixture`.
pub fn path_of(fixture: &Path) -> PathBuf {
    fixture.with_extension("stderr")
}

/// The snapshot's text; an absent file reads as no output.
pub fn read(path: &Path) -> Result<Option<String>, String> {
    match fs::read_to_string(path) {
        Ok(text) => Ok(Some(text)),
        Err(e) if e.kind() == std::io::ErrorKind::NotFound => Ok(None),
        Err(e) => Err(format!("cannot read {}: {}", path.display(), e)),
    }
}

/// Makes the snapshot at `path` hold `output` (no file for no output);
/// says whether anything changed.
pub fn write(path: &Path, old: Option<&str>, output: &str) -> Result<bool, String> {
    let result = if output.is_empty() {
        if old.is_none() {
            return Ok(false);
        }
        fs::remove_file(path)
    } else {
        if old == Some(output) {
            return Ok(false);
        }
        fs::write(path, output)
    };
    result
        .map(|()| true)
        .map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

/// The lines of `old` and `new` that differ, marked `-` and `+`, with up
/// to `CONTEXT` unchanged lines around each change.
pub fn diff(old: &str, new: &str) -> String {
    const CONTEXT: usize = 2;
    let a: Vec<&str> = old.lines().collect();
    let b: Vec<&str> = new.lines().collect();
    // Longest common subsequence of lines, from the end; the snapshots are
    // tens of lines.
    let mut lcs = vec![vec![0u32; b.len() + 1]; a.len() + 1];
    for i in (0..a.len()).rev() {
        for j in (0..b.len()).rev() {
            lcs[i][j] = if a[i] == b[j] {
                lcs[i + 1][j + 1] + 1
            } else {
                lcs[i + 1][j].max(lcs[i][j + 1])
            };
        }
    }
    let mut lines: Vec<(char, &str)> = Vec::new();
    let (mut i, mut j) = (0, 0);
    while i < a.len() || j < b.len() {
        if i < a.len() && j < b.len() && a[i] == b[j] {
            lines.push((' ', a[i]));
            i += 1;
            j += 1;
        } else if i < a.len() && (j == b.len() || lcs[i + 1][j] >= lcs[i][j + 1]) {
            lines.push(('-', a[i]));
            i += 1;
        } else {
            lines.push(('+', b[j]));
            j += 1;
        }
    }
    let changed: Vec<usize> = (0..lines.len()).filter(|&k| lines[k].0 != ' ').collect();
    let near_change = |k: usize| changed.iter().any(|&c| c.abs_diff(k) <= CONTEXT);
    let mut out = String::new();
    let mut skipped = false;
    for (k, (mark, line)) in lines.iter().enumerate() {
        if near_change(k) {
            let _ = writeln!(out, "{} {}", mark, line);
            skipped = false;
        } else if !skipped {
            out += "  ...\n";
            skipped = true;
        }
    }
    out
}
