//! Compiles the C++ core and links it into the plug-in, finding the C++
//! compiler as crates that build C or C++ do: `CXX`, `CXXFLAGS`, `AR` and
//! `CXXSTDLIB`, each also as `<VAR>_<target>` and `HOST_<VAR>` (a proc macro
//! runs on the host). `cargo build -vv` shows every command it runs.
//!
//! The core is compiled as the translation units listed in src/core.units,
//! each at the level given there whatever the profile (CMakeLists.txt
//! compiles the same ones).
//! Cargo builds proc-macro crates at opt-level 0 by default, so the bridge
//! (src/bridge.rs) is compiled at opt-level 2 too, as a library of its own,
//! beside the core; at a consumer's opt-level above 0 Cargo optimises the
//! bridge itself and this one is skipped.
//!
//! This file is compiled before anything of the plug-in can start, so its
//! own compile time is on the path of every clean build. It is written with
//! plain loops and matches rather than iterator chains, closures and
//! combinators: each generic call is compiled anew for this crate, and they
//! were most of its compile time.

use std::env;
use std::ffi::OsString;
use std::fmt::{self, Display};
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

#[path = "build_script/wire.rs"]
pub mod wire;

fn main() {
    let root = env_path("CARGO_MANIFEST_DIR");
    let out_dir = env_path("OUT_DIR");
    wire::write_rust_constants(&root, &out_dir);
    cargo("rerun-if-changed", &root.join("build_script").display());
    let cargo_version = start_cargo_version();
    let bridge = bridge_command(&root);
    let tools = Tools::find();
    tools.check_compiler();
    let bridge_built = compile_core(&root, &tools, bridge);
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
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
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
    command
        .args(["--crate-name", "data_struct_bridge", "--crate-type", "rlib"])
        .args(["--edition", "2021", "--cfg", BRIDGE_LIBRARY_CFG])
        .args([
            "-C",
            "opt-level=2",
            "-C",
            "codegen-units=1",
            "-C",
            "debuginfo=0",
        ])
        .args(["--cap-lints", "warn"])
        .arg("--out-dir")
        .arg(&dir)
        .arg(root.join("src/bridge.rs"));
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        add_args(&mut command, &pieces(&flags, "\x1f"));
    }
    cargo("rerun-if-changed", &root.join("src/bridge.rs").display());
    Some(command)
}

/// Starts `cargo --version`, which `finish_bridge` reads: Cargo before 1.80
/// warns about check-cfg lines instead of reading them.
fn start_cargo_version() -> Option<Child> {
    let mut command = Command::new(env::var_os("CARGO").unwrap_or_else(|| "cargo".into()));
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

// The C++ core.

/// Compiles the core under `root` (the repository root) with `tools`
/// (found and checked by the caller) and links it. Test crates and tools
/// elsewhere in the repository include this file as a module to link the
/// same core.
pub fn build_core(root: &Path, tools: &Tools) {
    compile_core(root, tools, None);
}

/// Compiles the core's units and `beside` (the bridge) with at most
/// `NUM_JOBS` compilers at once, archives and links the core; says whether
/// `beside` succeeded, if given. A failure of the core ends the build.
fn compile_core(root: &Path, tools: &Tools, beside: Option<Command>) -> Option<bool> {
    let out_dir = env_path("OUT_DIR");
    let src = root.join("src");
    watch_cxx_inputs(&src);
    for key in &tools.watched {
        cargo("rerun-if-env-changed", key);
    }
    let archive = out_dir.join("libdata_struct_core.a");
    let _ = fs::remove_file(&archive);
    let mut archiver = tools.ar.command();
    archiver.arg("crs").arg(&archive);

    // The unit list: a path a line (relative to `root`), then the level the
    // unit is compiled at; `#` starts a comment.
    let mut jobs = Vec::new();
    let list = read(&src.join("core.units"));
    for line in &pieces(&list, "\n") {
        let fields = pieces(line, SPACE);
        if fields.is_empty() || fields[0].starts_with("#") {
            continue;
        }
        let level = if fields.len() > 1 { fields[1] } else { "-O2" };
        let unit = Path::new(fields[0]);
        let object = out_dir.join(unit.file_name().unwrap_or_default());
        let object = object.with_extension("o");
        let mut command = tools.cxx.command();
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
        command.arg("-I").arg(&src).args(&tools.cxxflags);
        command
            .arg("-c")
            .arg(root.join(unit))
            .arg("-o")
            .arg(&object);
        archiver.arg(&object);
        jobs.push(command);
    }
    let units = jobs.len();
    if let Some(command) = beside {
        jobs.push(command);
    }
    let limit = match number(&env::var("NUM_JOBS").unwrap_or_default()) {
        0 => 1,
        n => n as usize,
    };
    let results = run_all(&mut jobs, limit);
    if results[..units].contains(&false) {
        fail(format_args!(
            "compiling the C++ core with `{}` failed (its messages are above)",
            tools.cxx
        ));
    }
    if !run_all(&mut [archiver], 1)[0] {
        fail(format_args!(
            "archiving the C++ core with `{}` failed",
            tools.ar
        ));
    }
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=data_struct_core");
    if !tools.stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={}", tools.stdlib);
    }
    if results.len() > units {
        Some(results[units])
    } else {
        None
    }
}

