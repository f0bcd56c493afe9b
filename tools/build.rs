//! Compiles the preview tool's C++ (its own sources and the test host that
//! lexes Rust source for it) into a static library, and the plug-in's core
//! with the plug-in's own build script, which this includes. The tool's C++
//! compiles while the core does.

#[path = "../build.rs"]
#[allow(dead_code)]
mod core_build;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Stdio};

/// The tool's sources are the `.cpp` files directly in `TOOL_DIR` but
/// `CMAKE_MAIN`, which holds `main` for CMake's build (here main.rs does).
const TOOL_DIR: &str = "tools";
const CMAKE_MAIN: &str = "main.cpp";
/// The test host: every `.cpp` file in it.
const HOST_DIR: &str = "testhost";
const INCLUDE_DIRS: &[&str] = &["src", ".", "tools"];
const LIBRARY: &str = "data_struct_expand";
/// At most this many translation units for the tool's sources: one costs
/// the least CPU (about 7 s), three finish sooner beside the core's units
/// when there are cores to spare.
const MAX_UNITS: usize = 3;

fn main() {
    let here = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = here.join("..");
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR")).join("expand");
    fs::create_dir_all(&out_dir)
        .unwrap_or_else(|e| panic!("creating {}: {}", out_dir.display(), e));

    // The compiler as the plug-in's build script finds it (`CXX` may be a
    // wrapper command; `HOST_CXX`, `CXX_<target>`, `CXXFLAGS` likewise),
    // checked once before anything compiles; build_core prints the
    // variables to watch.
    let tools = core_build::Tools::find();
    tools.check_compiler();
    let mut flags: Vec<String> = vec![
        "-std=c++20".into(),
        "-O1".into(),
        "-DNDEBUG".into(),
        format!("-DDS_EXPAND_VERSION=\"{}\"", env!("CARGO_PKG_VERSION")),
    ];
    for dir in INCLUDE_DIRS {
        flags.push(format!("-I{}", root.join(dir).display()));
    }
    flags.extend(tools.cxxflags.iter().cloned());

    // The whole test host, a source added included; of tools/, which holds
    // the tests' cases too, its C++ files.
    println!("cargo:rerun-if-changed={}", root.join(HOST_DIR).display());
    for file in files_with(&root.join(TOOL_DIR), &["cpp", "h"]) {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    let mut sources: Vec<PathBuf> = files_with(&root.join(TOOL_DIR), &["cpp"])
        .into_iter()
        .filter(|source| source.file_name().map_or(true, |name| name != CMAKE_MAIN))
        .collect();
    sources.extend(files_with(&root.join(HOST_DIR), &["cpp"]));

    // The sources share most of their headers, so a few units that each
    // include several cost far less CPU than one per source (about 9 s for
    // three against 17 s), and still compile in parallel with the core.
    let compiler = Compiler {
        cxx: &tools.cxx,
        flags,
    };
    let mut running = Vec::new();
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1);
    let units = (jobs / 4).clamp(1, MAX_UNITS);
    for (i, group) in split_by_size(&sources, units).into_iter().enumerate() {
        let unit = out_dir.join(format!("expand_unit{}.cpp", i));
        let text: String = group
            .iter()
            .map(|source| format!("#include \"{}\"\n", source.display()))
            .collect();
        write_if_changed(&unit, &text);
        let child = compiler.spawn(&unit, &unit.with_extension("o"));
        running.push((group, unit, child));
    }
    // The linker reads static libraries in order: the tool's, which calls
    // into the core, comes before the core's, which build_core names.
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    core_build::build_core(&root, &tools);

    // A unit that does not compile as one (two sources clash) is compiled
    // source by source, which also tells which source fails.
    let mut objects = Vec::new();
    let mut failed = Vec::new();
    for (group, unit, child) in running {
        if compiler.finish(child, false) {
            objects.push(unit.with_extension("o"));
            continue;
        }
        for source in group {
            let object = out_dir.join(object_name(&root, &source));
            if compiler.finish(compiler.spawn(&source, &object), true) {
                objects.push(object);
            } else {
                failed.push(source);
            }
        }
    }
    if !failed.is_empty() {
        for source in &failed {
            eprintln!("`{}` failed on {}", compiler.cxx, source.display());
        }
        panic!("compiling the tool failed; it needs a C++20 compiler (set CXX to choose one)");
    }

    let archive = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&archive);
    let mut command = tools.ar.command();
    command.arg("crs").arg(&archive).args(&objects);
    println!("running: {:?}", command);
    let status = command
        .status()
        .unwrap_or_else(|e| panic!("running `{}`: {}", tools.ar, e));
    assert!(status.success(), "`{} crs` failed", tools.ar);
}

