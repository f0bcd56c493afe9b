//! The C++ compiler and archiver, found as crates that build C or C++ find
//! them: `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB`, each also as
//! `<VAR>_<target>` and `HOST_<VAR>` (a proc macro runs on the host), else
//! `c++` and `ar`; on `*-windows-msvc` `cl.exe` and `lib.exe` (or what
//! `CXX` and `AR` name there, such as `clang-cl` and `llvm-lib`), driven in
//! their own syntax, from PATH or from a Visual Studio installation
//! (`msvc`). The commands are made here in the tool's syntax, run by one
//! job runner, and printed as they run (`cargo build -vv` shows them).

use super::{add_args, cargo, env_path, env_text, fail, number, piece, pieces, show, SPACE};
use std::env;
use std::fmt::{self, Display};
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// A command from a variable such as `CXX`, which may hold a wrapper and
/// arguments (`ccache g++`), with what its runs need set; never blank.
pub struct Tool {
    pub text: String,
    /// `INCLUDE`, `LIB` and `PATH` for a `cl.exe` found in a Visual Studio
    /// installation, set on each run unless empty.
    #[cfg(any(windows, data_struct_every_host))]
    pub env: [String; 3],
}

#[cfg(any(windows, data_struct_every_host))]
const TOOL_ENV: [&str; 3] = ["INCLUDE", "LIB", "PATH"];

impl Tool {
    pub fn new(text: String) -> Tool {
        Tool {
            text,
            #[cfg(any(windows, data_struct_every_host))]
            env: [String::new(), String::new(), String::new()],
        }
    }

