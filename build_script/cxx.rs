//! The C++ compiler and archiver, found as crates that build C or C++ find
//! them: `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB`, each also as
//! `<VAR>_<target>` and `HOST_<VAR>` (a proc macro runs on the host), else
//! `c++` and `ar`; on `*-windows-msvc` `cl.exe` and `lib.exe` (or what
//! `CXX` and `AR` name there, such as `clang-cl` and `llvm-lib`), driven in
//! their own syntax, from PATH or from a Visual Studio installation
//! (`msvc`). The commands are made here in the tool's syntax, run by one
//! job runner, and printed as they run (`cargo build -vv` shows them).

use super::{
    add_args, cargo, env_path, env_text, fail, holds, msvc, number, piece, pieces, show, SPACE,
};
use std::env;
use std::ffi::OsString;
use std::fmt::{self, Display};
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// A command from a variable such as `CXX`, which may hold a wrapper and
/// arguments (`ccache g++`), with what its runs need set; never blank.
pub struct Tool {
    text: String,
    /// Set on each run: `INCLUDE`, `LIB` and `PATH` for a `cl.exe` found in
    /// a Visual Studio installation.
    pub env: Vec<(&'static str, OsString)>,
}

impl Tool {
    pub fn new(text: String) -> Tool {
        Tool {
            text,
            env: Vec::new(),
        }
    }

    pub fn command(&self) -> Command {
        // The whole text when it names a file (its path may hold spaces),
        // else its words: a wrapper and its arguments.
        let mut command = if Path::new(&self.text).is_file() {
            Command::new(&self.text)
        } else {
            let words = pieces(&self.text, SPACE);
            let mut command = Command::new(words[0]);
            add_args(&mut command, &words[1..]);
            command
        };
        for (key, value) in &self.env {
            command.env(key, value);
        }
        command
    }
}

impl Display for Tool {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&self.text)
    }
}

/// The C++ tools for the host, as found, and how to drive them.
pub struct Cxx {
    pub compiler: Tool,
    pub archiver: Tool,
    /// `CXXFLAGS`, which go after the options of ours.
    flags: Vec<String>,
    /// cl's syntax (`*-windows-msvc`), else GCC's.
    msvc: bool,
    /// Options of every compiler run for the target: the C runtime (cl),
    /// the deployment target (macOS).
    target_flags: Vec<String>,
    /// The C++ runtime library to link, "" for none, and whether statically.
    stdlib: String,
    static_stdlib: bool,
}

/// A variable's value, and whether it came from its plain name (`CXX`
/// rather than `HOST_CXX` or `CXX_<target>`).
struct Setting {
    value: String,
    plain: bool,
}

/// The first of `<NAME>_<target>` (as it is, then with `_` for `-`),
/// `HOST_<NAME>` and `<NAME>` that is set; each tried is watched.
fn lookup(name: &str, target: &str) -> Option<Setting> {
    let keys = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, underscored(target)),
        format!("HOST_{}", name),
        String::from(name),
    ];
    for key in &keys {
        cargo("rerun-if-env-changed", key);
        if let Ok(value) = env::var(key) {
            let plain = key == name;
            return Some(Setting { value, plain });
        }
    }
    None
}

/// The setting's value, unless it is blank or (`skip_plain`) it came from
/// the plain name; else `default`.
fn kept(setting: Option<Setting>, skip_plain: bool, default: &str) -> String {
    match setting {
        Some(s) if skip_plain && s.plain => String::from(default),
        Some(s) if !pieces(&s.value, SPACE).is_empty() => s.value,
        _ => String::from(default),
    }
}

const INSTALL: &str = "data-struct's core is C++20 and needs g++ 10 or later or clang 12 or \
    later (on Debian or Ubuntu: `sudo apt-get install g++`); set CXX, or HOST_CXX, to the \
    compiler's command";
const INSTALL_MSVC: &str = "data-struct's core is C++20 and needs MSVC 19.29 (Visual Studio \
    2019 16.11) or later, or clang-cl 12 or later: install Visual Studio Build Tools with the \
    C++ workload (\"Desktop development with C++\"), or set CXX, or HOST_CXX, to the \
    compiler's command (`cl.exe` or `clang-cl`; AR to `lib.exe` or `llvm-lib`)";

