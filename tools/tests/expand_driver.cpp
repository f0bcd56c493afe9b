// The preview tool's C++ as a program of its own, for the sanitizer builds,
// whose instrumentation the Cargo-built tool lacks, and the builds for other
// platforms, for which Cargo cannot build it here. It runs no programs (that
// is the Rust side's part): no rustfmt, no --compiler.
#include "tools/data_struct_expand.h"

int main(int argc, char** argv) {
  return data_struct_expand_main(argc, argv, nullptr);
}
