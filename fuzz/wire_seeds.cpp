// Writes the input buffers of fuzz_entry seeds (a line of arguments, then the
// item) for the fuzz_wire corpus, so that raw-buffer fuzzing starts from
// real items too:
//
//     ds_wire_seeds OUT_DIR SEED_FILE...
//
// Each seed that lexes becomes OUT_DIR/NAME.wire; the others are skipped.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "source_input.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR SEED_FILE...\n", argv[0]);
    return 2;
  }
  std::string out_dir = argv[1];
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t newline = text.find('\n');
    if (newline == std::string::npos) continue;
    std::string_view view(text);
    auto input = ds::fuzz::encode_source(view.substr(0, newline), view.substr(newline + 1));
    if (!input) continue;
    std::string_view path(argv[i]);
    std::string name(path.substr(path.rfind('/') + 1));
    std::ofstream out(out_dir + "/" + name + ".wire", std::ios::binary);
    out.write(reinterpret_cast<const char*>(input->bytes.data()),
              static_cast<std::streamsize>(input->bytes.size()));
    written += out.good();
  }
  std::printf("%d of %d seeds written to %s\n", written, argc - 2, out_dir.c_str());
  return 0;
}
