//! The errors a fail fixture expects, written in it as comment lines
//!
//! ```text
//! //~ ERROR LINE:COL message
//! //~ HELP message        (optional, after an ERROR line)
//! //~ NOTE message        (optional, after an ERROR line)
//! ```
//!
//! and the errors the compiler reports, read from its JSON diagnostics. An
//! error matches by the line:column where its primary span starts in the
//! fixture and by its main message; a HELP or NOTE line must equal the
//! message of one of that error's help or note children (children not
//! written are not checked). Warnings, "aborting due to ..." and the
//! closing notes are not counted. These hold on every compiler version; the
//! snapshots hold the whole rendering for one.

use crate::json::Json;
use std::fmt::Write as _;
use std::path::Path;

pub type Pos = (u64, u64);

#[derive(Debug, Clone, PartialEq)]
pub struct Child {
    pub level: String,
    pub pos: Option<Pos>,
    pub message: String,
}

/// An expected error (`line` is that of its comment) or a reported one.
#[derive(Debug, Clone)]
pub struct Error {
    pub line: usize,
    pub pos: Option<Pos>,
    pub message: String,
    pub children: Vec<Child>,
}

impl Error {
    pub fn describe(&self) -> String {
        let mut text = format!("{} {}", fmt_pos(self.pos), self.message);
        for child in &self.children {
            if child.level == "help" || child.level == "note" {
                let _ = write!(text, "\n        {}: {}", child.level, child.message);
            }
        }
        text
    }

    /// An expected error as `--list --format json` shows it: `line` (of its
    /// comment), `pos` (`[LINE, COL]` or null), `message`, and `children`
    /// (each `level`, `pos`, `message`).
    pub fn to_json(&self) -> Json {
        let children = self
            .children
            .iter()
            .map(|child| {
                Json::object(vec![
                    ("level", child.level.as_str().into()),
                    ("pos", pos_json(child.pos)),
                    ("message", child.message.as_str().into()),
                ])
            })
            .collect::<Vec<_>>();
        Json::object(vec![
            ("line", self.line.into()),
            ("pos", pos_json(self.pos)),
            ("message", self.message.as_str().into()),
            ("children", children.into()),
        ])
    }
}

fn pos_json(pos: Option<Pos>) -> Json {
    match pos {
        Some((line, col)) => vec![line.into(), col.into()].into(),
        None => Json::Null,
    }
}

fn fmt_pos(pos: Option<Pos>) -> String {
    match pos {
        Some((line, col)) => format!("{}:{}", line, col),
        None => "(no span)".to_string(),
    }
}

/// The expectations of a fixture's source, or what could not be read.
pub fn parse_expectations(source: &str) -> Result<Vec<Error>, Vec<String>> {
    let mut expected: Vec<Error> = Vec::new();
    let mut problems = Vec::new();
    for (index, line) in source.lines().enumerate() {
        let lineno = index + 1;
        if !line.contains("//~") {
            continue;
        }
        let (kind, pos, message) = match parse_expectation(line) {
            Some(parts) => parts,
            None => {
                problems.push(format!(
                    "line {}: cannot read expectation: {}",
                    lineno,
                    line.trim()
                ));
                continue;
            }
        };
        if kind == "ERROR" {
            expected.push(Error {
                line: lineno,
                pos,
                message,
                children: Vec::new(),
            });
        } else if let Some(last) = expected.last_mut() {
            last.children.push(Child {
                level: kind.to_lowercase(),
                pos,
                message,
            });
        } else {
            problems.push(format!("line {}: {} before any ERROR", lineno, kind));
        }
    }
    if problems.is_empty() {
        Ok(expected)
    } else {
        Err(problems)
    }
}

/// `//~ KIND [LINE:COL] message` as (kind, position, message).
fn parse_expectation(line: &str) -> Option<(&'static str, Option<Pos>, String)> {
    let rest = line.trim_start().strip_prefix("//~")?.trim_start();
    let kind = ["ERROR", "HELP", "NOTE"].into_iter().find(|kind| {
        rest.strip_prefix(*kind).map_or(false, |after| {
            !after.starts_with(|c: char| c.is_alphanumeric() || c == '_')
        })
    })?;
    let rest = rest[kind.len()..].trim_start();
    let mut pos = None;
    let mut message = rest;
    let word_end = rest.find(char::is_whitespace).unwrap_or(rest.len());
    if let Some((line, col)) = rest[..word_end].split_once(':') {
        let is_number = |s: &str| !s.is_empty() && s.bytes().all(|b| b.is_ascii_digit());
        if is_number(line) && is_number(col) {
            pos = Some((line.parse().ok()?, col.parse().ok()?));
            message = &rest[word_end..];
        }
    }
    Some((kind, pos, message.trim().to_string()))
}

