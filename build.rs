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

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

#[path = "build_script/wire.rs"]
pub mod wire;

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    wire::write_rust_constants(&root, &out_dir);
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    // Cargo before 1.80 warns about check-cfg lines instead of reading them.
    let mut version = Command::new(env::var_os("CARGO").unwrap_or_else(|| "cargo".into()));
    version.arg("--version");
    println!("running: {:?}", version);
    let version = version.stdout(Stdio::piped()).stderr(Stdio::null()).spawn();
    let bridge = bridge_command(&root, &rustc);
    if bridge.is_some() {
        println!(
            "cargo:rerun-if-changed={}",
            root.join("src/bridge.rs").display()
        );
    }
    let tools = Tools::find();
    tools.check_compiler();
    let bridge_built = compile_core(&root, &tools, bridge);

    let reads_check_cfg = version
        .and_then(Child::wait_with_output)
        .ok()
        .and_then(|out| minor_version(&String::from_utf8_lossy(&out.stdout)))
        .map_or(false, |minor| minor >= 80);
    if reads_check_cfg {
        for cfg in [BRIDGE_CFG, BRIDGE_LIBRARY_CFG] {
            println!("cargo:rustc-check-cfg=cfg({})", cfg);
        }
    }
    println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
    println!(
        "cargo:rerun-if-changed={}",
        root.join("build_script").display()
    );
    if bridge_built == Some(true) {
        println!("cargo:rustc-link-search=crate={}", bridge_dir().display());
        println!("cargo:rustc-cfg={}", BRIDGE_CFG);
    } else if bridge_built == Some(false) {
        println!("cargo:warning=the bridge could not be compiled optimised; expansion is slower");
    }
}

/// The cfg under which src/lib.rs uses the optimised bridge library instead
/// of compiling src/bridge.rs as a module (rustdoc always takes the module:
/// it is not given the library's search path).
const BRIDGE_CFG: &str = "data_struct_optimized_bridge";
/// Set when src/bridge.rs is compiled as that library.
const BRIDGE_LIBRARY_CFG: &str = "data_struct_bridge_library";

fn bridge_dir() -> PathBuf {
    PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR")).join("bridge")
}

/// The bridge as a library at opt-level 2, by the compiler (and wrappers)
/// Cargo uses, with the flags Cargo gives the plug-in, so that it links
/// into it; `None` when Cargo optimises the plug-in itself.
fn bridge_command(root: &Path, rustc: &OsString) -> Option<Command> {
    if env::var("OPT_LEVEL").map_or(false, |level| level != "0") {
        return None;
    }
    let dir = bridge_dir();
    let _ = fs::create_dir_all(&dir);
    // As Cargo runs rustc for this crate: `$RUSTC_WRAPPER
    // $RUSTC_WORKSPACE_WRAPPER $RUSTC`, the second given to the build
    // scripts of workspace members only (whose outputs Cargo keeps apart
    // per workspace wrapper, so that no rerun-if-env-changed is needed).
    let mut words: Vec<OsString> = ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"]
        .iter()
        .filter_map(|name| env::var_os(name).filter(|w| !w.is_empty()))
        .collect();
    words.push(rustc.clone());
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
        command.args(flags.split('\x1f').filter(|f| !f.is_empty()));
    }
    Some(command)
}

/// `N` of a `cargo 1.N.x` version line.
fn minor_version(text: &str) -> Option<u32> {
    text.split_whitespace()
        .nth(1)?
        .split('.')
        .nth(1)?
        .parse()
        .ok()
}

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
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let mut directives: Vec<String> = cxx_inputs(&root.join("src"))
        .into_iter()
        .map(|input| format!("rerun-if-changed={}", input.display()))
        .collect();
    directives.extend(tools.watched.iter().cloned());

    let mut jobs = Vec::new();
    let mut objects = Vec::new();
    for (unit, level) in read_unit_list(&root.join("src/core.units")) {
        let object = out_dir.join(Path::new(&unit).with_extension("o").file_name().unwrap());
        let mut command = tools.cxx.command();
        command
            .args([
                "-std=c++20",
                &level,
                "-DNDEBUG",
                "-fPIC",
                "-fvisibility=hidden",
            ])
            .args(["-Wall", "-Wextra"])
            .arg("-I")
            .arg(root.join("src"))
            .args(&tools.cxxflags)
            .arg("-c")
            .arg(root.join(&unit))
            .arg("-o")
            .arg(&object);
        jobs.push(command);
        objects.push(object);
    }
    let units = jobs.len();
    jobs.extend(beside);
    let jobs_allowed = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);
    let results = run_all(jobs, jobs_allowed);
    if results[..units].iter().any(|ok| !ok) {
        fail(&format!(
            "compiling the C++ core with `{}` failed (its messages are above)",
            tools.cxx
        ));
    }

    let archive = out_dir.join("libdata_struct_core.a");
    let _ = fs::remove_file(&archive);
    let mut command = tools.ar.command();
    command.arg("crs").arg(&archive).args(&objects);
    if !run_all(vec![command], 1)[0] {
        fail(&format!(
            "archiving the C++ core with `{}` failed",
            tools.ar
        ));
    }

    directives.push(format!("rustc-link-search=native={}", out_dir.display()));
    directives.push("rustc-link-lib=static=data_struct_core".to_string());
    if !tools.stdlib.is_empty() {
        directives.push(format!("rustc-link-lib=dylib={}", tools.stdlib));
    }
    for directive in directives {
        println!("cargo:{}", directive);
    }
    results.get(units).copied()
}

