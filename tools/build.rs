//! Compiles the preview tool's C++ (its own sources and the test host that
//! lexes Rust source for it) into a static library, and the plug-in's core,
//! with the plug-in's build machinery (build_script/, which this takes as a
//! module): the same compiler, found the same way, and one job runner, so
//! that the tool's C++ compiles while the core does.

#[path = "../build_script/mod.rs"]
#[allow(unexpected_cfgs)]
#[allow(dead_code)]
mod build_script;

use build_script::cxx::{self, Cxx};
use build_script::{core, fail};
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The tool's sources are the `.cpp` files directly in `TOOL_DIR` (its
/// `main` is main.rs; the C++-only driver of CMake's sanitizer builds is in
/// tools/tests/).
const TOOL_DIR: &str = "tools";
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

    // The compiler as the plug-in's build script finds it, checked once
    // before anything compiles.
    let cxx = Cxx::find();
    let include_dirs: Vec<PathBuf> = INCLUDE_DIRS.iter().map(|dir| root.join(dir)).collect();
    let includes: Vec<&Path> = include_dirs.iter().map(PathBuf::as_path).collect();
    let version = format!("DS_EXPAND_VERSION=\"{}\"", env!("CARGO_PKG_VERSION"));
    let defines = [version.as_str()];
    let compile =
        |source: &Path, object: &Path| cxx.compile(source, object, "-O1", &includes, &defines);

    // The whole test host, a source added included; of tools/, which holds
    // the tests' cases too, its C++ files.
    println!("cargo:rerun-if-changed={}", root.join(HOST_DIR).display());
    for file in files_with(&root.join(TOOL_DIR), &["cpp", "h"]) {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    let mut sources: Vec<PathBuf> = files_with(&root.join(TOOL_DIR), &["cpp"]);
    sources.extend(files_with(&root.join(HOST_DIR), &["cpp"]));

    // The sources share most of their headers, so a few units that each
    // include several cost far less CPU than one per source (about 9 s for
    // three against 17 s), and still compile in parallel with the core.
    let mut jobs: Vec<Command> = Vec::new();
    let core_objects = core::add_units(&root, &cxx, &mut jobs);
    let first_unit = jobs.len();
    let units = (cxx::job_limit() / 4).clamp(1, MAX_UNITS);
    let groups = split_by_size(&sources, units);
    for (i, group) in groups.iter().enumerate() {
        let unit = out_dir.join(format!("expand_unit{}.cpp", i));
        let text: String = group
            .iter()
            .map(|source| format!("#include \"{}\"\n", source.display()))
            .collect();
        write_if_changed(&unit, &text);
        jobs.push(compile(
            &unit,
            &cxx.object(&out_dir, &format!("expand_unit{}", i)),
        ));
    }
    let results = cxx::run_all(&mut jobs, cxx::job_limit());
    // The linker reads static libraries in order: the tool's, which calls
    // into the core, comes before the core's.
    cxx.link_static(&out_dir, LIBRARY);
    core::link(&cxx, &core_objects, &results);

    // A unit that does not compile as one (two sources clash) is compiled
    // source by source, which also tells which source fails.
    let mut objects = Vec::new();
    let mut retried = Vec::new();
    let mut retries = Vec::new();
    for (i, group) in groups.iter().enumerate() {
        if results[first_unit + i] {
            objects.push(cxx.object(&out_dir, &format!("expand_unit{}", i)));
            continue;
        }
        for source in group {
            let object = cxx.object(&out_dir, &object_name(&root, source));
            retries.push(compile(source, &object));
            retried.push((source, object));
        }
    }
    let retry_results = cxx::run_all(&mut retries, cxx::job_limit());
    let mut failed = false;
    for ((source, object), ok) in retried.into_iter().zip(retry_results) {
        if ok {
            objects.push(object);
        } else {
            eprintln!("`{}` failed on {}", cxx.compiler, source.display());
            failed = true;
        }
    }
    if failed {
        fail(format_args!(
            "compiling the tool failed; it needs a C++20 compiler (set CXX to choose one)"
        ));
    }
    if !cxx.archive(&out_dir, LIBRARY, &objects) {
        fail(format_args!(
            "archiving the tool with `{}` failed",
            cxx.archiver
        ));
    }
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

/// `testhost/lexer.cpp` gives `testhost_lexer`.
fn object_name(root: &Path, source: &Path) -> String {
    let relative = source.strip_prefix(root).unwrap_or(source);
    let mut name = relative.with_extension("").display().to_string();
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