    pub fn command(&self) -> Command {
        // The whole text when it names a file (its path may hold spaces),
        // else its words: a wrapper and its arguments.
        // Given its variables below, where the MSVC branch is compiled.
        #[allow(unused_mut)]
        let mut command = if Path::new(&self.text).is_file() {
            Command::new(&self.text)
        } else {
            let words = pieces(&self.text, SPACE);
            let mut command = Command::new(words[0]);
            add_args(&mut command, &words[1..]);
            command
        };
        #[cfg(any(windows, data_struct_every_host))]
        for (key, value) in TOOL_ENV.iter().zip(&self.env) {
            if !value.is_empty() {
                command.env(key, value);
            }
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
    pub flags: Vec<String>,
    /// cl's syntax (`*-windows-msvc`, see msvc.rs), else GCC's.
    pub msvc: bool,
    /// The option of every compiler run for the target, if any: the C
    /// runtime (cl), the deployment target (macOS).
    pub target_flag: String,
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

// The branches for Windows with MSVC (msvc.rs) and for macOS are compiled
// only into a build script for such a host, the only one that takes them
// (a proc macro's build script runs on the host it builds for): elsewhere
// they would cost every clean build their compile time for nothing. The
// tests run the build script for those hosts on any machine, compiled with
// `--cfg data_struct_every_host` (tools/tests/build_script_targets.py).

const INSTALL: &str = "data-struct's core is C++20 and needs g++ 10 or later or clang 12 or \
    later (on Debian or Ubuntu: `sudo apt-get install g++`); set CXX, or HOST_CXX, to the \
    compiler's command";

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
        let mut flags = Vec::new();
        for flag in &pieces(&kept(cxxflags, skip_plain, ""), SPACE) {
            flags.push(String::from(*flag));
        }
        // Set but empty, CXXSTDLIB means none. cl's objects name their C++
        // runtime themselves; on Windows with GNU tools it is linked
        // statically, so that the plug-in loads without its DLL on PATH.
        let (stdlib, static_stdlib) = match stdlib {
            Some(s) => (s.value, false),
            None if msvc => (String::new(), false),
            None if os == "windows" => (String::from("stdc++"), true),
            None if env_text("CARGO_CFG_TARGET_VENDOR") == "apple" || os.ends_with("bsd") => {
                (String::from("c++"), false)
            }
            None => (String::from("stdc++"), false),
        };
        let mut cxx = Cxx {
            compiler: Tool::new(kept(cxx, skip_plain, "")),
            archiver: Tool::new(kept(ar, skip_plain, "")),
            flags,
            msvc,
            target_flag: String::new(),
            stdlib,
            static_stdlib,
        };
        #[cfg(any(windows, data_struct_every_host))]
        {
            if msvc {
                super::msvc::find_tools(&mut cxx, &target);
            }
        }
        #[cfg(any(target_os = "macos", data_struct_every_host))]
        {
            if os == "macos" {
                cxx.target_flag =
                    format!("-mmacosx-version-min={}", macos_deployment_target(&target));
            }
        }
        if cxx.compiler.text.is_empty() {
            cxx.compiler.text = String::from("c++");
        }
        if cxx.archiver.text.is_empty() {
            cxx.archiver.text = String::from("ar");
        }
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
        // The MSVC branch below sets them where it is compiled.
        #[allow(unused_mut)]
        let mut install = INSTALL;
        #[allow(unused_mut)]
        let mut options: &[&str] = &["-std=c++20", "-E", "-P"];
        #[cfg(any(windows, data_struct_every_host))]
        {
            if self.msvc {
                install = super::msvc::INSTALL;
                options = super::msvc::PROBE_OPTIONS;
            }
        }
        // Should the probe not be written, the compiler says so.
        let probe = env_path("OUT_DIR").join("compiler_probe.cpp");
        let _ = fs::write(&probe, PROBE);
        let mut command = self.compiler.command();
        add_args(&mut command, options);
        // The target and CXXFLAGS as a compile gives them.
        self.add_settings(&mut command, ["-I", "-D"], &[], &[]);
        self.input(&mut command, &probe);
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
                #[allow(unused_mut)]
                let mut shown = String::from(words[2]);
                #[cfg(any(windows, data_struct_every_host))]
                {
                    if words[1] == "MSVC" {
                        shown = super::msvc::version(version);
                    }
                }
                fail(format_args!(
                    "the C++ compiler `{}` is {} {}, too old. {}",
                    self.compiler, words[1], shown, install
                ));
            }
        }
        if output.status.success() {
            return;
        }
        // Not given /nologo, cl says its version first.
        let stderr = String::from_utf8_lossy(&output.stderr);
        let mut version = String::from(piece(&stderr, "\r\n", 0));
        let mut message = piece(&stderr, "\r\n", 1);
        if !version.starts_with("Microsoft") {
            let mut command = self.compiler.command();
            command.arg("--version");
            message = piece(&stderr, "\r\n", 0);
            version = first_line_of(command).unwrap_or_default();
        }
        fail(format_args!(
            "the C++ compiler `{}` ({}) failed on C++20 with the flags given: {} {}",
            self.compiler, version, message, install
        ));
    }

    /// Adds the file `source` to a command of the compiler.
    pub fn input(&self, command: &mut Command, source: &Path) {
        #[cfg(any(windows, data_struct_every_host))]
        {
            if self.msvc {
                super::msvc::before_input(command, source);
            }
        }
        command.arg(source);
    }

    /// The command that compiles `source` to `object` at `level` (GCC's
    /// spelling, as src/core.units gives it), with `includes` and
    /// `defines` (`NAME=VALUE`), then CXXFLAGS.
    pub fn compile(
        &self,
        source: &Path,
        object: &Path,
        level: &str,
        includes: &[&Path],
        defines: &[&str],
    ) -> Command {
        #[cfg(any(windows, data_struct_every_host))]
        {
            if self.msvc {
                return super::msvc::compile(self, source, object, level, includes, defines);
            }
        }
        let mut command = self.compiler.command();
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
        self.add_settings(&mut command, ["-I", "-D"], includes, defines);
        command.arg("-c").arg(source).arg("-o").arg(object);
        command
    }

    /// Adds to a compile command the target's option, `includes` and
    /// `defines` with the compiler's two `options` for them, and CXXFLAGS.
    pub fn add_settings(
        &self,
        command: &mut Command,
        options: [&str; 2],
        includes: &[&Path],
        defines: &[&str],
    ) {
        if !self.target_flag.is_empty() {
            command.arg(&self.target_flag);
        }
        for dir in includes {
            command.arg(options[0]).arg(dir);
        }
        for define in defines {
            let mut option = String::from(options[1]);
            option.push_str(define);
            command.arg(option);
        }
        for flag in &self.flags {
            command.arg(flag);
        }
    }

    /// The object file `name` in `dir`, named as the compiler names them.
    pub fn object(&self, dir: &Path, name: &str) -> PathBuf {
        let mut file = String::from(name);
        file.push_str(if self.msvc { ".obj" } else { ".o" });
        dir.join(file)
    }

    /// Archives `objects` as the static library `name` in `dir`, named as
    /// rustc looks for it (`NAME.lib` with MSVC, `libNAME.a` elsewhere);
    /// says whether that succeeded.
    pub fn archive(&self, dir: &Path, name: &str, objects: &[PathBuf]) -> bool {
        let mut command = self.archiver.command();
        #[allow(unused_mut)]
        let mut archive = dir.join(String::from("lib") + name + ".a");
        #[cfg(any(windows, data_struct_every_host))]
        {
            if self.msvc {
                archive = super::msvc::archive(&mut command, dir, name);
            }
        }
        if !self.msvc {
            command.arg("crs").arg(&archive);
        }
        let _ = fs::remove_file(&archive);
        for object in objects {
            command.arg(object);
        }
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

#[cfg(any(target_os = "macos", data_struct_every_host))]
/// The deployment target for macOS: `MACOSX_DEPLOYMENT_TARGET`, else
/// rustc's default for `target` (which it prints since 1.71), else that of
/// the rustc releases before.
fn macos_deployment_target(target: &str) -> String {
    cargo("rerun-if-env-changed", &"MACOSX_DEPLOYMENT_TARGET");
    match env::var("MACOSX_DEPLOYMENT_TARGET") {
        Ok(version) if !version.is_empty() => return version,
        _ => {}
    }
    let mut command = Command::new(super::program("RUSTC", "rustc"));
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
    let mut results = Vec::new();
    let mut running: Vec<(usize, Child)> = Vec::new();
    loop {
        let next = results.len();
        if running.len() < limit && next < commands.len() {
            let command = &mut commands[next];
            show(command);
            results.push(false);
            // A file, not a pipe: a child with many messages must not block.
            let spawned = match fs::File::create(log(&out_dir, next)) {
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
        if let Ok(messages) = fs::read(log(&out_dir, index)) {
            let _ = io::stderr().write_all(&messages);
        }
    }
}

/// Where the messages of job `job` go.
fn log(out_dir: &Path, job: usize) -> PathBuf {
    out_dir.join(format!("job{}.log", job))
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
