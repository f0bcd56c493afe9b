//! End-to-end tests of the `#[data_struct]` plug-in through the Rust
//! compiler: every fixture in tests/e2e/fixtures/ is compiled by rustc as a
//! crate of its own, against the plug-in and the stand-in libraries.
//!
//! * `pass_*.rs` are built as programs and run; they must build and exit 0
//!   (they assert what they observe of the plug-in's output).
//! * `fail_*.rs` must fail to build with exactly the errors written in them
//!   as `//~ ERROR LINE:COL message` lines (see expect.rs), on every
//!   compiler version.
//! * On the pinned compiler release (snapshot.rs), the compiler's output
//!   for a fixture, as the user sees it, must equal `NAME.stderr` beside it
//!   (no file: no output). `DS_BLESS=1 cargo test --test e2e` rewrites the
//!   snapshots instead; review the difference before committing it.
//!
//! Runs as `cargo test` (or `cargo test --test e2e -- FILTER`) and takes the
//! usual test options: filters, `--exact`, `--skip`, `--list`,
//! `--test-threads`, `-q`, `--format json`. The fixtures compile in parallel.
//!
//! Scripts drive it through options of its own (see README.md): `--fixtures
//! DIR` runs the fixtures of another directory, checked by their `//~` lines
//! alone; `--format json` prints one JSON object a line (`--list` with it
//! gives each fixture's expectations); `--crates` builds the plug-in and the
//! stand-ins and prints the rustc arguments that link a crate against them.

mod crates;
mod expect;
mod json;
mod snapshot;

use json::Json;
use std::env;
use std::fs;
use std::io::{Read, Write};
use std::num::NonZeroUsize;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::mpsc;
use std::time::{Duration, Instant};

const ROOT: &str = env!("CARGO_MANIFEST_DIR");
const COMPILE_TIMEOUT: Duration = Duration::from_secs(300);
const RUN_TIMEOUT: Duration = Duration::from_secs(60);
/// How the snapshots are rewritten (see snapshot::BLESS_VAR).
const BLESS_COMMAND: &str = "DS_BLESS=1 cargo test --test e2e";

fn main() {
    let options = match Options::parse(env::args().skip(1)) {
        Ok(options) => options,
        Err(message) => {
            eprintln!("error: {}", message);
            std::process::exit(101);
        }
    };
    std::process::exit(run(&options));
}

#[derive(Clone, Copy, Default, PartialEq)]
enum Format {
    #[default]
    Pretty,
    Terse,
    /// One JSON object a line, in the shape of the standard harness's
    /// `--format json`.
    Json,
}

#[derive(Default)]
struct Options {
    filters: Vec<String>,
    skip: Vec<String>,
    exact: bool,
    list: bool,
    ignored_only: bool,
    threads: Option<usize>,
    format: Format,
    /// Another directory of fixtures, checked by their `//~` lines alone
    /// (the snapshots are those of tests/e2e/fixtures/).
    fixtures: Option<PathBuf>,
    /// Only build the crates and print how to link against them.
    crates: bool,
}

impl Options {
    /// The options of the standard test harness that mean something here;
    /// the others (`--nocapture`, `--color ...`) are accepted and ignored.
    fn parse(mut args: impl Iterator<Item = String>) -> Result<Options, String> {
        let mut options = Options::default();
        while let Some(arg) = args.next() {
            let (name, inline) = match arg.split_once('=') {
                Some((name, value)) if name.starts_with("--") => {
                    (name.to_string(), Some(value.to_string()))
                }
                _ => (arg.clone(), None),
            };
            let value = |args: &mut dyn Iterator<Item = String>| {
                inline
                    .clone()
                    .or_else(|| args.next())
                    .ok_or(format!("{} needs a value", name))
            };
            match name.as_str() {
                "--exact" => options.exact = true,
                "--list" => options.list = true,
                "-q" | "--quiet" => options.format = Format::Terse,
                "--format" => {
                    options.format = match value(&mut args)?.as_str() {
                        "pretty" => Format::Pretty,
                        "terse" => Format::Terse,
                        "json" => Format::Json,
                        other => return Err(format!("unknown --format {}", other)),
                    }
                }
                "--fixtures" => options.fixtures = Some(PathBuf::from(value(&mut args)?)),
                "--crates" => options.crates = true,
                "--ignored" => options.ignored_only = true,
                "--skip" => options.skip.push(value(&mut args)?),
                "--test-threads" => {
                    let text = value(&mut args)?;
                    options.threads = Some(
                        text.parse()
                            .map_err(|_| format!("bad --test-threads {}", text))?,
                    );
                }
                "--color" | "-Z" | "--logfile" | "--shuffle-seed" => {
                    value(&mut args)?;
                }
                _ if name.starts_with('-') => {}
                _ => options.filters.push(arg),
            }
        }
        Ok(options)
    }

