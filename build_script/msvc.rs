//! cl.exe and lib.exe, for `*-windows-msvc`: their syntax, and where they
//! are. cl's options replace GCC's one for one; the C runtime is the one
//! Rust links (/MD, /MT with crt-static); the archive is `NAME.lib`.
//!
//! When `CXX` is not set and `cl.exe` is not on PATH, Visual Studio's C++
//! tools are found as crates that build C or C++ find them: `vswhere.exe`
//! (in `%ProgramFiles(x86)%\Microsoft Visual Studio\Installer`) lists the
//! installations with the C++ tools; the newest whose layout holds them
//! gives `VC\Tools\MSVC\<version>\bin\Host<host>\<target>\cl.exe` (and
//! `lib.exe`), with its `include` and `lib\<target>`, and the newest
//! Windows SDK where the registry's `KitsRoot10` says (else in
//! `%ProgramFiles(x86)%\Windows Kits\10`) its
//! `Include\<version>\{ucrt,um,shared}` and `Lib\<version>\{ucrt,um}`:
//! `INCLUDE`, `LIB` and `PATH` (for cl's DLLs) are set on cl's commands.
//! The roots come from the registry (`reg.exe`) and from the variables
//! Windows sets, `ProgramFiles(x86)` (else `ProgramFiles`), which is also
//! how the tests point the search at a made-up installation (with a `reg`
//! of their own). Paths are text here: simpler to write out.
//!
//! Only the build script of a Windows host holds this module (see cxx.rs).

use super::cxx::{Cxx, Tool};
use super::{add_args, env_text, fail, number, pieces, show};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

pub const INSTALL: &str = "data-struct's core is C++20 and needs MSVC 19.29 (Visual Studio \
    2019 16.11) or later, or clang-cl 12 or later: install Visual Studio Build Tools with the \
    C++ workload (\"Desktop development with C++\"), or set CXX, or HOST_CXX, to the \
    compiler's command (`cl.exe` or `clang-cl`; AR to `lib.exe` or `llvm-lib`)";

/// Not /nologo: cl's banner, on stderr, is its version.
pub const PROBE_OPTIONS: &[&str] = &["/std:c++20", "/EP"];

/// Sets what `cxx` lacks of the tools, from PATH or an installation, and
/// the C runtime option.
pub fn find_tools(cxx: &mut Cxx, target: &str) {
    if cxx.compiler.text.is_empty() {
        match find(target, &env_text("HOST")) {
            Some((cl, lib)) => {
                if cxx.archiver.text.is_empty() {
                    cxx.archiver.text = lib;
                }
                cxx.compiler = cl;
            }
            None => fail(format_args!(
                "no C++ compiler: `cl.exe` is not on PATH and no Visual Studio or Build \
                 Tools installation with the C++ tools and a Windows SDK was found. {}",
                INSTALL
            )),
        }
    }
    if cxx.archiver.text.is_empty() {
        cxx.archiver.text = String::from("lib.exe");
    }
    // Rust links the release C runtime, statically with crt-static: the
    // core's objects must ask for the same one.
    let features = env_text("CARGO_CFG_TARGET_FEATURE");
    let crt_static = pieces(&features, ",").contains(&"crt-static");
    cxx.target_flag = String::from(if crt_static { "/MT" } else { "/MD" });
}

/// `_MSC_VER` as MSVC's version: 1928 is 19.28.
pub fn version(msc_ver: u32) -> String {
    format!("{}.{}", msc_ver / 100, msc_ver % 100)
}

/// Before an input file that starts with `/` (an absolute path outside
/// Windows, which clang-cl would take for an option), `--`.
pub fn before_input(command: &mut Command, source: &Path) {
    if source.to_string_lossy().starts_with("/") {
        command.arg("--");
    }
}

