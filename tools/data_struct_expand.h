// The tool's entry, called by main.rs with main's arguments and the one
// thing the C++ side cannot do portably, running a program (rustfmt, cargo),
// which the Rust side does with std::process.
#pragma once

#include <cstddef>

extern "C" {

// One run of a program, found on the PATH when `argv[0]` has no directory;
// `cargo` is the Cargo that runs the tool ($CARGO) when there is one.
struct ds_tool_process {
  const char* const* argv;  // UTF-8, `argc` of them; argv[0] is the program.
  std::size_t argc;
  const char* const* env;  // `NAME=VALUE`, added to the tool's environment.
  std::size_t env_count;
  const unsigned char* input;  // Written to its standard input, which then closes.
  std::size_t input_size;
  int show_stderr;  // Its standard error goes to the tool's; else it is dropped.
};

// Receives the program's standard output; never throws.
typedef void (*ds_tool_append)(void* sink, const unsigned char* data, std::size_t size);

// Runs `process` to its end, giving its standard output to `append(sink, …)`:
// gives its exit status, or -1 when it could not be started and -2 when it
// ended without one (a signal).
typedef int (*ds_tool_run)(const ds_tool_process* process, void* sink, ds_tool_append append);

// `argv` is UTF-8, as main.rs hands it on every platform (the C++-only
// driver passes on its C `main`'s, which on Windows are in the ANSI code
// page). Gives the exit status; throws nothing.
int data_struct_expand_main(int argc, char** argv, ds_tool_run run);
}