    fn selects(&self, name: &str) -> bool {
        let matches = |pattern: &String| {
            if self.exact {
                name == pattern
            } else {
                name.contains(pattern.as_str())
            }
        };
        (self.filters.is_empty() || self.filters.iter().any(matches))
            && !self.skip.iter().any(matches)
    }
}

#[derive(Clone, Copy, PartialEq)]
enum Kind {
    Pass,
    Fail,
}

impl Kind {
    fn name(self) -> &'static str {
        match self {
            Kind::Pass => "pass",
            Kind::Fail => "fail",
        }
    }
}

struct Fixture {
    name: String,
    path: PathBuf,
    kind: Kind,
}

/// The fixtures, sorted, and the snapshots that belong to none.
fn discover(dir: &Path) -> Result<(Vec<Fixture>, Vec<PathBuf>), String> {
    let mut fixtures = Vec::new();
    let mut snapshots = Vec::new();
    let entries = fs::read_dir(dir).map_err(|e| format!("cannot read {}: {}", dir.display(), e))?;
    for entry in entries {
        let path = entry.map_err(|e| e.to_string())?.path();
        let file_name = path
            .file_name()
            .and_then(|n| n.to_str())
            .unwrap_or("")
            .to_string();
        if let Some(name) = file_name.strip_suffix(".rs") {
            let kind = if name.starts_with("pass_") {
                Kind::Pass
            } else if name.starts_with("fail_") {
                Kind::Fail
            } else {
                continue;
            };
            fixtures.push(Fixture {
                name: name.to_string(),
                path,
                kind,
            });
        } else if file_name.ends_with(".stderr") {
            snapshots.push(path);
        }
    }
    fixtures.sort_by(|a, b| a.name.cmp(&b.name));
    snapshots.retain(|snapshot| {
        !fixtures
            .iter()
            .any(|f| snapshot::path_of(&f.path) == *snapshot)
    });
    snapshots.sort();
    Ok((fixtures, snapshots))
}

/// What the snapshots are for this run.
#[derive(Clone, Copy, PartialEq)]
enum Snapshots {
    Compare,
    Bless,
    /// Another compiler version: only the `//~` lines are checked.
    NotCompared,
}

/// What every fixture run shares.
struct Context {
    rustc: String,
    crates: crates::Crates,
    scratch: PathBuf,
    snapshots: Snapshots,
    normaliser: snapshot::Normaliser,
}

#[derive(Default)]
struct Outcome {
    ok: bool,
    /// Shown after the fixture's name.
    note: String,
    /// Shown for a failure.
    details: Vec<String>,
}

impl Outcome {
    fn failed(note: impl Into<String>, details: Vec<String>) -> Outcome {
        Outcome {
            ok: false,
            note: note.into(),
            details,
        }
    }
}

