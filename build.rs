//! Compiles the C++ core with the machine's C++ compiler and links it into
//! the plug-in. The core is always compiled optimised: Cargo builds
//! proc-macro crates at opt-level 0 by default, and the core runs on every
//! annotated item of every build. For the same reason the bridge
//! (src/bridge.rs) is compiled optimised too, as a library of its own, while
//! the core compiles.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

#[path = "build_script/wire.rs"]
pub mod wire;

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    wire::write_rust_constants(&root, &PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR")));
    let bridge = OptimizedBridge::start(&root);
    build_core(&root);
    bridge.finish();
}

/// Name of the cfg under which src/lib.rs uses the optimised bridge library
/// instead of compiling src/bridge.rs as a module.
const BRIDGE_CFG: &str = "data_struct_optimized_bridge";
/// Set when src/bridge.rs is compiled as that library.
const BRIDGE_LIBRARY_CFG: &str = "data_struct_bridge_library";

/// The bridge compiled at opt-level 2 by the compiler Cargo uses, with the
/// flags Cargo gives the plug-in, into a library the plug-in finds by name.
/// If that fails, the plug-in compiles the bridge itself, like any module.
struct OptimizedBridge {
    child: Option<std::process::Child>,
    dir: PathBuf,
}

impl OptimizedBridge {
    fn start(root: &Path) -> OptimizedBridge {
        println!("cargo:rerun-if-env-changed=RUSTC");
        let dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR")).join("bridge");
        let _ = fs::create_dir_all(&dir);
        let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
        let mut command = Command::new(rustc);
        command
            .args(["--crate-name", "data_struct_bridge", "--crate-type", "rlib"])
            .args(["--edition", "2021", "--cfg", BRIDGE_LIBRARY_CFG])
            .args([
                "-C",
                "opt-level=2",
                "-C",
                "debuginfo=0",
                "--cap-lints",
                "warn",
            ])
            .arg("--out-dir")
            .arg(&dir)
            .arg(root.join("src/bridge.rs"));
        // The flags Cargo builds the plug-in with (target features, cfgs),
        // so that the library links into it.
        if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
            command.args(flags.split('\x1f').filter(|f| !f.is_empty()));
        }
        command.stdout(Stdio::null()).stderr(Stdio::piped());
        OptimizedBridge {
            child: command.spawn().ok(),
            dir,
        }
    }

    fn finish(self) {
        let built = self
            .child
            .and_then(|child| child.wait_with_output().ok())
            .filter(|output| {
                for line in String::from_utf8_lossy(&output.stderr).lines() {
                    eprintln!("{}", line);
                }
                output.status.success()
            })
            .is_some();
        if built {
            println!("cargo:rustc-link-search=crate={}", self.dir.display());
            println!("cargo:rustc-cfg={}", BRIDGE_CFG);
        } else {
            println!(
                "cargo:warning=the bridge could not be compiled optimised; expansion is slower"
            );
        }
    }
}