/// What the C++ build reads in `src`: the unit list, the sources and
/// headers beside it, and the directories of the others (Cargo looks at
/// every file inside them, new ones too), but not the Rust files, so that
/// an edit of src/lib.rs does not recompile the core.
fn cxx_inputs(src: &Path) -> Vec<PathBuf> {
    let entries =
        fs::read_dir(src).unwrap_or_else(|e| fail(&format!("reading {}: {}", src.display(), e)));
    let mut inputs: Vec<PathBuf> = entries
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| path.extension().map_or(true, |ext| ext != "rs"))
        .collect();
    inputs.sort();
    inputs
}

/// Reads the unit list: a path a line (relative to the repository root),
/// followed by the optimisation level the unit is compiled at.
fn read_unit_list(list: &Path) -> Vec<(String, String)> {
    let text = fs::read_to_string(list)
        .unwrap_or_else(|e| fail(&format!("reading {}: {}", list.display(), e)));
    let mut units = Vec::new();
    for line in text.lines().filter(|l| !l.starts_with('#')) {
        let mut fields = line.split_whitespace();
        if let Some(path) = fields.next() {
            units.push((path.to_string(), fields.next().unwrap_or("-O2").to_string()));
        }
    }
    units
}

/// Runs `commands`, at most `limit` at once, in order, printing each
/// command line (Cargo shows it with -vv) and passing the commands'
/// messages on to Cargo's log; says which succeeded.
fn run_all(commands: Vec<Command>, limit: usize) -> Vec<bool> {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let mut results = vec![false; commands.len()];
    let mut running: Vec<(usize, Child, PathBuf)> = Vec::new();
    let mut next = commands.into_iter().enumerate();
    loop {
        while running.len() < limit {
            let (i, mut command) = match next.next() {
                Some(job) => job,
                None => break,
            };
            println!("running: {:?}", command);
            // A file, not a pipe: a child with many messages must not block.
            let log = out_dir.join(format!("job{}.log", i));
            let spawned = fs::File::create(&log)
                .and_then(|file| command.stdout(Stdio::null()).stderr(file).spawn());
            match spawned {
                Ok(child) => running.push((i, child, log)),
                Err(e) => eprintln!("cannot run {:?}: {}", command.get_program(), e),
            }
        }
        if running.is_empty() {
            return results;
        }
        let done = running
            .iter_mut()
            .position(|(_, child, _)| !matches!(child.try_wait(), Ok(None)));
        let (i, mut child, log) = match done {
            Some(index) => running.remove(index),
            None => {
                std::thread::sleep(std::time::Duration::from_millis(5));
                continue;
            }
        };
        results[i] = child.wait().map_or(false, |status| status.success());
        let _ = std::io::stderr().write_all(&fs::read(&log).unwrap_or_default());
    }
}

/// Ends the build script with one message.
fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    std::process::exit(1);
}

/// A command from a variable such as `CXX`, which may hold a wrapper and
/// arguments (`ccache g++`).
pub struct Tool {
    words: Vec<String>,
}

impl Tool {
    /// The whole of `text` when it names a file (its path may hold
    /// spaces), else its words: a wrapper and its arguments.
    fn new(text: &str) -> Tool {
        let words = if Path::new(text.trim()).is_file() {
            vec![text.trim().to_string()]
        } else {
            text.split_whitespace().map(str::to_string).collect()
        };
        Tool { words }
    }

    pub fn command(&self) -> Command {
        let mut command = Command::new(&self.words[0]);
        command.args(&self.words[1..]);
        command
    }
}

impl std::fmt::Display for Tool {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str(&self.words.join(" "))
    }
}

pub struct Tools {
    pub cxx: Tool,
    pub cxxflags: Vec<String>,
    pub ar: Tool,
    stdlib: String,
    /// `rerun-if-env-changed` directives for every variable read, printed
    /// with the core's other directives.
    watched: Vec<String>,
}