fn run(options: &Options) -> i32 {
    let report = Report {
        format: options.format,
    };
    if options.crates {
        return print_crates(&report);
    }
    let root = Path::new(ROOT);
    let dir = match &options.fixtures {
        Some(dir) => env::current_dir()
            .map(|cwd| cwd.join(dir))
            .unwrap_or_else(|_| dir.clone()),
        None => root.join("tests/e2e/fixtures"),
    };
    let (mut fixtures, orphans) = match discover(&dir) {
        Ok(found) => found,
        Err(message) => return fatal(&message),
    };
    let total = fixtures.len();
    fixtures.retain(|f| options.selects(&f.name) && !options.ignored_only);
    let filtered_out = total - fixtures.len();
    if options.list {
        report.list(&fixtures);
        return 0;
    }
    // Nothing selected (a filter meant for other tests): nothing to build.
    if fixtures.is_empty() {
        report.started(0, "", "");
        report.finished(0, &mut Vec::new(), filtered_out, Instant::now());
        return 0;
    }

    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let (release, sysroot) = match compiler_release(&rustc) {
        Ok(found) => found,
        Err(message) => return fatal(&message),
    };
    let own_fixtures = options.fixtures.is_none();
    let (snapshots, what) =
        match snapshot_mode(&release, options.fixtures.as_ref().map(|_| dir.as_path())) {
            Ok(mode) => mode,
            Err(message) => return fatal(&message),
        };
    report.header(&release, &what);
    let started = Instant::now();
    let scratch = Scratch::create();
    let context = match build_context(&rustc, scratch.path(), snapshots, sysroot.as_deref()) {
        Ok(context) => context,
        Err(message) => {
            report.build_failed(&message);
            return 101;
        }
    };

    report.started(fixtures.len(), &release, &what);
    let (mut passed, mut failures) = run_fixtures(options, &report, &fixtures, &context);
    // A snapshot without its fixture is left over from a rename.
    if own_fixtures && options.filters.is_empty() && options.skip.is_empty() {
        for (name, outcome) in check_orphans(&orphans, snapshots) {
            report.fixture(&name, &outcome);
            if outcome.ok {
                passed += 1;
            } else {
                failures.push((name, outcome));
            }
        }
    }
    report.finished(passed, &mut failures, filtered_out, started);
    if failures.is_empty() {
        0
    } else {
        101
    }
}

/// `--crates`: builds the crates and prints the rustc arguments that link a
/// crate against them, one a line (as one JSON array with `--format json`).
fn print_crates(report: &Report) -> i32 {
    let crates = match build_crates() {
        Ok(crates) => crates,
        Err(message) => {
            report.build_failed(&message);
            return 101;
        }
    };
    let args = crates.rustc_args();
    if report.format == Format::Json {
        let args: Vec<Json> = args.into_iter().map(Json::from).collect();
        report.json(vec![("type", "crates".into()), ("rustc_args", args.into())]);
    } else {
        for arg in args {
            println!("{}", arg);
        }
    }
    0
}

fn fatal(message: &str) -> i32 {
    eprintln!("error: {}", message);
    101
}

/// What to do with the snapshots on compiler `release`, and how to say it.
/// The fixtures of `other_dir` are checked by their `//~` lines alone.
fn snapshot_mode(release: &str, other_dir: Option<&Path>) -> Result<(Snapshots, String), String> {
    if let Some(dir) = other_dir {
        return Ok((
            Snapshots::NotCompared,
            format!("the fixtures of {} have no snapshots", dir.display()),
        ));
    }
    Ok(
        match (snapshot::is_pinned(release), snapshot::bless_requested()) {
            (true, false) => (
                Snapshots::Compare,
                "output by the .stderr snapshots".to_string(),
            ),
            (true, true) => (Snapshots::Bless, ".stderr snapshots rewritten".to_string()),
            (false, false) => (
                Snapshots::NotCompared,
                format!(
                    "the .stderr snapshots (rustc {}) are not compared",
                    snapshot::PINNED_RELEASE
                ),
            ),
            (false, true) => {
                return Err(format!(
                    "{} is set, but the snapshots are of rustc {} and this is {}",
                    snapshot::BLESS_VAR,
                    snapshot::PINNED_RELEASE,
                    release
                ))
            }
        },
    )
}

/// Runs the fixtures on as many threads as the test harness would, and
/// reports each as it finishes; gives the number passed and the failures.
fn run_fixtures(
    options: &Options,
    report: &Report,
    fixtures: &[Fixture],
    context: &Context,
) -> (usize, Vec<(String, Outcome)>) {
    let threads = options
        .threads
        .or_else(|| {
            env::var("RUST_TEST_THREADS")
                .ok()
                .and_then(|n| n.parse().ok())
        })
        .or_else(|| {
            std::thread::available_parallelism()
                .ok()
                .map(NonZeroUsize::get)
        })
        .unwrap_or(2)
        .max(1);
    // The programs take longest to build; they start first.
    let mut order: Vec<&Fixture> = fixtures.iter().collect();
    order.sort_by_key(|f| f.kind == Kind::Fail);
    let mut failures = Vec::new();
    let mut passed = 0;
    let next = AtomicUsize::new(0);
    let (send, receive) = mpsc::channel();
    std::thread::scope(|scope| {
        for _ in 0..threads.min(order.len()) {
            let send = send.clone();
            let (order, next) = (&order, &next);
            scope.spawn(move || {
                while let Some(fixture) = order.get(next.fetch_add(1, Ordering::Relaxed)) {
                    if send
                        .send((fixture.name.clone(), run_fixture(fixture, context)))
                        .is_err()
                    {
                        break;
                    }
                }
            });
        }
        drop(send);
        for (name, outcome) in receive {
            report.fixture(&name, &outcome);
            if outcome.ok {
                passed += 1;
            } else {
                failures.push((name, outcome));
            }
        }
    });
    (passed, failures)
}

