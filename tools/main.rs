//! `data-struct-expand`: shows what `#[data_struct]` makes of Rust source.
//! The tool is C++ (`data_struct_expand.cpp`); this hands it the command
//! line and runs the programs it asks for (rustfmt, cargo), which is what
//! the C++ side leaves to `std::process` to stay portable.

use std::ffi::{CString, OsString};
use std::io::{Read, Write};
use std::os::raw::{c_char, c_int};
use std::process::{Command, Stdio};

/// `ds_tool_process` of `data_struct_expand.h`.
#[repr(C)]
struct Process {
    argv: *const *const c_char,
    argc: usize,
    env: *const *const c_char,
    env_count: usize,
    input: *const u8,
    input_size: usize,
    show_stderr: c_int,
}

type Append = unsafe extern "C" fn(sink: *mut std::ffi::c_void, data: *const u8, size: usize);
type Run = unsafe extern "C" fn(
    process: *const Process,
    sink: *mut std::ffi::c_void,
    append: Append,
) -> c_int;

extern "C" {
    /// Never unwinds: the C++ side catches everything and returns 2.
    fn data_struct_expand_main(argc: c_int, argv: *mut *mut c_char, run: Run) -> c_int;
}

#[cfg(unix)]
fn arg_bytes(arg: OsString) -> Vec<u8> {
    use std::os::unix::ffi::OsStringExt;
    arg.into_vec()
}

#[cfg(not(unix))]
fn arg_bytes(arg: OsString) -> Vec<u8> {
    arg.to_string_lossy().into_owned().into_bytes()
}

#[cfg(unix)]
fn os_string(bytes: &[u8]) -> OsString {
    use std::os::unix::ffi::OsStrExt;
    std::ffi::OsStr::from_bytes(bytes).to_owned()
}

#[cfg(not(unix))]
fn os_string(bytes: &[u8]) -> OsString {
    OsString::from(String::from_utf8_lossy(bytes).into_owned())
}

/// The `count` C strings at `strings`.
///
/// # Safety
/// `strings` points to `count` NUL-terminated strings (or is null with a
/// count of 0).
unsafe fn c_strings(strings: *const *const c_char, count: usize) -> Vec<OsString> {
    if count == 0 {
        return Vec::new();
    }
    std::slice::from_raw_parts(strings, count)
        .iter()
        .map(|s| os_string(std::ffi::CStr::from_ptr(*s).to_bytes()))
        .collect()
}

/// Exit status, -1 when the program could not be started, -2 without a
/// status; its output in `output`.
fn run(
    argv: &[OsString],
    env: &[OsString],
    input: &[u8],
    show_stderr: bool,
    output: &mut Vec<u8>,
) -> i32 {
    let (program, args) = match argv.split_first() {
        Some(split) => split,
        None => return -1,
    };
    // `cargo` is the Cargo that runs the tool when there is one, as for
    // Cargo's own subcommands.
    let cargo = std::env::var_os("CARGO").filter(|c| !c.is_empty());
    let mut command = match cargo {
        Some(cargo) if program == "cargo" => Command::new(cargo),
        _ => Command::new(program),
    };
    command.args(args);
    for pair in env {
        let text = pair.to_string_lossy();
        if let Some((name, value)) = text.split_once('=') {
            command.env(name, value);
        }
    }
    command
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(if show_stderr {
            Stdio::inherit()
        } else {
            Stdio::null()
        });
    let mut child = match command.spawn() {
        Ok(child) => child,
        Err(_) => return -1,
    };
    // Written from a thread of its own, so that neither side waits on a
    // full pipe; a program that exits before reading it all only ends the
    // writing.
    let mut stdin = child.stdin.take();
    let input = input.to_vec();
    let writer = std::thread::spawn(move || {
        if let Some(stdin) = stdin.as_mut() {
            let _ = stdin.write_all(&input);
        }
    });
    if let Some(mut stdout) = child.stdout.take() {
        let _ = stdout.read_to_end(output);
    }
    let _ = writer.join();
    match child.wait() {
        Ok(status) => status.code().unwrap_or(-2),
        Err(_) => -2,
    }
}

/// `ds_tool_run`.
///
/// # Safety
/// `process` is a valid `ds_tool_process`; `append` may be called with `sink`.
unsafe extern "C" fn run_process(
    process: *const Process,
    sink: *mut std::ffi::c_void,
    append: Append,
) -> c_int {
    let process = &*process;
    let argv = c_strings(process.argv, process.argc);
    let env = c_strings(process.env, process.env_count);
    let input = if process.input_size == 0 {
        &[][..]
    } else {
        std::slice::from_raw_parts(process.input, process.input_size)
    };
    let show_stderr = process.show_stderr != 0;
    let mut output = Vec::new();
    // Nothing may unwind into the C++ caller.
    let status = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {
        run(&argv, &env, input, show_stderr, &mut output)
    }))
    .unwrap_or(-1);
    append(sink, output.as_ptr(), output.len());
    status
}

fn main() {
    // An argument from the operating system holds no NUL byte.
    let args: Vec<CString> = std::env::args_os()
        .map(|arg| CString::new(arg_bytes(arg)).unwrap_or_default())
        .collect();
    let mut pointers: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    pointers.push(std::ptr::null_mut());
    let count = c_int::try_from(args.len()).expect("fewer arguments than INT_MAX");
    // SAFETY: `pointers` holds `count` NUL-terminated strings that outlive
    // the call, then a null pointer, as C's main receives them; the tool
    // does not write to them. `run_process` is what the header declares.
    let status = unsafe { data_struct_expand_main(count, pointers.as_mut_ptr(), run_process) };
    // Exits through C's exit, which flushes the C++ streams.
    std::process::exit(status);
}
