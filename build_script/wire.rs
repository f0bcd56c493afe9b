//! The wire format's codes for the bridge: reads src/host/wire.def, the list
//! the core's enums are made from, and writes it as Rust constants to
//! `OUT_DIR/wire.rs`, which src/bridge.rs includes, so that the bridge and
//! the core cannot disagree on a code.

use super::{fail, pieces, read};
use std::fs;
use std::path::Path;

/// Writes `out_dir`/wire.rs from `root`/src/host/wire.def; leaves it alone
/// when it would not change, so that the bridge is not rebuilt for nothing.
pub fn write_rust_constants(root: &Path, out_dir: &Path) {
    let def = root.join("src/host/wire.def");
    let text = read(&def);
    let mut out = String::from("// Written by build.rs from src/host/wire.def.\n");
    for line in &pieces(&text, "\n") {
        // `DS_WIRE_KIND(Name, value)`
        let parts = pieces(line, "(), \t\r");
        if parts.is_empty() {
            continue;
        }
        let (prefix, ty) = match parts[0] {
            "DS_WIRE_INPUT_MAGIC" => ("", "u32"),
            "DS_WIRE_INPUT_TAG" => ("TAG_", "u8"),
            "DS_WIRE_OUTPUT_OP" => ("OP_", "u8"),
            "DS_WIRE_DELIMITER" => ("DELIMITER_", "u8"),
            "DS_WIRE_SPACING" => ("SPACING_", "u8"),
            "DS_WIRE_STATUS" => ("STATUS_", "u32"),
            other if other.starts_with("DS_WIRE_") => ("", ""),
            _ => continue,
        };
        if ty.is_empty() || parts.len() != 3 {
            fail(format_args!(
                "{}: cannot read the entry `{}`",
                def.display(),
                line
            ));
        }
        let name = screaming_snake(parts[1]);
        out.push_str(&format!(
            "pub const {}{}: {} = {};\n",
            prefix, name, ty, parts[2]
        ));
    }
    let path = out_dir.join("wire.rs");
    match fs::read(&path) {
        Ok(old) if old == out.as_bytes() => {}
        _ => {
            if let Err(e) = fs::write(&path, out) {
                fail(format_args!("writing {}: {}", path.display(), e));
            }
        }
    }
}

/// `CopyItem` as `COPY_ITEM` (names are ASCII).
fn screaming_snake(name: &str) -> String {
    let bytes = name.as_bytes();
    let mut out = String::new();
    let mut i = 0;
    while i < bytes.len() {
        if i > 0 && bytes[i].is_ascii_uppercase() {
            out.push('_');
        }
        out.push(char::from(bytes[i].to_ascii_uppercase()));
        i += 1;
    }
    out
}
