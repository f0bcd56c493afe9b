//! The build machinery of the plug-in's build script, shared by the build
//! scripts of the preview tool and of the test crates, which take this
//! module with `#[path]` (a path build-dependency would not survive
//! `cargo package`):
//!
//! - `cxx`: the C++ compiler and archiver as crates that build C or C++
//!   find them, commands in the compiler's own syntax, one job runner, the
//!   link directives;
//! - `msvc`: the search for Visual Studio's C++ tools;
//! - `core`: the core's units (src/core.units), compiled and linked;
//! - `wire`: the wire format's codes as Rust constants for the bridge.
//!
//! This code is compiled before anything of the plug-in can start, so its
//! own compile time is on the path of every clean build. It is written with
//! plain loops and matches rather than iterator chains, closures and
//! combinators: each generic call is compiled anew for the build script,
//! and they were most of its compile time.

use std::env;
use std::ffi::OsString;
use std::fmt::{self, Display};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

pub mod core;
pub mod cxx;
#[cfg(any(windows, data_struct_every_host))]
pub mod msvc;
pub mod wire;

// Small helpers, plain loops: the first use of one of the standard
// library's splitting or trimming iterators costs the compiler about 25 M
// instructions here, where the whole script costs about 650 M.

pub const SPACE: &str = " \t\r\n";

/// The pieces of `text` between the bytes of `separators` (ASCII), empty
/// ones left out.
pub fn pieces<'a>(text: &'a str, separators: &str) -> Vec<&'a str> {
    let bytes = text.as_bytes();
    let mut pieces = Vec::new();
    let mut start = 0;
    let mut end = 0;
    while end <= bytes.len() {
        if end == bytes.len() || separators.as_bytes().contains(&bytes[end]) {
            if end > start {
                pieces.push(&text[start..end]);
            }
            start = end + 1;
        }
        end += 1;
    }
    pieces
}

/// Piece `n` of `text` (see `pieces`), or "".
pub fn piece<'a>(text: &'a str, separators: &str, n: usize) -> &'a str {
    let pieces = pieces(text, separators);
    if n < pieces.len() {
        pieces[n]
    } else {
        ""
    }
}

/// `text` as a decimal number, 0 when it is none.
pub fn number(text: &str) -> u32 {
    let digits = text.as_bytes();
    let mut value = 0;
    let mut i = 0;
    while i < digits.len() && digits[i].is_ascii_digit() && value < 100_000 {
        value = value * 10 + u32::from(digits[i] - b'0');
        i += 1;
    }
    if i == digits.len() {
        value
    } else {
        0
    }
}

/// Prints the directive `cargo:KEY=VALUE`.
pub fn cargo(key: &str, value: &dyn Display) {
    println!("cargo:{}={}", key, value);
}

pub fn add_args(command: &mut Command, args: &[&str]) {
    for arg in args {
        command.arg(arg);
    }
}

/// The value of a variable Cargo sets, or "".
pub fn env_text(name: &str) -> String {
    env::var(name).unwrap_or_default()
}

/// The program a variable Cargo sets names, else `default`.
pub fn program(name: &str, default: &str) -> OsString {
    match env::var_os(name) {
        Some(program) => program,
        None => OsString::from(default),
    }
}

/// The path a variable Cargo sets names.
pub fn env_path(name: &str) -> PathBuf {
    PathBuf::from(env::var_os(name).unwrap_or_default())
}

pub fn read(path: &Path) -> String {
    match fs::read_to_string(path) {
        Ok(text) => text,
        Err(e) => fail(format_args!("reading {}: {}", path.display(), e)),
    }
}

/// Ends the build script with one message.
pub fn fail(message: fmt::Arguments) -> ! {
    eprintln!("error: {}", message);
    std::process::exit(1);
}

/// Prints a command before it runs (Cargo shows it with -vv).
pub fn show(command: &Command) {
    println!("running: {:?}", command);
}
