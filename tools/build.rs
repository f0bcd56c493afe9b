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
use std::process::{Child, Command, Stdio};

/// The tool's sources, relative to the repository root (tools/CMakeLists.txt
/// lists them too; there main.cpp holds `main`, here main.rs).
const TOOL_SOURCES: &[&str] = &[
    "tools/cfg_evaluation.cpp",
    "tools/data_struct_expand.cpp",
    "tools/file_expansion.cpp",
    "tools/rust_layout.cpp",
    "tools/source_items.cpp",
    "tools/token_listing.cpp",
];
/// The test host: every `.cpp` file in it.
const HOST_DIR: &str = "tests/host";
const INCLUDE_DIRS: &[&str] = &["src", "tests", "tools"];
const LIBRARY: &str = "data_struct_expand";

fn main() {
    let here = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = here.join("..");
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR")).join("expand");
    fs::create_dir_all(&out_dir)
        .unwrap_or_else(|e| panic!("creating {}: {}", out_dir.display(), e));

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let mut flags: Vec<String> = vec![
        "-std=c++20".into(),
        "-O1".into(),
        "-DNDEBUG".into(),
        format!("-DDS_EXPAND_VERSION=\"{}\"", env!("CARGO_PKG_VERSION")),
    ];
    for dir in INCLUDE_DIRS {
        flags.push(format!("-I{}", root.join(dir).display()));
    }
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }

    // Not the whole of tools/, which holds the tests' cases too.
    for dir in ["tools", HOST_DIR] {
        for file in files_with(&root.join(dir), &["cpp", "h"]) {
            println!("cargo:rerun-if-changed={}", file.display());
        }
    }
    let mut sources: Vec<PathBuf> = TOOL_SOURCES.iter().map(|s| root.join(s)).collect();
    sources.extend(files_with(&root.join(HOST_DIR), &["cpp"]));

    let mut running: Vec<(PathBuf, PathBuf, Option<Child>)> = Vec::new();
    for source in sources {
        let object = out_dir.join(object_name(&root, &source));
        let child = Command::new(&cxx)
            .args(&flags)
            .arg("-c")
            .arg(&source)
            .arg("-o")
            .arg(&object)
            .stdout(Stdio::null())
            .stderr(Stdio::piped())
            .spawn()
            .map_err(|e| eprintln!("running `{}` for {}: {}", cxx, source.display(), e))
            .ok();
        running.push((source, object, child));
    }
    // The linker reads static libraries in order: the tool's, which calls
    // into the core, comes before the core's, which build_core names.
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    core_build::build_core(&root);

    let mut objects = Vec::new();
    let mut failed = Vec::new();
    for (source, object, child) in running {
        let output = child.and_then(|c| c.wait_with_output().ok());
        match output {
            Some(output) => {
                eprint!("{}", String::from_utf8_lossy(&output.stderr));
                if output.status.success() {
                    objects.push(object);
                } else {
                    failed.push(source);
                }
            }
            None => failed.push(source),
        }
    }
    if !failed.is_empty() {
        for source in &failed {
            eprintln!("`{}` failed on {}", cxx, source.display());
        }
        panic!("compiling the tool failed; it needs a C++20 compiler (set CXX to choose one)");
    }

    let archive = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&archive);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("running `{}`: {}", ar, e));
    assert!(status.success(), "`{} crs` failed", ar);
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

/// `tests/host/lexer.cpp` gives `tests_host_lexer.o`.
fn object_name(root: &Path, source: &Path) -> String {
    let relative = source.strip_prefix(root).unwrap_or(source);
    let mut name = relative.with_extension("o").display().to_string();
    name = name.replace(['/', '\\'], "_");
    name
}
