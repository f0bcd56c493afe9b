// Writes the expansion of every top-level item of the Rust files (`*.rs`) in
// the given directories, and of the files without an extension in the fuzz
// corpus's form (a line of arguments, then the item), to one file: per
// item, where it stands, the size and hash of the core's input and output
// buffers, and the output tokens with their spans (or the failure). An item
// without a `#[data_struct]` attribute of its own is expanded under a bare
// one. Builds for other platforms write the same file, which must equal the
// native build's byte for byte.
//
//   ds_dump_expansions OUT DIR...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "testhost/harness.h"
#include "testhost/items.h"
#include "testhost/lexer.h"
#include "testhost/printer.h"

namespace ds::testhost {
namespace {

// FNV-1a over the bytes: the buffers themselves are too long to list.
std::string digest(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
  std::string hex(16, '0');
  for (std::size_t i = 16; i-- > 0; hash >>= 4) hex[i] = "0123456789abcdef"[hash & 15];
  return std::to_string(bytes.size()) + " bytes, " + hex;
}

// The core's own output for the input the test host encoded, as bytes.
std::string output_digest(const EncodedInput& input) {
  ds_result result = ds_expand(input.bytes.data(), input.bytes.size());
  std::span<const std::uint8_t> data(result.data, result.data ? result.size : 0);
  std::string text = (result.status == 0 ? "tokens " : "failed ") + digest(data);
  ds_release(result.handle);
  return text;
}

// Whether one of the item's outer attributes is `#[data_struct]` or
// `#[data_struct(…)]`, the forms the test host expands.
bool has_attribute(const TokenBuffer& tokens, TokenRange item) {
  for (TokenIndex i = item.begin; i + 1 < item.end; i = tokens.tree_end(i + 1)) {
    if (!tokens.is_punct(i, '#') || !tokens.is_open(i + 1, Delimiter::Bracket)) return false;
    TokenRange inside = tokens.contents(i + 1);
    if (inside.empty() || !tokens.is_ident(inside.begin) ||
        tokens.text(inside.begin) != "data_struct") {
      continue;
    }
    TokenIndex after = inside.begin + 1;
    if (after == inside.end ||
        (tokens.is_open(after, Delimiter::Parenthesis) && tokens.tree_end(after) == inside.end)) {
      return true;
    }
  }
  return false;
}

std::string dump_item(std::string source) {
  auto expansion = expand(source);
  if (!expansion) return "  host error: " + expansion.error() + "\n";
  std::string out = "  input " + digest(expansion->input.bytes) + "\n";
  out += "  output " + output_digest(expansion->input) + "\n";
  if (const std::string* failure = expansion->failure())
    return out + "  failed: " + *failure + "\n";
  return out + "  " + print_with_spans(*expansion->output(), expansion->spans) + "\n";
}

std::string dump_file(const std::string& name, const std::string& source) {
  auto lexed = lex(source);
  if (!lexed) return name + ": lex error: " + lexed.error().message + "\n";
  std::string out;
  for (TokenRange item : split_items(lexed->tokens)) {
    out += name + ":" + to_string(lexed->positions[item.begin.index()].start) + "\n";
    // Printed again and lexed from that text, so that positions in the
    // spans count from the item's own start.
    std::string text = print(lexed->tokens, item);
    if (!has_attribute(lexed->tokens, item)) text = "#[data_struct]\n" + text;
    out += dump_item(text);
  }
  return out;
}

// The fuzz corpus's form: a first line of arguments, then the item.
std::string dump_entry(const std::string& name, const std::string& text) {
  std::size_t newline = text.find('\n');
  if (newline == std::string::npos) return name + ": no argument line\n";
  std::string source =
      "#[data_struct(" + text.substr(0, newline) + ")]\n" + text.substr(newline + 1);
  return name + "\n" + dump_item(source);
}

int run(std::span<char*> args) {
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: ds_dump_expansions OUT DIR...\n");
    return 2;
  }
  std::string dump;
  for (std::string_view dir : args.subspan(2)) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir))) {
      auto extension = entry.path().extension();
      if (extension == ".rs" || extension.empty()) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
      std::fprintf(stderr, "no sources in %.*s\n", static_cast<int>(dir.size()), dir.data());
      return 1;
    }
    for (const std::string& name : names) {
      std::string path = std::string(dir) + "/" + name;
      std::ifstream in(std::filesystem::path(path), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      dump += name.ends_with(".rs") ? dump_file(path, text.str()) : dump_entry(path, text.str());
    }
  }
  std::ofstream out(std::filesystem::path(args[1]), std::ios::binary);
  out << dump;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", args[1]);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace ds::testhost

int main(int argc, char** argv) {
  return ds::testhost::run(std::span<char*>(argv, static_cast<std::size_t>(argc)));
}