impl Cxx {
    /// Reads the variables (Cargo reruns the build script when one
    /// changes), finds the tools and checks the compiler once, up front,
    /// so that a missing or old one gets one message.
    pub fn find() -> Cxx {
        let target = env_text("TARGET");
        let os = env_text("CARGO_CFG_TARGET_OS");
        let msvc = env_text("CARGO_CFG_TARGET_ENV") == "msvc";
        let cxx = lookup("CXX", &target);
        let cxxflags = lookup("CXXFLAGS", &target);
        let ar = lookup("AR", &target);
        let stdlib = lookup("CXXSTDLIB", &target);
        // A plain `CXX` may be meant for the target of a cross build, which
        // a proc macro is not compiled for: then its companions are too.
        let skip_plain = match &cxx {
            Some(s) if s.plain && !msvc && !pieces(&s.value, SPACE).is_empty() => {
                compiles_for_other_arch(&s.value, &target)
            }
            _ => false,
        };
        let mut compiler = Tool::new(kept(cxx, skip_plain, ""));
        let mut archiver = Tool::new(kept(ar, skip_plain, ""));
        if compiler.text.is_empty() && msvc && !msvc::on_path("cl.exe") {
            match msvc::find(&target, &env_text("HOST")) {
                Some((cl, lib)) => {
                    if archiver.text.is_empty() {
                        archiver = lib;
                    }
                    compiler = cl;
                }
                None => fail(format_args!(
                    "no C++ compiler: `cl.exe` is not on PATH and no Visual Studio or Build \
                     Tools installation with the C++ tools and a Windows SDK was found. {}",
                    INSTALL_MSVC
                )),
            }
        }
        if compiler.text.is_empty() {
            compiler.text = String::from(if msvc { "cl.exe" } else { "c++" });
        }
        if archiver.text.is_empty() {
            archiver.text = String::from(if msvc { "lib.exe" } else { "ar" });
        }
        let mut flags = Vec::new();
        for flag in &pieces(&kept(cxxflags, skip_plain, ""), SPACE) {
            flags.push(String::from(*flag));
        }
        let mut target_flags = Vec::new();
        if msvc {
            // Rust links the release C runtime, statically with crt-static:
            // the core's objects must ask for the same one.
            let features = env_text("CARGO_CFG_TARGET_FEATURE");
            let crt_static = pieces(&features, ",").contains(&"crt-static");
            target_flags.push(String::from(if crt_static { "/MT" } else { "/MD" }));
        } else if os == "macos" {
            target_flags.push(format!(
                "-mmacosx-version-min={}",
                macos_deployment_target(&target)
            ));
        }
        // Set but empty, CXXSTDLIB means none. cl's objects name their C++
        // runtime themselves; on Windows with GNU tools it is linked
        // statically, so that the plug-in loads without its DLL on PATH.
        let (stdlib, static_stdlib) = match stdlib {
            Some(s) => (s.value, false),
            None if msvc => (String::new(), false),
            None if os == "windows" => (String::from("stdc++"), true),
            None if os == "macos" || os == "ios" || os.ends_with("bsd") => {
                (String::from("c++"), false)
            }
            None => (String::from("stdc++"), false),
        };
        let cxx = Cxx {
            compiler,
            archiver,
            flags,
            msvc,
            target_flags,
            stdlib,
            static_stdlib,
        };
        cxx.check_compiler();
        cxx
    }

    /// Runs the compiler's preprocessor on a probe of its kind and version,
    /// with the options of a compile.
    fn check_compiler(&self) {
        const PROBE: &str = "#if defined(__apple_build_version__)\n\
            ds_compiler apple-clang __clang_major__ 13\n\
            #elif defined(__clang__) && defined(_MSC_VER)\n\
            ds_compiler clang-cl __clang_major__ 12\n\
            #elif defined(__clang__)\nds_compiler clang __clang_major__ 12\n\
            #elif defined(__GNUC__)\nds_compiler GCC __GNUC__ 10\n\
            #elif defined(_MSC_VER)\nds_compiler MSVC _MSC_VER 1929\n#endif\n";
        let install = if self.msvc { INSTALL_MSVC } else { INSTALL };
        // Should the probe not be written, the compiler says so.
        let probe = env_path("OUT_DIR").join("compiler_probe.cpp");
        let _ = fs::write(&probe, PROBE);
        let mut command = self.compiler.command();
        // Not /nologo: cl's banner, on stderr, is its version.
        add_args(
            &mut command,
            if self.msvc {
                &["/std:c++20", "/EP"]
            } else {
                &["-std=c++20", "-E", "-P"]
            },
        );
        command.args(&self.target_flags).args(&self.flags);
        if self.msvc {
            input(&mut command, &probe);
        } else {
            command.arg(&probe);
        }
        command.stdin(Stdio::null());
        show(&command);
        let output = match command.output() {
            Ok(output) => output,
            Err(e) => fail(format_args!(
                "cannot run the C++ compiler `{}`: {}. {}",
                self.compiler, e, install
            )),
        };
        // `ds_compiler NAME VERSION LEAST`, from the probe.
        let stdout = String::from_utf8_lossy(&output.stdout);
        let words = pieces(&stdout, SPACE);
        if words.len() >= 4 && words[0] == "ds_compiler" {
            let version = number(words[2]);
            if version != 0 && version < number(words[3]) {
                // _MSC_VER 1928 is MSVC 19.28.
                let version = if words[1] == "MSVC" {
                    format!("{}.{}", version / 100, version % 100)
                } else {
                    version.to_string()
                };
                fail(format_args!(
                    "the C++ compiler `{}` is {} {}, too old. {}",
                    self.compiler, words[1], version, install
                ));
            }
        }
        if output.status.success() {
            return;
        }
        let stderr = String::from_utf8_lossy(&output.stderr);
        let lines = pieces(&stderr, "\r\n");
        let mut version = String::new();
        if !lines.is_empty() && lines[0].starts_with("Microsoft") {
            version.push_str(lines[0]);
        } else {
            let mut command = self.compiler.command();
            command.arg("--version");
            version = first_line_of(command).unwrap_or_default();
        }
        let mut message = "";
        for line in &lines {
            if message.is_empty() || (holds(line, "error") && !holds(message, "error")) {
                message = line;
            }
        }
        fail(format_args!(
            "the C++ compiler `{}` ({}) failed on C++20 with the flags given: {} {}",
            self.compiler, version, message, install
        ));
    }

