//! The plug-in and the stand-in libraries the fixtures use, built once by
//! Cargo into the target directory this test was built in. They are
//! dev-dependencies of the plug-in, so when `cargo test` runs this the build
//! finds them up to date.

use crate::json::Json;
use std::path::{Path, PathBuf};
use std::process::Command;

/// Crates the fixtures can use: (Cargo package, library name in the source).
const CRATES: [(&str, &str); 3] = [
    ("data-struct", "data_struct"),
    ("nolt_provider", "nolt_provider"),
    ("pemmery", "pemmery"),
];

pub struct Crates {
    /// (library name, artifact) for `--extern`.
    pub externs: Vec<(String, PathBuf)>,
    /// Where their own dependencies are, for `-L dependency=`.
    pub deps: PathBuf,
}

impl Crates {
    /// The rustc arguments that let a crate use them: `--extern NAME=FILE`
    /// for each, and `-L dependency=DIR` for what they depend on.
    pub fn rustc_args(&self) -> Vec<String> {
        let mut args = Vec::new();
        for (lib, artifact) in &self.externs {
            args.push("--extern".to_string());
            args.push(format!("{}={}", lib, artifact.display()));
        }
        args.push("-L".to_string());
        args.push(format!("dependency={}", self.deps.display()));
        args
    }
}

/// Builds the crates with `cargo` for the profile whose output directory
/// is `profile_dir` under `target_dir`.
pub fn build(
    cargo: &str,
    root: &Path,
    target_dir: &Path,
    profile_dir: &str,
) -> Result<Crates, String> {
    let profile = match profile_dir {
        "debug" => "dev",
        other => other,
    };
    let mut command = Command::new(cargo);
    command
        .current_dir(root)
        .args(["build", "--message-format=json", "--profile", profile]);
    command.arg("--target-dir").arg(target_dir);
    for (package, _) in CRATES {
        command.args(["-p", package]);
    }
    let output = command
        .output()
        .map_err(|e| format!("cannot run {}: {}", cargo, e))?;
    let stdout = String::from_utf8_lossy(&output.stdout);
    let mut externs: Vec<(String, PathBuf)> = Vec::new();
    let mut rendered = String::new();
    for message in stdout.lines().filter_map(Json::parse) {
        match message.str_of("reason") {
            "compiler-message" => {
                if let Some(text) = message.get("message").map(|m| m.str_of("rendered")) {
                    rendered += text;
                }
            }
            "compiler-artifact" => {
                if let Some(artifact) = library_artifact(&message) {
                    externs.push(artifact);
                }
            }
            _ => {}
        }
    }
    if !output.status.success() {
        return Err(format!(
            "`{:?}` failed ({})\n{}{}",
            command,
            output.status,
            rendered,
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    let missing: Vec<&str> = CRATES
        .iter()
        .map(|(_, lib)| *lib)
        .filter(|lib| !externs.iter().any(|(name, _)| name == lib))
        .collect();
    if !missing.is_empty() {
        return Err(format!(
            "cargo reported no artifact for: {}",
            missing.join(", ")
        ));
    }
    // Cargo copies the libraries up to the profile's directory; what they
    // depend on (the derive crate) stays in its deps/.
    let provider = &externs
        .iter()
        .find(|(name, _)| name == "nolt_provider")
        .unwrap()
        .1;
    let dir = provider.parent().unwrap_or_else(|| Path::new("."));
    let deps = if dir.join("deps").is_dir() {
        dir.join("deps")
    } else {
        dir.to_path_buf()
    };
    externs.sort();
    Ok(Crates { externs, deps })
}

/// (library name, file) of a `compiler-artifact` message for one of the
/// crates: the shared object of a proc-macro crate, the rlib of the others.
fn library_artifact(message: &Json) -> Option<(String, PathBuf)> {
    let target = message.get("target")?;
    let name = target.str_of("name");
    if !CRATES.iter().any(|(_, lib)| *lib == name) {
        return None;
    }
    let kinds: Vec<&str> = target
        .get("kind")?
        .items()
        .iter()
        .filter_map(Json::as_str)
        .collect();
    let wanted: &[&str] = if kinds.contains(&"proc-macro") {
        &[".so", ".dylib", ".dll"]
    } else if kinds.contains(&"lib") || kinds.contains(&"rlib") {
        &[".rlib"]
    } else {
        return None;
    };
    message
        .get("filenames")?
        .items()
        .iter()
        .filter_map(Json::as_str)
        .find(|file| wanted.iter().any(|ext| file.ends_with(ext)))
        .map(|file| (name.to_string(), PathBuf::from(file)))
}
