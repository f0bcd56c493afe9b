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
    let units: Vec<Unit> = group_sources(root, &sources, jobs.min(MAX_UNITS))
        .into_iter()
        .enumerate()
        .map(|(i, group)| Unit {
            file: out_dir.join(format!("core_unit{}.cpp", i)),
            object: out_dir.join(format!("core_unit{}.o", i)),
            opt_level: group.opt_level,
            sources: group.sources,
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
        let workers: Vec<_> = (0..units.len().min(jobs))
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

/// At most this many translation units. Every unit pays about half a second
/// for the standard headers, so the sources share units: ten keep the
/// slowest unit near the slowest source, while sixteen (nearly one unit per
/// source) measured the same wall time for about a quarter more CPU.
const MAX_UNITS: usize = 10;

/// A source from the list with the optimisation level it is compiled at.
struct Source {
    path: String,
    opt_level: String,
}

struct Group {
    opt_level: String,
    sources: Vec<String>,
}

struct Unit {
    sources: Vec<String>,
    opt_level: String,
    file: PathBuf,
    object: PathBuf,
}

/// Splits the sources into at most `count` groups (but at least one per
/// optimisation level) of about equal size: the levels share out the groups
/// by their total size, and within a level each source, largest first, goes
/// into the lightest group, so that a large source ends up alone. Groups
/// come largest first, so that they start first when there are fewer
/// workers; each keeps the list's order.
fn group_sources(root: &Path, sources: &[Source], count: usize) -> Vec<Group> {
    let sizes: Vec<u64> = sources
        .iter()
        .map(|s| {
            fs::metadata(root.join(&s.path))
                .map(|m| m.len())
                .unwrap_or(0)
                .max(1)
        })
        .collect();
    let mut levels: Vec<(&str, Vec<usize>)> = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        match levels
            .iter_mut()
            .find(|(level, _)| *level == source.opt_level)
        {
            Some((_, members)) => members.push(i),
            None => levels.push((&source.opt_level, vec![i])),
        }
    }
    let total: u64 = sizes.iter().sum();
    let mut bins: Vec<usize> = levels
        .iter()
        .map(|(_, members)| {
            let size: u64 = members.iter().map(|&i| sizes[i]).sum();
            let share = (count as u64 * size + total / 2) / total.max(1);
            (share as usize).max(1).min(members.len())
        })
        .collect();
    // Rounding may give one group too many.
    while bins.iter().sum::<usize>() > count.max(levels.len()) {
        if let Some(most) = (0..bins.len()).max_by_key(|&l| bins[l]) {
            bins[most] -= 1;
        }
    }

    let mut groups = Vec::new();
    for ((level, members), bins) in levels.iter().zip(bins) {
        let mut order = members.clone();
        order.sort_by(|&a, &b| sizes[b].cmp(&sizes[a]).then(a.cmp(&b)));
        let mut load = vec![0u64; bins];
        let mut bin_of = vec![0usize; sources.len()];
        for i in order {
            let lightest = (0..bins).min_by_key(|&g| (load[g], g)).unwrap_or(0);
            load[lightest] += sizes[i];
            bin_of[i] = lightest;
        }
        for (bin, &size) in load.iter().enumerate() {
            let paths = members
                .iter()
                .filter(|&&i| bin_of[i] == bin)
                .map(|&i| sources[i].path.clone())
                .collect();
            groups.push((
                size,
                Group {
                    opt_level: level.to_string(),
                    sources: paths,
                },
            ));
        }
    }
    groups.sort_by(|a, b| b.0.cmp(&a.0));
    groups.into_iter().map(|(_, group)| group).collect()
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
        if compile(
            cxx,
            extra_flags,
            root,
            unit,
            &unit.file,
            &unit.object,
            false,
        )
        .is_ok()
        {
            return Ok(vec![unit.object.clone()]);
        }
    }
    let mut objects = Vec::new();
    for source in &unit.sources {
        let object = out_dir.join(source.replace('/', "_")).with_extension("o");
        compile(
            cxx,
            extra_flags,
            root,
            unit,
            &root.join(source),
            &object,
            true,
        )?;
        objects.push(object);
    }
    Ok(objects)
}

/// Reads the source list: a path a line, optionally followed by the
/// optimisation level (`-O1`) for sources whose run time does not matter;
/// the others are compiled at `-O2`.
fn read_source_list(list: &Path) -> Vec<Source> {
    let text =
        fs::read_to_string(list).unwrap_or_else(|e| panic!("reading {}: {}", list.display(), e));
    text.lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#'))
        .map(|l| {
            let mut fields = l.split_whitespace();
            let path = fields.next().unwrap_or_default().to_string();
            let opt_level = fields.next().unwrap_or("-O2").to_string();
            Source { path, opt_level }
        })
        .collect()
}

/// Compiles `source`, all or part of `unit`, at the unit's optimisation
/// level; `report` passes the compiler's messages on even when it succeeds.
fn compile(
    cxx: &str,
    extra_flags: &[String],
    root: &Path,
    unit: &Unit,
    source: &Path,
    object: &Path,
    report: bool,
) -> Result<(), String> {
    let output = Command::new(cxx)
        .args([
            "-std=c++20",
            &unit.opt_level,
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
