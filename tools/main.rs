//! `data-struct-expand`: shows what `#[data_struct]` makes of a Rust source
//! file. The tool is C++ (`data_struct_expand.cpp`); this hands it the command
//! line and exits with its status.

use std::ffi::CString;
use std::os::raw::{c_char, c_int};

extern "C" {
    /// Never unwinds: the C++ side catches everything and returns 2.
    fn data_struct_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

#[cfg(unix)]
fn arg_bytes(arg: std::ffi::OsString) -> Vec<u8> {
    use std::os::unix::ffi::OsStringExt;
    arg.into_vec()
}

#[cfg(not(unix))]
fn arg_bytes(arg: std::ffi::OsString) -> Vec<u8> {
    arg.to_string_lossy().into_owned().into_bytes()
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
    // does not write to them.
    let status = unsafe { data_struct_expand_main(count, pointers.as_mut_ptr()) };
    // Exits through C's exit, which flushes the C++ streams.
    std::process::exit(status);
}