/// What the compiler printed: its errors, its warning count and its output
/// as the user sees it (the diagnostics' own rendering, and any line that
/// is not a diagnostic, such as a crash report).
pub struct CompilerOutput {
    pub errors: Vec<Error>,
    pub warnings: usize,
    pub rendered: String,
}

pub fn read_compiler_output(stderr: &str, fixture: &Path) -> CompilerOutput {
    let mut output = CompilerOutput {
        errors: Vec::new(),
        warnings: 0,
        rendered: String::new(),
    };
    for line in stderr.lines() {
        let diagnostic = match Json::parse(line) {
            Some(value) if value.get("message").is_some() => value,
            Some(_) => continue,
            None => {
                output.rendered += line;
                output.rendered.push('\n');
                continue;
            }
        };
        let message = diagnostic.str_of("message");
        let rendered = match diagnostic.get("rendered").and_then(Json::as_str) {
            Some(text) => text,
            None => message,
        };
        output.rendered += rendered;
        if !rendered.ends_with('\n') {
            output.rendered.push('\n');
        }
        let level = diagnostic.str_of("level");
        if level == "warning" {
            // Not the closing "N warnings emitted".
            if !message.ends_with(" emitted") {
                output.warnings += 1;
            }
        } else if level.starts_with("error")
            && !(level == "error" && message.starts_with("aborting due to"))
        {
            output.errors.push(Error {
                line: 0,
                pos: primary_pos(&diagnostic, fixture),
                message: message.to_string(),
                children: diagnostic
                    .get("children")
                    .map_or(&[][..], Json::items)
                    .iter()
                    .map(|child| Child {
                        level: child.str_of("level").to_string(),
                        pos: primary_pos(child, fixture),
                        message: child.str_of("message").to_string(),
                    })
                    .collect(),
            });
        }
    }
    output
}

fn primary_pos(diagnostic: &Json, fixture: &Path) -> Option<Pos> {
    let spans = diagnostic.get("spans")?.items();
    let primary = spans
        .iter()
        .find(|span| span.get("is_primary").and_then(Json::as_bool) == Some(true))?;
    span_pos(primary, fixture)
}

/// Where a span starts in the fixture, following macro call sites out of
/// other files.
fn span_pos(mut span: &Json, fixture: &Path) -> Option<Pos> {
    loop {
        if same_file(Path::new(span.str_of("file_name")), fixture) {
            return Some((
                span.get("line_start")?.as_u64()?,
                span.get("column_start")?.as_u64()?,
            ));
        }
        span = span.get("expansion")?.get("span")?;
    }
}

fn same_file(a: &Path, b: &Path) -> bool {
    a == b
        || match (a.canonicalize(), b.canonicalize()) {
            (Ok(a), Ok(b)) => a == b,
            _ => false,
        }
}

/// What differs between the expected errors and the reported ones; empty
/// when every expected error is reported and nothing else.
pub fn compare(expected: &[Error], reported: &[Error]) -> (String, Vec<String>) {
    let mut left: Vec<&Error> = reported.iter().collect();
    let mut missing = Vec::new();
    let mut near = Vec::new();
    for exp in expected {
        let same = |d: &&Error| d.pos == exp.pos && d.message == exp.message;
        if let Some(i) = left.iter().position(|d| same(d) && children_match(exp, d)) {
            left.remove(i);
        } else if let Some(i) = left.iter().position(same) {
            near.push((exp, left.remove(i)));
        } else {
            missing.push(exp);
        }
    }
    let mut parts = Vec::new();
    if !missing.is_empty() {
        parts.push(format!("{} expected not reported", missing.len()));
    }
    if !left.is_empty() {
        parts.push(format!("{} reported not expected", left.len()));
    }
    if !near.is_empty() {
        parts.push(format!("{} with other help/notes", near.len()));
    }
    let mut details = Vec::new();
    for e in missing {
        details.push(format!(
            "expected, not reported (fixture line {}): {}",
            e.line,
            e.describe()
        ));
    }
    for d in left {
        details.push(format!("reported, not expected: {}", d.describe()));
    }
    for (e, d) in near {
        details.push(format!(
            "expected (fixture line {}): {}\n      reported: {}",
            e.line,
            e.describe(),
            d.describe()
        ));
    }
    (parts.join(", "), details)
}

fn children_match(expected: &Error, reported: &Error) -> bool {
    expected.children.iter().all(|want| {
        reported.children.iter().any(|got| {
            got.level == want.level
                && got.message == want.message
                && (want.pos.is_none() || got.pos == want.pos)
        })
    })
}
