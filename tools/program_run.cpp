/*
 * Flattens a ProgramRun into the C struct of pointers and sizes that the runner takes, and gathers
 * the output the runner hands back through a callback.
 */
#include "program_run.h"

#include <exception>

namespace ds::tools {
namespace {

struct Sink {
  std::string* output;
  bool failed = false;
};

// Called by the runner, which may be Rust: nothing is thrown through it.
void append_output(void* sink, const unsigned char* data, std::size_t size) {
  auto* into = static_cast<Sink*>(sink);
  try {
    into->output->append(reinterpret_cast<const char*>(data), size);
  } catch (...) {
    into->failed = true;
  }
}

// The pointers refer into `strings`, which must stay alive and unchanged while they are used.
std::vector<const char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<const char*> out;
  out.reserve(strings.size());
  for (const std::string& s : strings) out.push_back(s.c_str());
  return out;
}

}  // namespace

ProgramResult ProgramRunner::operator()(const ProgramRun& program) const {
  ProgramResult result;
  // Without a runner or a program name the result keeps its default status of -1.
  if (!run_ || program.argv.empty()) return result;
  std::vector<const char*> argv = c_strings(program.argv);
  std::vector<const char*> env = c_strings(program.env);
  ds_tool_process process{argv.data(),
                          argv.size(),
                          env.data(),
                          env.size(),
                          reinterpret_cast<const unsigned char*>(program.input.data()),
                          program.input.size(),
                          program.show_stderr ? 1 : 0};
  Sink sink{&result.output};
  result.status = run_(&process, &sink, &append_output);
  // A failed append is reported only here, once the runner has returned and an exception can no
  // longer cross it.
  if (sink.failed) throw std::bad_alloc();
  return result;
}

}  // namespace ds::tools