/// Snapshots without a fixture fail, or are removed when rewriting.
fn check_orphans(orphans: &[PathBuf], snapshots: Snapshots) -> Vec<(String, Outcome)> {
    let mut outcomes = Vec::new();
    for orphan in orphans {
        let shown = orphan
            .strip_prefix(ROOT)
            .unwrap_or(orphan)
            .display()
            .to_string();
        let outcome = if snapshots == Snapshots::Bless {
            match fs::remove_file(orphan) {
                Ok(()) => Outcome {
                    ok: true,
                    note: "removed, no fixture".to_string(),
                    details: Vec::new(),
                },
                Err(e) => Outcome::failed(e.to_string(), Vec::new()),
            }
        } else {
            let hint = format!("{} has no fixture; {} removes it", shown, BLESS_COMMAND);
            Outcome::failed("a snapshot without its fixture", vec![hint])
        };
        outcomes.push((shown, outcome));
    }
    outcomes
}

/// How the run is shown: as the standard test harness shows it, or as JSON
/// lines for scripts.
struct Report {
    format: Format,
}

impl Report {
    fn json(&self, members: Vec<(&str, Json)>) {
        let mut out = std::io::stdout().lock();
        let _ = writeln!(out, "{}", Json::object(members));
        let _ = out.flush();
    }

    /// The fixtures, with their expectations in JSON.
    fn list(&self, fixtures: &[Fixture]) {
        for fixture in fixtures {
            if self.format != Format::Json {
                println!("{}: test", fixture.name);
                continue;
            }
            let mut event = vec![
                ("type", "test".into()),
                ("event", "discovered".into()),
                ("name", fixture.name.as_str().into()),
                ("kind", fixture.kind.name().into()),
                ("source_path", fixture.path.display().to_string().into()),
            ];
            let expected = fs::read_to_string(&fixture.path)
                .map_err(|e| vec![format!("cannot read {}: {}", fixture.path.display(), e)])
                .and_then(|source| expect::parse_expectations(&source));
            match expected {
                Ok(expected) => {
                    let expected: Vec<Json> = expected.iter().map(expect::Error::to_json).collect();
                    event.push(("expected", expected.into()));
                }
                Err(problems) => {
                    let problems: Vec<Json> = problems.into_iter().map(Json::from).collect();
                    event.push(("problems", problems.into()));
                }
            }
            self.json(event);
        }
    }

    /// Which compiler, and what is compared.
    fn header(&self, release: &str, what: &str) {
        if self.format != Format::Json {
            println!(
                "\nrustc {}: errors checked by the //~ lines; {}",
                release, what
            );
        }
    }

    fn build_failed(&self, message: &str) {
        if self.format == Format::Json {
            self.json(vec![
                ("type", "suite".into()),
                ("event", "failed".into()),
                ("message", message.into()),
            ]);
        } else {
            println!("{}", message.trim_end());
            println!("\ntest result: FAILED. the plug-in and the stand-ins did not build\n");
        }
    }

    fn started(&self, count: usize, release: &str, what: &str) {
        if self.format == Format::Json {
            self.json(vec![
                ("type", "suite".into()),
                ("event", "started".into()),
                ("test_count", count.into()),
                ("rustc", release.into()),
                ("snapshots", what.into()),
            ]);
        } else {
            println!("\nrunning {} tests", count);
        }
    }

    fn fixture(&self, name: &str, outcome: &Outcome) {
        let result = if outcome.ok { "ok" } else { "failed" };
        let mut out = std::io::stdout().lock();
        match self.format {
            Format::Json => {
                drop(out);
                let mut event = vec![
                    ("type", "test".into()),
                    ("event", result.into()),
                    ("name", name.into()),
                ];
                if !outcome.note.is_empty() {
                    event.push(("message", outcome.note.as_str().into()));
                }
                if !outcome.details.is_empty() {
                    event.push(("stdout", outcome.details.join("\n").into()));
                }
                self.json(event);
                return;
            }
            Format::Terse => {
                let _ = write!(out, "{}", if outcome.ok { "." } else { "F" });
            }
            Format::Pretty => {
                let note = if outcome.note.is_empty() || !outcome.ok {
                    String::new()
                } else {
                    format!(" ({})", outcome.note)
                };
                let shown = if outcome.ok { "ok" } else { "FAILED" };
                let _ = writeln!(out, "test {} ... {}{}", name, shown, note);
            }
        }
        let _ = out.flush();
    }