/// The command that compiles `source` to `object` in cl's syntax (see
/// `Cxx::compile`).
pub fn compile(
    cxx: &Cxx,
    source: &Path,
    object: &Path,
    level: &str,
    includes: &[&Path],
    defines: &[&str],
) -> Command {
    // cl has /Od, /O1 and /O2. -Og asks for optimised code without the
    // costly transformations: /O1 (the same optimiser, favouring small
    // code, so less inlining and unrolling) is the nearest; -O0 is /Od,
    // every level above -Og /O2. /EHsc: the core reports running out of
    // memory by an exception, caught at its entry.
    let level = match level {
        "-O0" => "/Od",
        "-Og" | "-O1" | "-Os" | "-Oz" => "/O1",
        _ => "/O2",
    };
    let mut command = cxx.compiler.command();
    let options = [
        "/nologo",
        "/std:c++20",
        level,
        "/DNDEBUG",
        "/EHsc",
        "/utf-8",
        "/Zc:__cplusplus",
        "/W4",
    ];
    add_args(&mut command, &options);
    cxx.add_settings(&mut command, ["/I", "/D"], includes, defines);
    let mut output = OsString::from("/Fo");
    output.push(object);
    command.arg("/c").arg(output);
    before_input(&mut command, source);
    command.arg(source);
    command
}

/// Makes `command` (lib.exe) write the archive `name` in `dir`; gives its
/// path.
pub fn archive(command: &mut Command, dir: &Path, name: &str) -> PathBuf {
    let archive = dir.join(format!("{}.lib", name));
    let mut output = OsString::from("/OUT:");
    output.push(&archive);
    command.arg("/NOLOGO").arg(output);
    archive
}

const SEPARATOR: &str = if cfg!(windows) { "\\" } else { "/" };
const LIST_SEPARATOR: &str = if cfg!(windows) { ";" } else { ":" };

/// Whether `program` is a file in a directory of PATH.
fn on_path(program: &str) -> bool {
    let path = env::var("PATH").unwrap_or_default();
    for dir in &pieces(&path, LIST_SEPARATOR) {
        if Path::new(&joined(&[dir, program])).is_file() {
            return true;
        }
    }
    false
}

/// Visual Studio's names for the processor of `triple`: the host's
/// directory of tools, the target's directory, the C++ tools' component.
fn names(triple: &str) -> Option<(&'static str, &'static str, &'static str)> {
    match super::cxx::arch(triple) {
        "x86_64" => Some(("HostX64", "x64", "x86.x64")),
        "x86" => Some(("HostX86", "x86", "x86.x64")),
        "aarch64" => Some(("HostARM64", "arm64", "ARM64")),
        _ => None,
    }
}

/// `cl.exe` and `lib.exe` from PATH, else those of the newest
/// installation that has them for `target` on `host`, and a Windows SDK,
/// with the variables cl needs.
fn find(target: &str, host: &str) -> Option<(Tool, String)> {
    if on_path("cl.exe") {
        return Some((Tool::new(String::from("cl.exe")), String::from("lib.exe")));
    }
    let (host_dir, host_arch, target_arch, component) = match (names(host), names(target)) {
        (Some(host), Some(target)) => (host.0, host.1, target.1, target.2),
        _ => return None,
    };
    let program_files = match env::var("ProgramFiles(x86)") {
        Ok(dir) => dir,
        Err(_) => env::var("ProgramFiles").unwrap_or_default(),
    };
    let vswhere = joined(&[
        &program_files,
        "Microsoft Visual Studio",
        "Installer",
        "vswhere.exe",
    ]);
    let requires = format!("Microsoft.VisualStudio.Component.VC.Tools.{}", component);
    let mut command = Command::new(vswhere);
    add_args(
        &mut command,
        &[
            "-products",
            "*",
            "-requires",
            &requires,
            "-format",
            "text",
            "-nologo",
        ],
    );
    command.stdin(Stdio::null()).stderr(Stdio::null());
    show(&command);
    let output = match command.output() {
        Ok(output) => output.stdout,
        Err(_) => return None,
    };
    // Per installation, `installationPath: C:\...` comes before
    // `installationVersion: 17.8.34330.188`.
    const PATH: &str = "installationPath: ";
    const VERSION: &str = "installationVersion: ";
    let text = String::from_utf8_lossy(&output);
    let mut best = String::new();
    let mut tools = String::new();
    let mut installation = "";
    for line in &pieces(&text, "\r\n") {
        if let Some(path) = line.strip_prefix(PATH) {
            installation = path;
        } else if let Some(version) = line.strip_prefix(VERSION) {
            let msvc = joined(&[installation, "VC", "Tools", "MSVC"]);
            if newer(version, &best) {
                if let Some(newest) =
                    newest_holding(&msvc, &["bin", host_dir, target_arch, "cl.exe"])
                {
                    best = String::from(version);
                    tools = joined(&[&msvc, &newest]);
                }
            }
        }
    }
    let sdk = match sdk_root() {
        Some(root) => root,
        None => joined(&[&program_files, "Windows Kits", "10"]),
    };
    let lib = joined(&[&sdk, "Lib"]);
    let version = match newest_holding(&lib, &["um", target_arch, "kernel32.lib"]) {
        Some(version) if !tools.is_empty() => version,
        _ => return None,
    };
    let include = joined(&[&sdk, "Include", &version]);
    let lib = joined(&[&lib, &version]);
    let bin = joined(&[&tools, "bin", host_dir]);
    let mut cl = Tool::new(joined(&[&bin, target_arch, "cl.exe"]));
    cl.env = [
        listed(
            "INCLUDE",
            &[
                &[&tools, "include"],
                &[&include, "ucrt"],
                &[&include, "um"],
                &[&include, "shared"],
            ],
        ),
        listed(
            "LIB",
            &[
                &[&tools, "lib", target_arch],
                &[&lib, "ucrt", target_arch],
                &[&lib, "um", target_arch],
            ],
        ),
        // A cross compiler's DLLs are the host's.
        listed("PATH", &[&[&bin, target_arch], &[&bin, host_arch]]),
    ];
    Some((cl, joined(&[&bin, target_arch, "lib.exe"])))
}