    /// The command that compiles `source` to `object` at `level` (GCC's
    /// spelling, as src/core.units gives it), with `includes` and
    /// `defines` (`NAME=VALUE`), then CXXFLAGS.
    pub fn compile(
        &self,
        source: &Path,
        object: &Path,
        level: &str,
        includes: &[PathBuf],
        defines: &[String],
    ) -> Command {
        let mut command = self.compiler.command();
        let (include, define) = if self.msvc {
            // cl has /Od, /O1 and /O2. -Og asks for optimised code without
            // the costly transformations: /O1 (the same optimiser, favouring
            // small code, so less inlining and unrolling) is the nearest;
            // -O0 is /Od, every level above -Og /O2. /EHsc: the core reports
            // running out of memory by an exception, caught at its entry.
            let level = match level {
                "-O0" => "/Od",
                "-Og" | "-O1" | "-Os" | "-Oz" => "/O1",
                _ => "/O2",
            };
            let flags = [
                "/nologo",
                "/std:c++20",
                level,
                "/DNDEBUG",
                "/EHsc",
                "/utf-8",
                "/Zc:__cplusplus",
                "/W4",
            ];
            add_args(&mut command, &flags);
            ("/I", "/D")
        } else {
            let flags = [
                "-std=c++20",
                level,
                "-DNDEBUG",
                "-fPIC",
                "-fvisibility=hidden",
                "-Wall",
                "-Wextra",
            ];
            add_args(&mut command, &flags);
            ("-I", "-D")
        };
        command.args(&self.target_flags);
        for dir in includes {
            command.arg(include).arg(dir);
        }
        for define_one in defines {
            command.arg(format!("{}{}", define, define_one));
        }
        command.args(&self.flags);
        if self.msvc {
            let mut output = OsString::from("/Fo");
            output.push(object);
            command.arg("/c").arg(output);
            input(&mut command, source);
        } else {
            command.arg("-c").arg(source).arg("-o").arg(object);
        }
        command
    }

    /// The object file `name` in `dir`, named as the compiler names them.
    pub fn object(&self, dir: &Path, name: &str) -> PathBuf {
        dir.join(format!("{}.{}", name, if self.msvc { "obj" } else { "o" }))
    }

    /// Archives `objects` as the static library `name` in `dir`, named as
    /// rustc looks for it (`NAME.lib` with MSVC, `libNAME.a` elsewhere);
    /// says whether that succeeded.
    pub fn archive(&self, dir: &Path, name: &str, objects: &[PathBuf]) -> bool {
        let mut command = self.archiver.command();
        let archive = if self.msvc {
            let archive = dir.join(format!("{}.lib", name));
            let mut output = OsString::from("/OUT:");
            output.push(&archive);
            command.arg("/NOLOGO").arg(output);
            archive
        } else {
            let archive = dir.join(format!("lib{}.a", name));
            command.arg("crs").arg(&archive);
            archive
        };
        let _ = fs::remove_file(&archive);
        command.args(objects);
        run_all(&mut [command], 1)[0]
    }

    /// Tells Cargo to link the static library `name` archived in `dir`.
    pub fn link_static(&self, dir: &Path, name: &str) {
        cargo(
            "rustc-link-search",
            &format_args!("native={}", dir.display()),
        );
        cargo("rustc-link-lib", &format_args!("static={}", name));
    }

    /// Tells Cargo to link the C++ runtime library, if one is to be named.
    pub fn link_runtime(&self) {
        if !self.stdlib.is_empty() {
            let kind = if self.static_stdlib {
                "static"
            } else {
                "dylib"
            };
            cargo("rustc-link-lib", &format_args!("{}={}", kind, self.stdlib));
        }
    }
}

