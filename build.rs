//! Compiles the C++ core with the machine's C++ compiler and links it into
//! the plug-in. The core is always compiled optimised: Cargo builds
//! proc-macro crates at opt-level 0 by default, and the core runs on every
//! annotated item of every build.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::thread;

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR"));
    let list = root.join("src/core.sources");
    let sources = read_source_list(&list);

    println!("cargo:rerun-if-changed=src");
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let extra_flags: Vec<String> = env::var("CXXFLAGS")
        .map(|f| f.split_whitespace().map(str::to_string).collect())
        .unwrap_or_default();
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|s| out_dir.join(s.replace('/', "_")).with_extension("o"))
        .collect();

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(4)
        .max(1)
        .min(sources.len().max(1));
    let next = AtomicUsize::new(0);
    let failures: Vec<String> = thread::scope(|scope| {
        let workers: Vec<_> = (0..jobs)
            .map(|_| {
                scope.spawn(|| {
                    let mut failed = Vec::new();
                    loop {
                        let i = next.fetch_add(1, Ordering::Relaxed);
                        if i >= sources.len() {
                            break;
                        }
                        if let Err(e) = compile(&cxx, &extra_flags, &root, &sources[i], &objects[i])
                        {
                            failed.push(e);
                        }
                    }
                    failed
                })
            })
            .collect();
        workers.into_iter().flat_map(|w| w.join().expect("compile worker")).collect()
    });
    if !failures.is_empty() {
        for f in &failures {
            eprintln!("{}", f);
        }
        panic!(
            "compiling the C++ core failed; it needs a C++20 compiler (set CXX to choose one)"
        );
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

fn read_source_list(list: &Path) -> Vec<String> {
    let text = fs::read_to_string(list)
        .unwrap_or_else(|e| panic!("reading {}: {}", list.display(), e));
    text.lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#'))
        .map(str::to_string)
        .collect()
}

fn compile(
    cxx: &str,
    extra_flags: &[String],
    root: &Path,
    source: &str,
    object: &Path,
) -> Result<(), String> {
    let output = Command::new(cxx)
        .args(["-std=c++20", "-O2", "-DNDEBUG", "-fPIC", "-fvisibility=hidden"])
        .args(["-Wall", "-Wextra"])
        .arg("-I")
        .arg(root.join("src"))
        .args(extra_flags)
        .arg("-c")
        .arg(root.join(source))
        .arg("-o")
        .arg(object)
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .output()
        .map_err(|e| format!("running `{}` for {}: {}", cxx, source, e))?;
    // Warnings go to Cargo's build log, where a user can find them.
    for line in String::from_utf8_lossy(&output.stderr).lines() {
        eprintln!("{}", line);
    }
    if output.status.success() {
        Ok(())
    } else {
        Err(format!("`{}` failed on {}", cxx, source))
    }
}