/// Where the Windows SDK is installed, as the registry says (`KitsRoot10`;
/// `reg query` prints `    KitsRoot10    REG_SZ    C:\...\Windows Kits\10\`).
fn sdk_root() -> Option<String> {
    let mut command = Command::new("reg");
    add_args(
        &mut command,
        &[
            "query",
            r"HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots",
            "/v",
            "KitsRoot10",
        ],
    );
    command.stdin(Stdio::null()).stderr(Stdio::null());
    show(&command);
    let output = command.output().ok()?;
    let text = String::from_utf8_lossy(&output.stdout);
    for line in text.lines() {
        if let Some((_, root)) = line.split_once("REG_SZ") {
            let root = root.trim().trim_end_matches(['\\', '/']);
            if !root.is_empty() {
                return Some(String::from(root));
            }
        }
    }
    None
}

/// `parts` joined as a path.
fn joined(parts: &[&str]) -> String {
    let mut path = String::from(parts[0]);
    for part in &parts[1..] {
        path.push_str(SEPARATOR);
        path.push_str(part);
    }
    path
}

/// The directories `dirs` (each as the parts of its path), then those of
/// the variable `name`, as that variable's value.
fn listed(name: &str, dirs: &[&[&str]]) -> String {
    let mut value = String::new();
    for dir in dirs {
        if !value.is_empty() {
            value.push_str(LIST_SEPARATOR);
        }
        value.push_str(&joined(dir));
    }
    match env::var(name) {
        Ok(old) if !old.is_empty() => {
            value.push_str(LIST_SEPARATOR);
            value.push_str(&old);
        }
        _ => {}
    }
    value
}

/// The name of the newest version directory in `dir` that holds the file
/// `inside` (the parts of its path).
fn newest_holding(dir: &str, inside: &[&str]) -> Option<String> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(_) => return None,
    };
    let mut best = String::new();
    for entry in entries {
        let name = match entry {
            Ok(entry) => entry.file_name(),
            Err(_) => continue,
        };
        let name = match name.to_str() {
            Some(name) if newer(name, &best) => name,
            _ => continue,
        };
        let mut file = joined(&[dir, name]);
        for part in inside {
            file.push_str(SEPARATOR);
            file.push_str(part);
        }
        if Path::new(&file).is_file() {
            best = String::from(name);
        }
    }
    if best.is_empty() {
        None
    } else {
        Some(best)
    }
}

/// Whether the dotted version `a` is newer than `b` ("" is the oldest).
fn newer(a: &str, b: &str) -> bool {
    let (a, b) = (pieces(a, "."), pieces(b, "."));
    let mut i = 0;
    while i < a.len() && i < b.len() {
        let (x, y) = (number(a[i]), number(b[i]));
        if x != y {
            return x > y;
        }
        i += 1;
    }
    a.len() > b.len()
}