impl Tools {
    /// Reads the variables, recording them so that Cargo reruns the build
    /// script when one changes.
    pub fn find() -> Tools {
        let target = env::var("TARGET").unwrap_or_default();
        let mut watched = Vec::new();
        let mut lookup = |name: &str| {
            let keys = [
                format!("{}_{}", name, target),
                format!("{}_{}", name, target.replace('-', "_")),
                format!("HOST_{}", name),
                name.to_string(),
            ];
            for (i, key) in keys.iter().enumerate() {
                watched.push(format!("rerun-if-env-changed={}", key));
                if let Ok(value) = env::var(key) {
                    return Some((value, i == keys.len() - 1));
                }
            }
            None
        };
        let cxx = lookup("CXX");
        let cxxflags = lookup("CXXFLAGS");
        let ar = lookup("AR");
        let stdlib = lookup("CXXSTDLIB");
        // A plain `CXX` may be meant for the target of a cross build, which
        // a proc macro is not compiled for: then its companions are too.
        let plain_cxx_elsewhere = match &cxx {
            Some((command, true)) if !command.trim().is_empty() => {
                compiles_for_other_arch(command, &target)
            }
            _ => false,
        };
        // An empty value counts as unset, but for CXXSTDLIB, where it
        // means none.
        let keep = |found: Option<(String, bool)>| {
            found.filter(|(value, plain)| {
                let foreign = plain_cxx_elsewhere && *plain;
                !value.trim().is_empty() && !foreign
            })
        };
        let default_stdlib = if target.contains("apple") || target.contains("bsd") {
            "c++"
        } else {
            "stdc++"
        };
        Tools {
            cxx: Tool::new(&keep(cxx).map_or("c++".to_string(), |c| c.0)),
            cxxflags: keep(cxxflags).map_or(Vec::new(), |f| {
                f.0.split_whitespace().map(str::to_string).collect()
            }),
            ar: Tool::new(&keep(ar).map_or("ar".to_string(), |a| a.0)),
            stdlib: stdlib.map_or(default_stdlib.to_string(), |s| s.0),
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
        let mut command = self.cxx.command();
        command
            .args(["-std=c++20", "-x", "c++", "-E", "-P", "-"])
            .args(&self.cxxflags);
        println!("running: {:?}", command);
        let output = command
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .and_then(|mut child| {
                child.stdin.take().unwrap().write_all(PROBE.as_bytes())?;
                child.wait_with_output()
            });
        let output = match output {
            Ok(output) => output,
            Err(e) => fail(&format!(
                "cannot run the C++ compiler `{}`: {}. {}",
                self.cxx, e, INSTALL
            )),
        };
        // `ds_compiler NAME MAJOR LEAST`, from the probe.
        let text = String::from_utf8_lossy(&output.stdout);
        let found = text
            .lines()
            .find_map(|line| line.strip_prefix("ds_compiler "));
        let words: Vec<&str> = found.map_or(Vec::new(), |l| l.split_whitespace().collect());
        if let [name, major, least] = words[..] {
            if let (Ok(major), Ok(least)) = (major.parse::<u32>(), least.parse::<u32>()) {
                if major < least {
                    fail(&format!(
                        "the C++ compiler `{}` is {} {}, too old. {}",
                        self.cxx, name, major, INSTALL
                    ));
                }
            }
        }
        if output.status.success() {
            return;
        }
        let mut version = self.cxx.command();
        version.arg("--version");
        let version = version.output().map_or(String::new(), |o| {
            let text = String::from_utf8_lossy(&o.stdout);
            text.lines().next().unwrap_or("").trim().to_string()
        });
        let said = String::from_utf8_lossy(&output.stderr);
        fail(&format!(
            "the C++ compiler `{}` ({}) failed on C++20 with the flags given: {} {}",
            self.cxx,
            version,
            said.lines().next().unwrap_or("").trim(),
            INSTALL
        ));
    }
}

/// Whether the compiler `command` builds for another processor than
/// `target`'s (by `-dumpmachine`), which it then says in a warning.
fn compiles_for_other_arch(command: &str, target: &str) -> bool {
    let mut dump = Tool::new(command).command();
    dump.arg("-dumpmachine");
    println!("running: {:?}", dump);
    let machine = match dump.stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => String::from_utf8_lossy(&out.stdout).trim().to_string(),
        _ => return false,
    };
    let arch = |triple: &str| match triple.split('-').next().unwrap_or("") {
        "arm64" => "aarch64".to_string(),
        "amd64" => "x86_64".to_string(),
        "i386" | "i486" | "i586" | "i686" => "x86".to_string(),
        other => other.to_string(),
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
        target.replace('-', "_")
    );
    true
}