/// Watches what the C++ build reads in `src`: the unit list, the sources
/// and headers beside it, and the directories of the others (Cargo looks
/// at every file inside them, new ones too), but not the Rust files, so
/// that an edit of src/lib.rs does not recompile the core.
fn watch_cxx_inputs(src: &Path) {
    // Should `src` not be read, reading the unit list fails next.
    if let Ok(entries) = fs::read_dir(src) {
        for entry in entries {
            let path = match entry {
                Ok(entry) => entry.path(),
                Err(_) => continue,
            };
            match path.extension() {
                Some(extension) if extension == "rs" => {}
                _ => cargo("rerun-if-changed", &path.display()),
            }
        }
    }
}

/// Runs `commands`, at most `limit` at once, in order, printing each
/// command line (Cargo shows it with -vv) and passing the commands'
/// messages on to Cargo's log; says which succeeded.
fn run_all(commands: &mut [Command], limit: usize) -> Vec<bool> {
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

// The C++ compiler and archiver.

/// A command from a variable such as `CXX`, which may hold a wrapper and
/// arguments (`ccache g++`); never blank.
pub struct Tool {
    text: String,
}

impl Tool {
    pub fn command(&self) -> Command {
        // The whole text when it names a file (its path may hold spaces),
        // else its words: a wrapper and its arguments.
        if Path::new(&self.text).is_file() {
            return Command::new(&self.text);
        }
        let words = pieces(&self.text, SPACE);
        let mut command = Command::new(words[0]);
        add_args(&mut command, &words[1..]);
        command
    }
}

impl Display for Tool {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&self.text)
    }
}

pub struct Tools {
    pub cxx: Tool,
    pub cxxflags: Vec<String>,
    pub ar: Tool,
    stdlib: String,
    /// The variables read, which the core's directives name for Cargo to
    /// rerun the build script when one changes.
    watched: Vec<String>,
}

/// A variable's value, and whether it came from its plain name (`CXX`
/// rather than `HOST_CXX` or `CXX_<target>`).
struct Setting {
    value: String,
    plain: bool,
}

