// Running a program through the caller's runner (the tool's Rust side), so
// that the C++ side holds no platform's process calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data_struct_expand.h"

namespace ds::tools {

struct ProgramRun {
  std::vector<std::string> argv;  // argv[0] is the program.
  std::vector<std::string> env;   // `NAME=VALUE`, added to the environment.
  std::string_view input;         // Its standard input.
  bool show_stderr = false;       // Its standard error to the tool's, else dropped.
};

struct ProgramResult {
  // The exit status; -1 when it could not be started, -2 when it ended
  // without one.
  int status = -1;
  std::string output;  // Its standard output.
  bool succeeded() const { return status == 0; }
};

class ProgramRunner {
 public:
  // `run` may be null: then nothing can be run.
  explicit ProgramRunner(ds_tool_run run) : run_(run) {}
  ProgramResult operator()(const ProgramRun& program) const;

 private:
  ds_tool_run run_;
};

}  // namespace ds::tools
