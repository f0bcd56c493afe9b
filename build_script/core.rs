//! The C++ core: the translation units listed in src/core.units, each
//! compiled at the level given there whatever the profile (CMakeLists.txt
//! compiles the same ones), archived and linked into the crate being built.

use super::cxx::Cxx;
use super::{cargo, env_path, fail, pieces, read, SPACE};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The static library the core's objects are archived in.
const LIBRARY: &str = "data_struct_core";

/// Adds to `jobs` the commands that compile the core's units under `root`
/// (the repository root), and watches what they read; gives the objects.
pub fn add_units(root: &Path, cxx: &Cxx, jobs: &mut Vec<Command>) -> Vec<PathBuf> {
    let out_dir = env_path("OUT_DIR");
    let src = root.join("src");
    watch_cxx_inputs(&src);
    // The unit list: a path a line (relative to `root`), then the level the
    // unit is compiled at; `#` starts a comment.
    let mut objects = Vec::new();
    let includes = [src.as_path()];
    let list = read(&src.join("core.units"));
    for line in &pieces(&list, "\n") {
        let fields = pieces(line, SPACE);
        if fields.is_empty() || fields[0].starts_with("#") {
            continue;
        }
        let level = if fields.len() > 1 { fields[1] } else { "-O2" };
        let unit = Path::new(fields[0]);
        let name = unit.file_stem().unwrap_or_default().to_string_lossy();
        let object = cxx.object(&out_dir, &name);
        jobs.push(cxx.compile(&root.join(unit), &object, level, &includes, &[]));
        objects.push(object);
    }
    objects
}

/// After the jobs of `add_units` ran (their results first in `results`):
/// archives the core and links it, with the C++ runtime; a failure ends
/// the build.
pub fn link(cxx: &Cxx, objects: &[PathBuf], results: &[bool]) {
    if results[..objects.len()].contains(&false) {
        fail(format_args!(
            "compiling the C++ core with `{}` failed (its messages are above)",
            cxx.compiler
        ));
    }
    let out_dir = env_path("OUT_DIR");
    if !cxx.archive(&out_dir, LIBRARY, objects) {
        fail(format_args!(
            "archiving the C++ core with `{}` failed",
            cxx.archiver
        ));
    }
    cxx.link_static(&out_dir, LIBRARY);
    cxx.link_runtime();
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