/// The files directly in `dir` with one of `extensions`, in name order.
fn files_with(dir: &Path, extensions: &[&str]) -> Vec<PathBuf> {
    let entries = fs::read_dir(dir).unwrap_or_else(|e| panic!("reading {}: {}", dir.display(), e));
    let mut files: Vec<PathBuf> = entries
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| {
            path.extension()
                .map_or(false, |ext| extensions.iter().any(|e| ext == *e))
        })
        .collect();
    files.sort();
    files
}

/// `testhost/lexer.cpp` gives `testhost_lexer.o`.
fn object_name(root: &Path, source: &Path) -> String {
    let relative = source.strip_prefix(root).unwrap_or(source);
    let mut name = relative.with_extension("o").display().to_string();
    name = name.replace(['/', '\\'], "_");
    name
}

/// `sources` in at most `count` groups of about equal size: each source,
/// largest first, goes into the lightest group.
fn split_by_size(sources: &[PathBuf], count: usize) -> Vec<Vec<PathBuf>> {
    let mut sized: Vec<(u64, &PathBuf)> = sources
        .iter()
        .map(|s| (fs::metadata(s).map(|m| m.len()).unwrap_or(0), s))
        .collect();
    sized.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut groups: Vec<(u64, Vec<PathBuf>)> = vec![(0, Vec::new()); count.min(sources.len())];
    for (size, source) in sized {
        if let Some(lightest) = groups.iter_mut().min_by_key(|g| g.0) {
            lightest.0 += size;
            lightest.1.push(source.clone());
        }
    }
    groups.into_iter().map(|g| g.1).collect()
}

/// Rewrites `path` only when its text changes, so that an unchanged unit
/// keeps its timestamp.
fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).map_or(false, |old| old == text) {
        return;
    }
    fs::write(path, text).unwrap_or_else(|e| panic!("writing {}: {}", path.display(), e));
}

struct Compiler<'a> {
    cxx: &'a core_build::Tool,
    flags: Vec<String>,
}

impl Compiler<'_> {
    fn spawn(&self, source: &Path, object: &Path) -> Option<Child> {
        let mut command = self.cxx.command();
        command
            .args(&self.flags)
            .arg("-c")
            .arg(source)
            .arg("-o")
            .arg(object);
        // Cargo shows the build script's output, so the command, with -vv.
        println!("running: {:?}", command);
        command
            .stdout(Stdio::null())
            .stderr(Stdio::piped())
            .spawn()
            .map_err(|e| eprintln!("running `{}` on {}: {}", self.cxx, source.display(), e))
            .ok()
    }

    /// Waits for a run and gives whether it succeeded. Its messages go to
    /// Cargo's build log when it succeeded or `report` is set: a unit's
    /// failure is reported by its sources, one by one.
    fn finish(&self, child: Option<Child>, report: bool) -> bool {
        let output = match child.and_then(|c| c.wait_with_output().ok()) {
            Some(output) => output,
            None => return false,
        };
        if report || output.status.success() {
            eprint!("{}", String::from_utf8_lossy(&output.stderr));
        }
        output.status.success()
    }
}