/// Compiles the core under `root` (the repository root) and links it. Test
/// crates elsewhere in the repository include this file as a module to link
/// the same core.
pub fn build_core(root: &Path) {
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR"));
    let sources = read_source_list(&root.join("src/core.sources"));

    println!("cargo:rerun-if-changed={}", root.join("src").display());
    // The cfgs src/bridge.rs and src/lib.rs look at.
    for cfg in [BRIDGE_CFG, BRIDGE_LIBRARY_CFG] {
        println!("cargo:rustc-check-cfg=cfg({})", cfg);
    }
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let mut flags: Vec<String> = Vec::new();
    if let Ok(extra) = env::var("CXXFLAGS") {
        for flag in extra.split_whitespace() {
            flags.push(flag.to_string());
        }
    }
    let jobs = match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
        Ok(Ok(n)) if n > 0 => n,
        _ => 4,
    };

    // The sources share their headers, so a few translation units that each
    // include several sources cost less CPU than one per source, and still
    // compile in parallel. There are no more units than jobs, so all start
    // at once. A unit that does not compile as one (two sources clash) falls
    // back to its sources one by one.
    let groups = group_sources(root, &sources, jobs.min(MAX_UNITS));
    let mut running = Vec::new();
    for (i, group) in groups.iter().enumerate() {
        let compile = if group.sources.len() == 1 {
            let source = &group.sources[0];
            Compile::new(&root.join(source), &out_dir.join(object_name(source)), true)
        } else {
            let unit = out_dir.join(format!("core_unit{}.cpp", i));
            let mut text = String::new();
            for source in &group.sources {
                text.push_str(&format!("#include \"{}\"\n", root.join(source).display()));
            }
            write_if_changed(&unit, &text);
            Compile::new(&unit, &unit.with_extension("o"), false)
        };
        let child = compile.spawn(&cxx, &flags, root, &group.opt_level);
        running.push((group, compile, child));
    }

    let mut objects = Vec::new();
    let mut failures = Vec::new();
    for (group, compile, child) in running {
        if compile.finish(&cxx, child).is_ok() {
            objects.push(compile.object);
            continue;
        }
        if group.sources.len() == 1 {
            failures.push(format!("`{}` failed on {}", cxx, compile.source.display()));
            continue;
        }
        for source in &group.sources {
            let alone = Compile::new(&root.join(source), &out_dir.join(object_name(source)), true);
            let child = alone.spawn(&cxx, &flags, root, &group.opt_level);
            match alone.finish(&cxx, child) {
                Ok(()) => objects.push(alone.object),
                Err(()) => failures.push(format!("`{}` failed on {}", cxx, source)),
            }
        }
    }
    if !failures.is_empty() {
        for failure in &failures {
            eprintln!("{}", failure);
        }
        panic!("compiling the C++ core failed; it needs a C++20 compiler (set CXX to choose one)");
    }

    let archive = out_dir.join("libdata_struct_core.a");
    let _ = fs::remove_file(&archive);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("running `{}`: {}", ar, e));
    assert!(status.success(), "`{} crs` failed", ar);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=data_struct_core");
    let stdlib = env::var("CXXSTDLIB").unwrap_or_else(|_| {
        let target = env::var("TARGET").unwrap_or_default();
        if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
            "c++".to_string()
        } else {
            "stdc++".to_string()
        }
    });
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={}", stdlib);
    }
}

/// At most this many translation units. Each pays about 0.3 s for the
/// standard headers it shares with the others; on 15 cores fifteen units
/// measured 15 % faster than ten for about 1.5 s more CPU.
const MAX_UNITS: usize = 16;

/// A source from the list with the optimisation level it is compiled at.
struct Source {
    path: String,
    opt_level: String,
}

struct Group {
    opt_level: String,
    sources: Vec<String>,
    size: u64,
}

/// Splits the sources into at most `count` groups (but at least one per
/// optimisation level) of about equal size: the levels share out the groups
/// by their total size, and within a level each source, largest first, goes
/// into the lightest group, so that a large source ends up alone. Groups
/// come largest first, so that the longest compiles start first; each keeps
/// the list's order.
fn group_sources(root: &Path, sources: &[Source], count: usize) -> Vec<Group> {
    let mut sizes = Vec::new();
    let mut total = 0;
    for source in sources {
        let size = fs::metadata(root.join(&source.path))
            .map(|m| m.len())
            .unwrap_or(0)
            .max(1);
        sizes.push(size);
        total += size;
    }
    // The levels in the order they first appear, with their sources.
    let mut levels: Vec<(&str, Vec<usize>)> = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        match levels
            .iter()
            .position(|(level, _)| *level == source.opt_level)
        {
            Some(l) => levels[l].1.push(i),
            None => levels.push((&source.opt_level, vec![i])),
        }
    }
    let mut bins = Vec::new();
    for (_, members) in &levels {
        let size: u64 = members.iter().map(|&i| sizes[i]).sum();
        let share = ((count as u64 * size + total / 2) / total.max(1)) as usize;
        bins.push(share.max(1).min(members.len()));
    }
    // Rounding may give one group too many.
    while bins.iter().sum::<usize>() > count.max(levels.len()) {
        let most = largest(&bins, |&b| b as u64);
        bins[most] -= 1;
    }

    let mut groups = Vec::new();
    for ((level, members), bins) in levels.iter().zip(bins) {
        let first = groups.len();
        for _ in 0..bins {
            groups.push(Group {
                opt_level: level.to_string(),
                sources: Vec::new(),
                size: 0,
            });
        }
        let mut bin_of = vec![0; sources.len()];
        let mut left = members.clone();
        while !left.is_empty() {
            let next = left.remove(largest(&left, |&i| sizes[i]));
            let lightest = first + smallest(&groups[first..], |g| g.size);
            groups[lightest].size += sizes[next];
            bin_of[next] = lightest;
        }
        for &i in members {
            groups[bin_of[i]].sources.push(sources[i].path.clone());
        }
    }
    let mut ordered = Vec::new();
    while !groups.is_empty() {
        ordered.push(groups.remove(largest(&groups, |g| g.size)));
    }
    ordered
}

