//! Links the same core as the plug-in, with the plug-in's build machinery
//! (build_script/, taken as a module).

#[path = "../../build_script/mod.rs"]
#[allow(unexpected_cfgs)]
#[allow(dead_code)]
mod build_script;

use build_script::cxx::{self, Cxx};
use build_script::{core, env_path, wire};

fn main() {
    let root = env_path("CARGO_MANIFEST_DIR").join("../..");
    wire::write_rust_constants(&root, &env_path("OUT_DIR"));
    let cxx = Cxx::find();
    let mut jobs = Vec::new();
    let objects = core::add_units(&root, &cxx, &mut jobs);
    let results = cxx::run_all(&mut jobs, cxx::job_limit());
    core::link(&cxx, &objects, &results);
}
