//! Visual Studio's C++ tools, for a shell where `cl.exe` is not on PATH,
//! found as crates that build C or C++ find them: `vswhere.exe` (in
//! `%ProgramFiles(x86)%\Microsoft Visual Studio\Installer`) lists the
//! installations with the C++ tools; the newest whose layout holds them
//! gives `VC\Tools\MSVC\<version>\bin\Host<host>\<target>\cl.exe` (and
//! `lib.exe`), with its `include` and `lib\<target>`, and the newest
//! Windows SDK in `%ProgramFiles(x86)%\Windows Kits\10` its
//! `Include\<version>\{ucrt,um,shared}` and `Lib\<version>\{ucrt,um}`:
//! `INCLUDE`, `LIB` and `PATH` (for cl's DLLs) are set on the tools'
//! commands. The roots come from the variables Windows sets,
//! `ProgramFiles(x86)` (else `ProgramFiles`), which is also how the tests
//! point the search at a made-up installation.

use super::cxx::Tool;
use super::{number, pieces, show};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// Whether `program` is a file in a directory of PATH.
pub fn on_path(program: &str) -> bool {
    let path = env::var_os("PATH").unwrap_or_default();
    for dir in env::split_paths(&path) {
        if dir.join(program).is_file() {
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

/// `cl.exe` and `lib.exe` of the newest installation that has them for
/// `target` on `host`, and a Windows SDK, with the variables they need.
pub fn find(target: &str, host: &str) -> Option<(Tool, Tool)> {
    let (host_dir, host_arch, _) = names(host)?;
    let (_, target_arch, component) = names(target)?;
    let program_files = match env::var_os("ProgramFiles(x86)") {
        Some(dir) => dir,
        None => env::var_os("ProgramFiles")?,
    };
    let program_files = PathBuf::from(program_files);
    let installer = program_files
        .join("Microsoft Visual Studio")
        .join("Installer");
    let mut command = Command::new(installer.join("vswhere.exe"));
    let requires = format!("Microsoft.VisualStudio.Component.VC.Tools.{}", component);
    command
        .args(["-products", "*", "-requires", requires.as_str()])
        .args(["-format", "text", "-nologo"])
        .stdin(Stdio::null())
        .stderr(Stdio::null());
    show(&command);
    let output = command.output().ok()?;
    // Per installation, `installationPath: C:\...` comes before
    // `installationVersion: 17.8.34330.188`.
    let text = String::from_utf8_lossy(&output.stdout);
    let cl = ["bin", host_dir, target_arch, "cl.exe"];
    let mut best = String::new();
    let mut tools = PathBuf::new();
    let mut installation = "";
    for line in &pieces(&text, "\r\n") {
        if let Some(path) = line.strip_prefix("installationPath: ") {
            installation = path;
        } else if let Some(version) = line.strip_prefix("installationVersion: ") {
            let msvc = Path::new(installation)
                .join("VC")
                .join("Tools")
                .join("MSVC");
            if newer(version, &best) {
                if let Some(newest) = newest_holding(&msvc, &cl) {
                    best = String::from(version);
                    tools = msvc.join(newest);
                }
            }
        }
    }
    if best.is_empty() {
        return None;
    }
    let sdk = program_files.join("Windows Kits").join("10");
    let version = newest_holding(&sdk.join("Lib"), &["um", target_arch, "kernel32.lib"])?;
    let sdk_include = sdk.join("Include").join(&version);
    let sdk_lib = sdk.join("Lib").join(&version);
    let bin = tools.join("bin").join(host_dir);
    let include = [
        tools.join("include"),
        sdk_include.join("ucrt"),
        sdk_include.join("um"),
        sdk_include.join("shared"),
    ];
    let lib = [
        tools.join("lib").join(target_arch),
        sdk_lib.join("ucrt").join(target_arch),
        sdk_lib.join("um").join(target_arch),
    ];
    // A cross compiler's DLLs are the host's.
    let path = [bin.join(target_arch), bin.join(host_arch)];
    let env = vec![
        ("INCLUDE", before("INCLUDE", &include)),
        ("LIB", before("LIB", &lib)),
        ("PATH", before("PATH", &path)),
    ];
    let mut cl = Tool::new(bin.join(target_arch).join("cl.exe").display().to_string());
    let mut lib = Tool::new(bin.join(target_arch).join("lib.exe").display().to_string());
    cl.env = env.clone();
    lib.env = env;
    Some((cl, lib))
}

/// `dirs`, then the directories the variable `name` holds, as its value.
fn before(name: &str, dirs: &[PathBuf]) -> OsString {
    let mut all = dirs.to_vec();
    if let Some(old) = env::var_os(name) {
        for dir in env::split_paths(&old) {
            all.push(dir);
        }
    }
    env::join_paths(all).unwrap_or_default()
}

/// The name of the newest version directory in `dir` that holds the file
/// `inside` (path components).
fn newest_holding(dir: &Path, inside: &[&str]) -> Option<String> {
    let mut best = String::new();
    for entry in fs::read_dir(dir).ok()? {
        let name = match entry {
            Ok(entry) => entry.file_name(),
            Err(_) => continue,
        };
        let name = match name.to_str() {
            Some(name) if newer(name, &best) => String::from(name),
            _ => continue,
        };
        let mut path = dir.join(&name);
        for part in inside {
            path.push(part);
        }
        if path.is_file() {
            best = name;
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
