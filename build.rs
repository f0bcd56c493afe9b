//! Compiles the C++ core with the machine's C++ compiler and links it into
//! the plug-in. The core is always compiled optimised: Cargo builds
//! proc-macro crates at opt-level 0 by default, and the core runs on every
//! annotated item of every build. For the same reason the bridge
//! (src/bridge.rs) is compiled optimised too, as a library of its own, while
//! the core compiles.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::thread;

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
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
    let list = root.join("src/core.sources");
    let sources = read_source_list(&list);

    println!("cargo:rerun-if-changed={}", root.join("src").display());
    // The cfgs src/bridge.rs and src/lib.rs look at.
    for cfg in [BRIDGE_CFG, BRIDGE_LIBRARY_CFG] {
        println!("cargo:rustc-check-cfg=cfg({})", cfg);
    }
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let extra_flags: Vec<String> = env::var("CXXFLAGS")
        .map(|f| f.split_whitespace().map(str::to_string).collect())
        .unwrap_or_default();
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(4)
        .max(1);

    // The sources share most of their headers and templates, so a few
    // translation units that each include several sources cost far less CPU
    // than one per source, and still compile in parallel. A group that does
    // not compile as one unit (two sources clash) falls back to its sources
    // one by one.
    let groups = group_sources(&root, &sources, jobs.min(MAX_UNITS));
    let units: Vec<Unit> = groups
        .iter()
        .enumerate()
        .map(|(i, group)| Unit {
            sources: group.clone(),
            object: out_dir.join(format!("core_unit{}.o", i)),
            file: out_dir.join(format!("core_unit{}.cpp", i)),
        })
        .collect();
    for unit in &units {
        let text: String = unit
            .sources
            .iter()
            .map(|s| format!("#include \"{}\"\n", root.join(s).display()))
            .collect();
        write_if_changed(&unit.file, &text);
    }

    let next = AtomicUsize::new(0);
    let results: Vec<Result<Vec<PathBuf>, String>> = thread::scope(|scope| {
        let workers: Vec<_> = (0..units.len())
            .map(|_| {
                scope.spawn(|| {
                    let mut done = Vec::new();
                    loop {
                        let i = next.fetch_add(1, Ordering::Relaxed);
                        if i >= units.len() {
                            break;
                        }
                        done.push(build_unit(&cxx, &extra_flags, &root, &out_dir, &units[i]));
                    }
                    done
                })
            })
            .collect();
        workers
            .into_iter()
            .flat_map(|w| w.join().expect("compile worker"))
            .collect()
    });
    let mut objects = Vec::new();
    let mut failures = Vec::new();
    for result in results {
        match result {
            Ok(mut built) => objects.append(&mut built),
            Err(e) => failures.push(e),
        }
    }
    if !failures.is_empty() {
        for f in &failures {
            eprintln!("{}", f);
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

/// At most this many translation units: two or three sources each, which
/// keeps the slowest unit near the largest source. Beyond it, shared header
/// work costs more CPU than the parallelism saves in wall time (one unit
/// per source: the same wall time for about 40 % more CPU).
const MAX_UNITS: usize = 8;

struct Unit {
    sources: Vec<String>,
    file: PathBuf,
    object: PathBuf,
}

/// Splits the sources into `count` groups of about equal size, keeping the
/// list's order within each group.
fn group_sources(root: &Path, sources: &[String], count: usize) -> Vec<Vec<String>> {
    let count = count.max(1).min(sources.len().max(1));
    let sizes: Vec<u64> = sources
        .iter()
        .map(|s| fs::metadata(root.join(s)).map(|m| m.len()).unwrap_or(0))
        .collect();
    let mut order: Vec<usize> = (0..sources.len()).collect();
    order.sort_by(|&a, &b| sizes[b].cmp(&sizes[a]).then(a.cmp(&b)));
    let mut load = vec![0u64; count];
    let mut member = vec![0usize; sources.len()];
    for i in order {
        let lightest = (0..count).min_by_key(|&g| (load[g], g)).unwrap_or(0);
        load[lightest] += sizes[i];
        member[i] = lightest;
    }
    (0..count)
        .map(|g| {
            (0..sources.len())
                .filter(|&i| member[i] == g)
                .map(|i| sources[i].clone())
                .collect()
        })
        .filter(|group: &Vec<String>| !group.is_empty())
        .collect()
}

/// Rewrites `path` only when its text changes, so an unchanged group keeps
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

/// Compiles a group as one unit, or else each of its sources on its own.
fn build_unit(
    cxx: &str,
    extra_flags: &[String],
    root: &Path,
    out_dir: &Path,
    unit: &Unit,
) -> Result<Vec<PathBuf>, String> {
    if unit.sources.len() > 1 {
        if compile(cxx, extra_flags, root, &unit.file, &unit.object, false).is_ok() {
            return Ok(vec![unit.object.clone()]);
        }
    }
    let mut objects = Vec::new();
    for source in &unit.sources {
        let object = out_dir.join(source.replace('/', "_")).with_extension("o");
        compile(cxx, extra_flags, root, &root.join(source), &object, true)?;
        objects.push(object);
    }
    Ok(objects)
}

fn read_source_list(list: &Path) -> Vec<String> {
    let text =
        fs::read_to_string(list).unwrap_or_else(|e| panic!("reading {}: {}", list.display(), e));
    text.lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#'))
        .map(str::to_string)
        .collect()
}

/// Compiles `source`; `report` passes the compiler's messages on even when
/// it succeeds.
fn compile(
    cxx: &str,
    extra_flags: &[String],
    root: &Path,
    source: &Path,
    object: &Path,
    report: bool,
) -> Result<(), String> {
    let output = Command::new(cxx)
        .args([
            "-std=c++20",
            "-O2",
            "-DNDEBUG",
            "-fPIC",
            "-fvisibility=hidden",
        ])
        .args(["-Wall", "-Wextra"])
        .arg("-I")
        .arg(root.join("src"))
        .args(extra_flags)
        .arg("-c")
        .arg(source)
        .arg("-o")
        .arg(object)
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .output()
        .map_err(|e| format!("running `{}` for {}: {}", cxx, source.display(), e))?;
    // Warnings go to Cargo's build log, where a user can find them. A group
    // that fails is retried source by source, which then reports.
    if report || output.status.success() {
        for line in String::from_utf8_lossy(&output.stderr).lines() {
            eprintln!("{}", line);
        }
    }
    if output.status.success() {
        Ok(())
    } else {
        Err(format!("`{}` failed on {}", cxx, source.display()))
    }
}
