//! Compiles the C++ core and links it into the plug-in, finding the C++
//! compiler as crates that build C or C++ do (build_script/cxx.rs): `CXX`,
//! `CXXFLAGS`, `AR` and `CXXSTDLIB`, each also as `<VAR>_<target>` and
//! `HOST_<VAR>` (a proc macro runs on the host); with MSVC `cl.exe` and
//! `lib.exe`, from PATH or a Visual Studio installation. `cargo build -vv`
//! shows every command it runs.
//!
//! The core is compiled as the translation units listed in src/core.units,
//! each at the level given there whatever the profile (build_script/core.rs).
//! Cargo builds proc-macro crates at opt-level 0 by default, so the bridge
//! (src/bridge.rs) is compiled at opt-level 2 too, as a library of its own,
//! beside the core; at a consumer's opt-level above 0 Cargo optimises the
//! bridge itself and this one is skipped.
//!
//! This file is compiled before anything of the plug-in can start, so its
//! own compile time is on the path of every clean build: it and
//! build_script/ are written with plain loops and matches (see there).

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

#[path = "build_script/mod.rs"]
#[allow(unexpected_cfgs)]
mod build_script;

use build_script::cxx::{self, Cxx};
use build_script::{add_args, cargo, core, env_path, number, piece, pieces, program, show, wire};

fn main() {
    let root = env_path("CARGO_MANIFEST_DIR");
    let out_dir = env_path("OUT_DIR");
    wire::write_rust_constants(&root, &out_dir);
    cargo("rerun-if-changed", &root.join("build_script").display());
    let cargo_version = start_cargo_version();
    let bridge = bridge_command(&root);
    let cxx = Cxx::find();
    let mut jobs = Vec::new();
    let objects = core::add_units(&root, &cxx, &mut jobs);
    let units = jobs.len();
    if let Some(command) = bridge {
        jobs.push(command);
    }
    let results = cxx::run_all(&mut jobs, cxx::job_limit());
    core::link(&cxx, &objects, &results);
    let bridge_built = if results.len() > units {
        Some(results[units])
    } else {
        None
    };
    finish_bridge(cargo_version, bridge_built);
}

// The optimised bridge: the rlib compiled beside the core's units, and the
// cfgs that tell src/lib.rs to use it.

/// The cfg under which src/lib.rs uses the optimised bridge library instead
/// of compiling src/bridge.rs as a module (rustdoc always takes the module:
/// it is not given the library's search path).
const BRIDGE_CFG: &str = "data_struct_optimized_bridge";
/// Set when src/bridge.rs is compiled as that library.
const BRIDGE_LIBRARY_CFG: &str = "data_struct_bridge_library";

fn bridge_dir() -> PathBuf {
    env_path("OUT_DIR").join("bridge")
}

/// The bridge as a library at opt-level 2, by the compiler (and wrappers)
/// Cargo uses, with the flags Cargo gives the plug-in, so that it links
/// into it; `None` when Cargo optimises the plug-in itself.
fn bridge_command(root: &Path) -> Option<Command> {
    match env::var("OPT_LEVEL") {
        Ok(level) if level != "0" => return None,
        _ => {}
    }
    let rustc = program("RUSTC", "rustc");
    let dir = bridge_dir();
    let _ = fs::create_dir_all(&dir);
    // As Cargo runs rustc for this crate: `$RUSTC_WRAPPER
    // $RUSTC_WORKSPACE_WRAPPER $RUSTC`, the second given to the build
    // scripts of workspace members only (whose outputs Cargo keeps apart
    // per workspace wrapper, so that no rerun-if-env-changed is needed).
    let mut words: Vec<OsString> = Vec::new();
    for name in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
        match env::var_os(name) {
            Some(word) if !word.is_empty() => words.push(word),
            _ => {}
        }
    }
    words.push(rustc);
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]);
    let options = [
        "--crate-name",
        "data_struct_bridge",
        "--crate-type",
        "rlib",
        "--edition",
        "2021",
        "--cfg",
        BRIDGE_LIBRARY_CFG,
        "-C",
        "opt-level=2",
        "-C",
        "codegen-units=1",
        "-C",
        "debuginfo=0",
        "--cap-lints",
        "warn",
        "--out-dir",
    ];
    add_args(&mut command, &options);
    command.arg(&dir).arg(root.join("src/bridge.rs"));
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        add_args(&mut command, &pieces(&flags, "\x1f"));
    }
    cargo("rerun-if-changed", &root.join("src/bridge.rs").display());
    Some(command)
}

/// Starts `cargo --version`, which `finish_bridge` reads: Cargo before 1.80
/// warns about check-cfg lines instead of reading them.
fn start_cargo_version() -> Option<Child> {
    let mut command = Command::new(program("CARGO", "cargo"));
    command
        .arg("--version")
        .stdout(Stdio::piped())
        .stderr(Stdio::null());
    show(&command);
    command.spawn().ok()
}

/// Tells Cargo about the bridge's cfgs and, when `built` (whether the
/// bridge compiled, if it was tried), where the library is.
fn finish_bridge(cargo_version: Option<Child>, built: Option<bool>) {
    let mut minor = 0;
    if let Some(child) = cargo_version {
        if let Ok(output) = child.wait_with_output() {
            // `cargo 1.N.x (...)`
            minor = number(piece(&String::from_utf8_lossy(&output.stdout), " .", 2));
        }
    }
    if minor >= 80 {
        for cfg in &[BRIDGE_CFG, BRIDGE_LIBRARY_CFG] {
            println!("cargo:rustc-check-cfg=cfg({})", cfg);
        }
    }
    println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
    if built == Some(true) {
        println!("cargo:rustc-link-search=crate={}", bridge_dir().display());
        println!("cargo:rustc-cfg={}", BRIDGE_CFG);
    } else if built == Some(false) {
        println!("cargo:warning=the bridge could not be compiled optimised; expansion is slower");
    }
}