    fn finished(
        &self,
        passed: usize,
        failures: &mut [(String, Outcome)],
        filtered_out: usize,
        started: Instant,
    ) {
        let seconds = started.elapsed().as_secs_f64();
        if self.format == Format::Json {
            self.json(vec![
                ("type", "suite".into()),
                (
                    "event",
                    if failures.is_empty() { "ok" } else { "failed" }.into(),
                ),
                ("passed", passed.into()),
                ("failed", failures.len().into()),
                ("ignored", 0usize.into()),
                ("measured", 0usize.into()),
                ("filtered_out", filtered_out.into()),
                ("exec_time", Json::Number(format!("{:.3}", seconds))),
            ]);
            return;
        }
        if self.format == Format::Terse {
            println!();
        }
        print_failures(failures);
        println!(
            "\ntest result: {}. {} passed; {} failed; 0 ignored; 0 measured; {} filtered out; finished in {:.2}s\n",
            if failures.is_empty() { "ok" } else { "FAILED" },
            passed,
            failures.len(),
            filtered_out,
            seconds
        );
    }
}

fn print_failures(failures: &mut [(String, Outcome)]) {
    if failures.is_empty() {
        return;
    }
    println!("\nfailures:\n");
    failures.sort_by(|a, b| a.0.cmp(&b.0));
    for (name, outcome) in failures.iter() {
        println!("---- {} ----", name);
        if !outcome.note.is_empty() {
            println!("{}", outcome.note);
        }
        for detail in &outcome.details {
            println!("    {}", detail.replace('\n', "\n    "));
        }
        println!();
    }
    println!("failures:");
    for (name, _) in failures.iter() {
        println!("    {}", name);
    }
}

/// The compiler's release (`1.95.0`, `1.97.0-nightly`) and its sysroot.
fn compiler_release(rustc: &str) -> Result<(String, Option<PathBuf>), String> {
    let output = Command::new(rustc)
        .arg("-vV")
        .output()
        .map_err(|e| format!("cannot run {}: {}", rustc, e))?;
    let text = String::from_utf8_lossy(&output.stdout);
    let release = text
        .lines()
        .find_map(|line| line.strip_prefix("release: "))
        .ok_or(format!("`{} -vV` printed no release", rustc))?
        .trim()
        .to_string();
    let sysroot = Command::new(rustc)
        .args(["--print", "sysroot"])
        .output()
        .ok()
        .map(|out| PathBuf::from(String::from_utf8_lossy(&out.stdout).trim()));
    Ok((release, sysroot))
}

/// The plug-in and the stand-ins, built by Cargo.
fn build_crates() -> Result<crates::Crates, String> {
    // This test runs from <target dir>/<profile>/deps/ (or below a target
    // triple); its scratch space is <target dir>/tmp. The crates are built
    // there and for the same profile, so that `cargo test` has built them
    // already.
    let tmpdir = Path::new(env!("CARGO_TARGET_TMPDIR"));
    let target_dir = tmpdir.parent().unwrap_or(tmpdir);
    let exe = env::current_exe().map_err(|e| format!("cannot find this test's path: {}", e))?;
    let profile_dir = exe
        .parent()
        .and_then(Path::parent)
        .and_then(Path::file_name)
        .and_then(|n| n.to_str())
        .unwrap_or("debug")
        .to_string();
    let cargo = env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    crates::build(&cargo, Path::new(ROOT), target_dir, &profile_dir)
}

fn build_context(
    rustc: &str,
    scratch: &Path,
    snapshots: Snapshots,
    sysroot: Option<&Path>,
) -> Result<Context, String> {
    Ok(Context {
        rustc: rustc.to_string(),
        crates: build_crates()?,
        scratch: scratch.to_path_buf(),
        snapshots,
        normaliser: snapshot::Normaliser::new(Path::new(ROOT), scratch, sysroot),
    })
}