/// The first of `<NAME>_<target>` (as it is, then with `_` for `-`),
/// `HOST_<NAME>` and `<NAME>` that is set; each tried is watched.
fn lookup(name: &str, target: &str, watched: &mut Vec<String>) -> Option<Setting> {
    let keys = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, underscored(target)),
        format!("HOST_{}", name),
        String::from(name),
    ];
    for key in &keys {
        watched.push(key.clone());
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

impl Tools {
    /// Reads the variables, recording them so that Cargo reruns the build
    /// script when one changes.
    pub fn find() -> Tools {
        let target = env::var("TARGET").unwrap_or_default();
        let mut watched = Vec::new();
        let cxx = lookup("CXX", &target, &mut watched);
        let cxxflags = lookup("CXXFLAGS", &target, &mut watched);
        let ar = lookup("AR", &target, &mut watched);
        let stdlib = lookup("CXXSTDLIB", &target, &mut watched);
        // A plain `CXX` may be meant for the target of a cross build, which
        // a proc macro is not compiled for: then its companions are too.
        let skip_plain = match &cxx {
            Some(s) if s.plain && !pieces(&s.value, SPACE).is_empty() => {
                compiles_for_other_arch(&s.value, &target)
            }
            _ => false,
        };
        let mut default_stdlib = "stdc++";
        for part in &pieces(&target, "-") {
            if *part == "apple" || part.ends_with("bsd") {
                default_stdlib = "c++";
            }
        }
        let mut flags = Vec::new();
        for flag in &pieces(&kept(cxxflags, skip_plain, ""), SPACE) {
            flags.push(String::from(*flag));
        }
        Tools {
            cxx: Tool {
                text: kept(cxx, skip_plain, "c++"),
            },
            cxxflags: flags,
            ar: Tool {
                text: kept(ar, skip_plain, "ar"),
            },
            // Set but empty, it means none.
            stdlib: match stdlib {
                Some(s) => s.value,
                None => String::from(default_stdlib),
            },
            watched,
        }
    }

    /// Checks once, up front, that the compiler runs and is recent enough
    /// for C++20, so that a missing or old one gets one message.
    pub fn check_compiler(&self) {
        const PROBE: &str =
            "#if defined(__apple_build_version__)\nds_compiler apple-clang __clang_major__ 13\n\
            #elif defined(__clang__)\nds_compiler clang __clang_major__ 12\n\
            #elif defined(__GNUC__)\nds_compiler GCC __GNUC__ 10\n#endif\n";
        const INSTALL: &str = "data-struct's core is C++20 and needs g++ 10 or later or clang \
            12 or later (on Debian or Ubuntu: `sudo apt-get install g++`); set CXX, or HOST_CXX, \
            to the compiler's command";
        // Should the probe not be written, the compiler says so.
        let probe = env_path("OUT_DIR").join("compiler_probe.cpp");
        let _ = fs::write(&probe, PROBE);
        let mut command = self.cxx.command();
        add_args(&mut command, &["-std=c++20", "-E", "-P"]);
        command
            .arg(&probe)
            .args(&self.cxxflags)
            .stdin(Stdio::null());
        show(&command);
        let output = match command.output() {
            Ok(output) => output,
            Err(e) => fail(format_args!(
                "cannot run the C++ compiler `{}`: {}. {}",
                self.cxx, e, INSTALL
            )),
        };
        // `ds_compiler NAME MAJOR LEAST`, from the probe.
        let stdout = String::from_utf8_lossy(&output.stdout);
        let words = pieces(&stdout, SPACE);
        if words.len() >= 4 && words[0] == "ds_compiler" {
            let major = number(words[2]);
            if major != 0 && major < number(words[3]) {
                fail(format_args!(
                    "the C++ compiler `{}` is {} {}, too old. {}",
                    self.cxx, words[1], major, INSTALL
                ));
            }
        }
        if output.status.success() {
            return;
        }
        let mut command = self.cxx.command();
        command.arg("--version");
        let version = first_line_of(command).unwrap_or_default();
        fail(format_args!(
            "the C++ compiler `{}` ({}) failed on C++20 with the flags given: {} {}",
            self.cxx,
            version,
            piece(&String::from_utf8_lossy(&output.stderr), "\r\n", 0),
            INSTALL
        ));
    }
}

/// Whether the compiler `command` builds for another processor than
/// `target`'s (by `-dumpmachine`), which it then says in a warning.
fn compiles_for_other_arch(command: &str, target: &str) -> bool {
    let tool = Tool {
        text: String::from(command),
    };
    let mut dump = tool.command();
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
fn arch(triple: &str) -> &str {
    match piece(triple, "-", 0) {
        "arm64" => "aarch64",
        "amd64" => "x86_64",
        "i386" | "i486" | "i586" | "i686" => "x86",
        other => other,
    }
}

// Small helpers, plain loops: the first use of one of the standard
// library's splitting or trimming iterators costs the compiler about 25 M
// instructions here, where the whole script costs about 650 M.

const SPACE: &str = " \t\r\n";

/// The pieces of `text` between the bytes of `separators` (ASCII), empty
/// ones left out.
fn pieces<'a>(text: &'a str, separators: &str) -> Vec<&'a str> {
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
fn piece<'a>(text: &'a str, separators: &str, n: usize) -> &'a str {
    let pieces = pieces(text, separators);
    if n < pieces.len() {
        pieces[n]
    } else {
        ""
    }
}

/// `text` as a decimal number, 0 when it is none.
fn number(text: &str) -> u32 {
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

/// Prints the directive `cargo:KEY=VALUE`.
fn cargo(key: &str, value: &dyn Display) {
    println!("cargo:{}={}", key, value);
}

fn add_args(command: &mut Command, args: &[&str]) {
    for arg in args {
        command.arg(arg);
    }
}

/// The path a variable Cargo sets names.
fn env_path(name: &str) -> PathBuf {
    PathBuf::from(env::var_os(name).unwrap_or_default())
}

fn read(path: &Path) -> String {
    match fs::read_to_string(path) {
        Ok(text) => text,
        Err(e) => fail(format_args!("reading {}: {}", path.display(), e)),
    }
}

/// Ends the build script with one message.
fn fail(message: fmt::Arguments) -> ! {
    eprintln!("error: {}", message);
    std::process::exit(1);
}

/// Prints a command before it runs (Cargo shows it with -vv).
fn show(command: &Command) {
    println!("running: {:?}", command);
}
