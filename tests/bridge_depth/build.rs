//! Links the same core as the plug-in, with the plug-in's own build script.

#[path = "../../build.rs"]
#[allow(dead_code)]
mod core_build;

fn main() {
    let here =
        std::path::PathBuf::from(std::env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = std::path::PathBuf::from(std::env::var("OUT_DIR").expect("OUT_DIR"));
    core_build::wire::write_rust_constants(&here.join("../.."), &out_dir);
    let tools = core_build::Tools::find();
    tools.check_compiler();
    core_build::build_core(&here.join("../.."), &tools);
}
