// The core's peak heap per expansion, as a multiple of its input: a counting
// allocator (tests/alloc/) replaces the global one, and each case expands
// once, from a ready input buffer, with the peak taken from just before
// `ds_expand` to `ds_release`, and also the peak beyond the answer, which
// for many markers is itself several times the input. Cases: a huge key
// literal, many markers, and a huge `fallback_by` value that aborts the
// expansion.
//
//     cmake --preset release && cmake --build --preset release --target ds_memory_bench
//     build/release/bench/ds_memory_bench [MEGABYTES [MARKERS]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/wire.h"
#include "lib.h"
#include "tests/alloc/counting_allocator.h"

namespace {

// Writes the bridge's input buffer (host/wire.h) record by record.
class InputWriter {
 public:
  InputWriter() { bytes_.resize(12); }
  // Records from here on belong to the item stream.
  void start_item() { args_ = records_; }

  void ident(std::string_view text) { text_record(ds::wire::InputTag::Ident, text); }
  void literal(std::string_view text) { text_record(ds::wire::InputTag::Literal, text); }
  void punct(char c, bool joint = false) {
    tag(ds::wire::InputTag::Punct);
    bytes_.push_back(static_cast<std::uint8_t>(c));
    bytes_.push_back(joint ? 1 : 0);
  }
  void open(ds::Delimiter delimiter) {
    tag(ds::wire::InputTag::Open);
    bytes_.push_back(static_cast<std::uint8_t>(delimiter));
  }
  void close() { tag(ds::wire::InputTag::Close); }
  // `"` + `size` copies of `fill` + `"`.
  void long_string(std::size_t size, char fill) {
    std::string text(size + 2, fill);
    text.front() = text.back() = '"';
    literal(text);
  }

  std::vector<std::uint8_t> finish() && {
    ds::wire::put_u32(bytes_.data(), ds::wire::kInputMagic);
    ds::wire::put_u32(bytes_.data() + 4, args_);
    ds::wire::put_u32(bytes_.data() + 8, records_ - args_);
    return std::move(bytes_);
  }

 private:
  void tag(ds::wire::InputTag t) {
    bytes_.push_back(static_cast<std::uint8_t>(t));
    ++records_;
  }
  void text_record(ds::wire::InputTag t, std::string_view text) {
    tag(t);
    ds::wire::append_u32(bytes_, static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }

  std::vector<std::uint8_t> bytes_;
  std::uint32_t records_ = 0;
  std::uint32_t args_ = 0;
};

// `pub struct FooV1<'data> { pub message: &'data str }`, its body sent
// empty as the bridge sends it.
void typical_item(InputWriter& w) {
  w.start_item();
  w.ident("pub");
  w.ident("struct");
  w.ident("FooV1");
  w.punct('<');
  w.punct('\'', true);
  w.ident("data");
  w.punct('>');
  w.open(ds::Delimiter::Brace);
  w.close();
}

// `M = "aaa…"`: a key path of `size` bytes.
std::vector<std::uint8_t> key_literal(std::size_t size) {
  InputWriter w;
  w.ident("FooV1Marker");
  w.punct('=');
  w.long_string(size, 'a');
  typical_item(w);
  return std::move(w).finish();
}

// `marker(M, "aaa…", extension_key = "ca")`: the key path of `size` bytes
// inside groups that the copied extension literal splits.
std::vector<std::uint8_t> key_literal_with_extension(std::size_t size) {
  InputWriter w;
  w.ident("marker");
  w.open(ds::Delimiter::Parenthesis);
  w.ident("FooV1Marker");
  w.punct(',');
  w.long_string(size, 'a');
  w.punct(',');
  w.ident("extension_key");
  w.punct('=');
  w.literal("\"ca\"");
  w.close();
  typical_item(w);
  return std::move(w).finish();
}

// `marker(M, "demo/m@1", fallback_by = "aaa…")`: an invalid value of `size`
// bytes, which aborts the expansion.
std::vector<std::uint8_t> aborting_fallback_by(std::size_t size) {
  InputWriter w;
  w.ident("marker");
  w.open(ds::Delimiter::Parenthesis);
  w.ident("FooV1Marker");
  w.punct(',');
  w.literal("\"demo/m@1\"");
  w.punct(',');
  w.ident("fallback_by");
  w.punct('=');
  w.long_string(size, 'a');
  w.close();
  typical_item(w);
  return std::move(w).finish();
}

// `count` declarations in the rotation of the core benchmark: `MnMarker`,
// `MnMarker = "demo/mn@1"` and `marker(MnMarker, "demo/mn@1", fallback_by =
// "region", extension_key = "ca")`.
std::vector<std::uint8_t> markers(std::size_t count, std::size_t kinds = 3) {
  InputWriter w;
  for (std::size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    std::string name = "M" + n + "Marker";
    std::string key = "\"demo/m" + n + "@1\"";
    if (i > 0) w.punct(',');
    switch (i % kinds) {
      case 0:
        w.ident(name);
        break;
      case 1:
        w.ident(name);
        w.punct('=');
        w.literal(key);
        break;
      default:
        w.ident("marker");
        w.open(ds::Delimiter::Parenthesis);
        w.ident(name);
        w.punct(',');
        w.literal(key);
        w.punct(',');
        w.ident("fallback_by");
        w.punct('=');
        w.literal("\"region\"");
        w.punct(',');
        w.ident("extension_key");
        w.punct('=');
        w.literal("\"ca\"");
        w.close();
        break;
    }
  }
  typical_item(w);
  return std::move(w).finish();
}

// Expands `input` once and prints the peak the core reached, as bytes and
// as a multiple of the input's size.
bool measure(const char* name, const std::vector<std::uint8_t>& input, std::uint32_t status) {
  std::size_t before = ds::alloc::current_bytes();
  ds::alloc::reset_peak();
  ds_result result = ds_expand(input.data(), input.size());
  std::size_t held = ds::alloc::current_bytes() - before;
  std::size_t size = result.size;
  std::uint32_t got = result.status;
  ds_release(result.handle);
  std::size_t peak = ds::alloc::peak_bytes() - before;
  std::size_t left = ds::alloc::current_bytes() - before;
  double mb = 1024.0 * 1024.0;
  std::printf(
      "%-22s input %8.1f MB  peak %8.1f MB %6.2fx  held %6.2fx  output %6.2fx  beyond %6.2fx  "
      "status %u\n",
      name, input.size() / mb, peak / mb, double(peak) / input.size(), double(held) / input.size(),
      double(size) / input.size(), double(peak - std::min(peak, size)) / input.size(), got);
  if (got != status) std::printf("  expected status %u\n", status);
  if (left != 0) std::printf("  %zu bytes not freed\n", left);
  return got == status && left == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50'000;
  std::size_t size = megabytes * 1'000'000;
  std::printf(
      "peak: the core's heap from ds_expand to ds_release; held: what it holds for the\n"
      "answer; output: the answer's bytes; beyond: the peak beyond the answer; each\n"
      "also as a multiple of the input\n");
  bool ok = true;
  ok &= measure("key literal", key_literal(size), 0);
  ok &= measure("key and extension_key", key_literal_with_extension(size), 0);
  ok &= measure("markers", markers(count), 0);
  ok &= measure("markers plain", markers(count, 1), 0);
  ok &= measure("markers plain+keyed", markers(count, 2), 0);
  ok &= measure("aborting fallback_by", aborting_fallback_by(size), 1);
  return ok ? 0 : 1;
}
