//! The wire format's codes for the bridge: reads src/host/wire.def, the list
//! the core's enums are made from, and writes it as Rust constants to
//! `OUT_DIR/wire.rs`, which src/bridge.rs includes. A module of build.rs, so
//! that the bridge and the core cannot disagree on a code.

use std::fs;
use std::path::Path;

/// Writes `out_dir`/wire.rs from `root`/src/host/wire.def; leaves it alone
/// when it would not change, so that the bridge is not rebuilt for nothing.
pub fn write_rust_constants(root: &Path, out_dir: &Path) {
    let def = root.join("src/host/wire.def");
    let text =
        fs::read_to_string(&def).unwrap_or_else(|e| panic!("reading {}: {}", def.display(), e));
    let mut out = String::from("// Written by build.rs from src/host/wire.def.\n");
    for line in text.lines() {
        let line = line.trim();
        if !line.starts_with("DS_WIRE_") {
            continue;
        }
        let (kind, name, value) = match entry(line) {
            Some(entry) => entry,
            None => panic!("{}: cannot read the entry `{}`", def.display(), line),
        };
        let (prefix, ty) = match kind {
            "INPUT_MAGIC" => ("", "u32"),
            "INPUT_TAG" => ("TAG_", "u8"),
            "OUTPUT_OP" => ("OP_", "u8"),
            "DELIMITER" => ("DELIMITER_", "u8"),
            "SPACING" => ("SPACING_", "u8"),
            "STATUS" => ("STATUS_", "u32"),
            _ => panic!("{}: unknown kind of entry `{}`", def.display(), line),
        };
        out.push_str(&format!(
            "pub const {}{}: {} = {};\n",
            prefix,
            screaming_snake(name),
            ty,
            value
        ));
    }
    let path = out_dir.join("wire.rs");
    if fs::read_to_string(&path).map_or(false, |old| old == out) {
        return;
    }
    fs::write(&path, out).unwrap_or_else(|e| panic!("writing {}: {}", path.display(), e));
}

/// `DS_WIRE_KIND(Name, value)` as its three parts.
fn entry(line: &str) -> Option<(&str, &str, &str)> {
    let rest = line.strip_prefix("DS_WIRE_")?;
    let open = rest.find('(')?;
    let args = rest[open + 1..].strip_suffix(')')?;
    let mut parts = args.split(',').map(str::trim);
    let (name, value) = (parts.next()?, parts.next()?);
    if parts.next().is_some() || name.is_empty() || value.is_empty() {
        return None;
    }
    Some((&rest[..open], name, value))
}

/// `CopyItem` as `COPY_ITEM`.
fn screaming_snake(name: &str) -> String {
    let mut out = String::new();
    for (i, c) in name.chars().enumerate() {
        if c.is_ascii_uppercase() && i > 0 {
            out.push('_');
        }
        out.push(c.to_ascii_uppercase());
    }
    out
}