/// Adds `source` to a command in cl's syntax, after `--` when it starts
/// with `/` (an absolute path outside Windows, which clang-cl would take
/// for an option).
fn input(command: &mut Command, source: &Path) {
    if source.to_string_lossy().starts_with("/") {
        command.arg("--");
    }
    command.arg(source);
}

/// The deployment target for macOS: `MACOSX_DEPLOYMENT_TARGET`, else
/// rustc's default for `target` (which it prints since 1.71), else that of
/// the rustc releases before.
fn macos_deployment_target(target: &str) -> String {
    cargo("rerun-if-env-changed", &"MACOSX_DEPLOYMENT_TARGET");
    match env::var("MACOSX_DEPLOYMENT_TARGET") {
        Ok(version) if !version.is_empty() => return version,
        _ => {}
    }
    let mut command = Command::new(env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()));
    add_args(
        &mut command,
        &["--target", target, "--print", "deployment-target"],
    );
    // `MACOSX_DEPLOYMENT_TARGET=10.12`
    let line = first_line_of(command).unwrap_or_default();
    let version = piece(&line, "=", 1);
    if !version.is_empty() {
        return String::from(version);
    }
    String::from(if arch(target) == "aarch64" {
        "11.0"
    } else {
        "10.7"
    })
}

/// At most how many commands to run at once: Cargo's `NUM_JOBS`.
pub fn job_limit() -> usize {
    match number(&env_text("NUM_JOBS")) {
        0 => 1,
        n => n as usize,
    }
}

/// Runs `commands`, at most `limit` at once, in order, printing each
/// command line (Cargo shows it with -vv) and passing the commands'
/// messages on to Cargo's log; says which succeeded.
pub fn run_all(commands: &mut [Command], limit: usize) -> Vec<bool> {
    let out_dir = env_path("OUT_DIR");
    let log = |job: usize| out_dir.join(format!("job{}.log", job));
    let mut results = Vec::new();
    let mut running: Vec<(usize, Child)> = Vec::new();
    loop {
        let next = results.len();
        if running.len() < limit && next < commands.len() {
            let command = &mut commands[next];
            show(command);
            results.push(false);
            // A file, not a pipe: a child with many messages must not block.
            let spawned = match fs::File::create(log(next)) {
                Ok(log) => command.stdout(Stdio::null()).stderr(log).spawn(),
                Err(e) => Err(e),
            };
            match spawned {
                Ok(child) => running.push((next, child)),
                Err(e) => eprintln!("cannot run {:?}: {}", command.get_program(), e),
            }
            continue;
        }
        if running.is_empty() {
            return results;
        }
        let mut at = 0;
        while at < running.len() && matches!(running[at].1.try_wait(), Ok(None)) {
            at += 1;
        }
        if at == running.len() {
            std::thread::sleep(std::time::Duration::from_millis(5));
            continue;
        }
        let (index, mut child) = running.swap_remove(at);
        results[index] = matches!(child.wait(), Ok(status) if status.success());
        if let Ok(messages) = fs::read(log(index)) {
            let _ = io::stderr().write_all(&messages);
        }
    }
}

/// Whether the compiler `command` builds for another processor than
/// `target`'s (by `-dumpmachine`), which it then says in a warning.
fn compiles_for_other_arch(command: &str, target: &str) -> bool {
    let mut dump = Tool::new(String::from(command)).command();
    dump.arg("-dumpmachine");
    let machine = match first_line_of(dump) {
        Some(machine) => machine,
        None => return false,
    };
    if arch(&machine) == arch(target) {
        return false;
    }
    println!(
        "cargo:warning=CXX (`{}`) compiles for {}, but this proc macro runs on the host, {}: \
         CXX, CXXFLAGS and AR are left to the target; set HOST_CXX (or CXX_{}) for the host",
        command,
        machine,
        target,
        underscored(target)
    );
    true
}

/// The first line `command` prints, if it runs and succeeds.
fn first_line_of(mut command: Command) -> Option<String> {
    command.stderr(Stdio::null());
    show(&command);
    match command.output() {
        Ok(out) if out.status.success() => {
            let text = String::from_utf8_lossy(&out.stdout);
            Some(String::from(piece(&text, "\r\n", 0)))
        }
        _ => None,
    }
}

/// The processor of a target triple, under one name for each.
pub fn arch(triple: &str) -> &str {
    match piece(triple, "-", 0) {
        "arm64" | "arm64e" => "aarch64",
        "amd64" => "x86_64",
        "i386" | "i486" | "i586" | "i686" => "x86",
        other => other,
    }
}

/// `target` with `_` for `-`, as in `CXX_x86_64_unknown_linux_gnu`.
fn underscored(target: &str) -> String {
    let mut text = String::new();
    for part in &pieces(target, "-") {
        if !text.is_empty() {
            text.push('_');
        }
        text.push_str(part);
    }
    text
}