/// A directory of this run under the target directory's tmp/, removed at
/// the end.
struct Scratch(PathBuf);

impl Scratch {
    fn create() -> Scratch {
        let dir =
            Path::new(env!("CARGO_TARGET_TMPDIR")).join(format!("e2e.{}", std::process::id()));
        let _ = fs::remove_dir_all(&dir);
        if let Err(e) = fs::create_dir_all(&dir) {
            eprintln!("error: cannot create {}: {}", dir.display(), e);
            std::process::exit(101);
        }
        Scratch(dir)
    }

    fn path(&self) -> &Path {
        &self.0
    }
}

impl Drop for Scratch {
    fn drop(&mut self) {
        let _ = fs::remove_dir_all(&self.0);
    }
}

fn run_fixture(fixture: &Fixture, context: &Context) -> Outcome {
    let source = match fs::read_to_string(&fixture.path) {
        Ok(source) => source,
        Err(e) => {
            return Outcome::failed(
                format!("cannot read {}: {}", fixture.path.display(), e),
                Vec::new(),
            )
        }
    };
    let expected = match expect::parse_expectations(&source) {
        Ok(expected) => expected,
        Err(problems) => return Outcome::failed("unreadable expectations", problems),
    };
    match (fixture.kind, expected.is_empty()) {
        (Kind::Pass, false) => {
            return Outcome::failed("a pass fixture with //~ ERROR lines", Vec::new())
        }
        (Kind::Fail, true) => {
            return Outcome::failed("a fail fixture without //~ ERROR lines", Vec::new())
        }
        _ => {}
    }

    let dir = context.scratch.join(&fixture.name);
    if let Err(e) = fs::create_dir_all(&dir) {
        return Outcome::failed(
            format!("cannot create {}: {}", dir.display(), e),
            Vec::new(),
        );
    }
    let (crate_type, out) = match fixture.kind {
        Kind::Pass => ("bin", dir.join(&fixture.name)),
        Kind::Fail => ("lib", dir.join(format!("lib{}.rmeta", fixture.name))),
    };
    // rustc runs where Cargo runs it, so that it finds the sources of the
    // stand-ins (Cargo built them with paths relative to the root) and
    // shows them as it would; a crash report goes to the scratch directory.
    let mut command = Command::new(&context.rustc);
    command
        .current_dir(ROOT)
        .env("RUSTC_ICE", &dir)
        .args([
            "--edition",
            "2021",
            "--error-format=json",
            "--crate-type",
            crate_type,
        ])
        .args(["--crate-name", &fixture.name.replace('-', "_")])
        .args(context.crates.rustc_args());
    if fixture.kind == Kind::Fail {
        command.arg("--emit=metadata");
    }
    command.arg("-o").arg(&out).arg(&fixture.path);
    let compiled = match run_with_timeout(&mut command, COMPILE_TIMEOUT) {
        Ok(compiled) => compiled,
        Err(message) => return Outcome::failed(format!("rustc: {}", message), Vec::new()),
    };
    let output = expect::read_compiler_output(&compiled.stderr, &fixture.path);

    let mut outcome = match fixture.kind {
        Kind::Pass => check_pass(&out, &dir, compiled.status, &output),
        Kind::Fail => check_fail(&expected, compiled.status, &output),
    };
    // A pass fixture that did not build has nothing worth keeping.
    if fixture.kind == Kind::Fail || outcome.ok {
        check_snapshot(fixture, context, &output.rendered, &mut outcome);
    }
    let _ = fs::remove_dir_all(&dir);
    outcome
}

fn check_pass(
    program: &Path,
    dir: &Path,
    status: ExitStatus,
    output: &expect::CompilerOutput,
) -> Outcome {
    if !status.success() || !output.errors.is_empty() {
        let mut details: Vec<String> = output
            .errors
            .iter()
            .map(|e| format!("error {}", e.describe()))
            .collect();
        if details.is_empty() {
            details.push(format!("rustc: {}", status));
            details.push(output.rendered.clone());
        }
        return Outcome::failed("does not compile", details);
    }
    let mut command = Command::new(program);
    command.current_dir(dir);
    let ran = match run_with_timeout(&mut command, RUN_TIMEOUT) {
        Ok(ran) => ran,
        Err(message) => return Outcome::failed(format!("the program: {}", message), Vec::new()),
    };
    if !ran.status.success() {
        let lines = ran.stderr.lines().filter(|l| !l.trim().is_empty()).take(12);
        return Outcome::failed(
            format!("the program {}", ran.status),
            lines.map(String::from).collect(),
        );
    }
    Outcome {
        ok: true,
        note: match output.warnings {
            0 => String::new(),
            1 => "1 warning".to_string(),
            n => format!("{} warnings", n),
        },
        details: Vec::new(),
    }
}