/// The index of the first of the largest items by `key`.
fn largest<T>(items: &[T], key: impl Fn(&T) -> u64) -> usize {
    let mut best = 0;
    for i in 1..items.len() {
        if key(&items[i]) > key(&items[best]) {
            best = i;
        }
    }
    best
}

/// The index of the first of the smallest items by `key`.
fn smallest<T>(items: &[T], key: impl Fn(&T) -> u64) -> usize {
    let mut best = 0;
    for i in 1..items.len() {
        if key(&items[i]) < key(&items[best]) {
            best = i;
        }
    }
    best
}

/// The object file of a source compiled on its own.
fn object_name(source: &str) -> String {
    let mut name = source.replace('/', "_");
    if let Some(dot) = name.rfind('.') {
        name.truncate(dot);
    }
    name + ".o"
}

/// Rewrites `path` only when its text changes, so an unchanged unit keeps
/// its timestamp.
fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path)
        .map(|old| old == text)
        .unwrap_or(false)
    {
        return;
    }
    fs::write(path, text).unwrap_or_else(|e| panic!("writing {}: {}", path.display(), e));
}

/// Reads the source list: a path a line, optionally followed by the
/// optimisation level (`-O1`) for sources whose run time does not matter;
/// the others are compiled at `-O2`.
fn read_source_list(list: &Path) -> Vec<Source> {
    let text =
        fs::read_to_string(list).unwrap_or_else(|e| panic!("reading {}: {}", list.display(), e));
    let mut sources = Vec::new();
    for line in text.lines() {
        let mut fields = line.split_whitespace();
        match fields.next() {
            Some(path) if !path.starts_with('#') => sources.push(Source {
                path: path.to_string(),
                opt_level: fields.next().unwrap_or("-O2").to_string(),
            }),
            _ => {}
        }
    }
    sources
}

/// One compiler run: `source` (a source, or a unit including several) into
/// `object`. `report` passes the compiler's messages on even when it fails:
/// a unit that fails is retried source by source, which then reports.
struct Compile {
    source: PathBuf,
    object: PathBuf,
    report: bool,
}

impl Compile {
    fn new(source: &Path, object: &Path, report: bool) -> Compile {
        Compile {
            source: source.to_path_buf(),
            object: object.to_path_buf(),
            report,
        }
    }

    fn spawn(&self, cxx: &str, flags: &[String], root: &Path, opt_level: &str) -> Option<Child> {
        Command::new(cxx)
            .args([
                "-std=c++20",
                opt_level,
                "-DNDEBUG",
                "-fPIC",
                "-fvisibility=hidden",
            ])
            .args(["-Wall", "-Wextra"])
            .arg("-I")
            .arg(root.join("src"))
            .args(flags)
            .arg("-c")
            .arg(&self.source)
            .arg("-o")
            .arg(&self.object)
            .stdout(Stdio::null())
            .stderr(Stdio::piped())
            .spawn()
            .map_err(|e| eprintln!("running `{}` for {}: {}", cxx, self.source.display(), e))
            .ok()
    }

    /// Waits for the run; warnings go to Cargo's build log, where a user
    /// can find them.
    fn finish(&self, cxx: &str, child: Option<Child>) -> Result<(), ()> {
        let output = child
            .ok_or(())?
            .wait_with_output()
            .map_err(|e| eprintln!("waiting for `{}` on {}: {}", cxx, self.source.display(), e))?;
        if self.report || output.status.success() {
            eprint!("{}", String::from_utf8_lossy(&output.stderr));
        }
        if output.status.success() {
            Ok(())
        } else {
            Err(())
        }
    }
}