fn check_fail(
    expected: &[expect::Error],
    status: ExitStatus,
    output: &expect::CompilerOutput,
) -> Outcome {
    if status.success() {
        let details = expected
            .iter()
            .map(|e| format!("expected {}", e.describe()))
            .collect();
        return Outcome::failed("compiled, but errors were expected", details);
    }
    let (summary, details) = expect::compare(expected, &output.errors);
    if details.is_empty() {
        Outcome {
            ok: true,
            ..Outcome::default()
        }
    } else {
        Outcome::failed(summary, details)
    }
}

fn check_snapshot(fixture: &Fixture, context: &Context, rendered: &str, outcome: &mut Outcome) {
    if context.snapshots == Snapshots::NotCompared {
        return;
    }
    let path = snapshot::path_of(&fixture.path);
    let shown = path
        .strip_prefix(ROOT)
        .unwrap_or(&path)
        .display()
        .to_string();
    let actual = context.normaliser.apply(rendered);
    let old = match snapshot::read(&path) {
        Ok(old) => old,
        Err(message) => return fail_with(outcome, "the snapshot", message),
    };
    if context.snapshots == Snapshots::Bless {
        match snapshot::write(&path, old.as_deref(), &actual) {
            Ok(true) => add_note(outcome, &format!("wrote {}", shown)),
            Ok(false) => {}
            Err(message) => fail_with(outcome, "the snapshot", message),
        }
        return;
    }
    let old = old.unwrap_or_default();
    if old == actual {
        return;
    }
    let rewrite = format!("{} rewrites it", BLESS_COMMAND);
    if old.is_empty() {
        fail_with(
            outcome,
            "output without a snapshot",
            format!(
                "no {}; {}. The compiler's output:\n{}",
                shown,
                rewrite,
                actual.trim_end()
            ),
        );
    } else {
        let diff = snapshot::diff(&old, &actual);
        let diff = if diff.trim().is_empty() {
            "(they differ only in line endings or the final newline)".to_string()
        } else {
            diff
        };
        fail_with(
            outcome,
            "output differs from its snapshot",
            format!(
                "{} (-) and the compiler's output (+) differ; {}:\n{}",
                shown,
                rewrite,
                diff.trim_end()
            ),
        );
    }
}

fn fail_with(outcome: &mut Outcome, note: &str, detail: String) {
    outcome.ok = false;
    add_note(outcome, note);
    outcome.details.push(detail);
}

fn add_note(outcome: &mut Outcome, note: &str) {
    if !outcome.note.is_empty() {
        outcome.note += "; ";
    }
    outcome.note += note;
}

struct Finished {
    status: ExitStatus,
    stderr: String,
}

/// Runs `command` to its end or for `timeout` at most; gives its status
/// and standard error (standard output is not kept).
fn run_with_timeout(command: &mut Command, timeout: Duration) -> Result<Finished, String> {
    let mut child = command
        .env("RUST_BACKTRACE", "0")
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::piped())
        .spawn()
        .map_err(|e| format!("cannot run {:?}: {}", command.get_program(), e))?;
    let mut pipe = child.stderr.take().expect("piped stderr");
    let reader = std::thread::spawn(move || {
        let mut bytes = Vec::new();
        let _ = pipe.read_to_end(&mut bytes);
        bytes
    });
    let deadline = Instant::now() + timeout;
    let mut pause = Duration::from_millis(1);
    let status = loop {
        match child.try_wait() {
            Ok(Some(status)) => break status,
            Ok(None) if Instant::now() < deadline => {
                std::thread::sleep(pause);
                pause = (pause * 2).min(Duration::from_millis(50));
            }
            Ok(None) => {
                let _ = child.kill();
                let _ = child.wait();
                return Err(format!("ran longer than {}s", timeout.as_secs()));
            }
            Err(e) => return Err(e.to_string()),
        }
    };
    let stderr = reader.join().unwrap_or_default();
    Ok(Finished {
        status,
        stderr: String::from_utf8_lossy(&stderr).into_owned(),
    })
}
