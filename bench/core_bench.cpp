// The core's cost per input token: the whole expansion (`ds_expand` and
// `ds_release` on a ready input buffer) against a floor that only decodes the
// same buffer and copies its tokens to an output stream. Inputs are lexed by
// the test host once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/op_writer.h"
#include "host/wire.h"
#include "lib.h"
#include "testhost/harness.h"

namespace {

using ds::testhost::EncodedInput;

constexpr const char* kTypical =
    "#[data_struct(FooV1Marker, BarV1Marker = \"demo/bar@1\", marker(BazV1Marker, "
    "\"demo/baz@1\", fallback_by = \"region\", extension_key = \"ca\"))]\n"
    "pub struct FooV1<'data> { pub message: &'data str }\n";

// Field types in rotation, so the parser sees paths, references, generics,
// arrays and tuples.
constexpr std::array<const char*, 6> kFieldTypes = {
    "&'data str",
    "u32",
    "Option<Cow<'data, str>>",
    "[u8; 4]",
    "(u16, &'data [u8])",
    "alloc::vec::Vec<crate::Thing>",
};

// Appends the concatenation of `parts` to `out`.
void add(std::string& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) out += part;
}

std::string struct_source(int fields) {
  std::string s = "#[data_struct(FooV1Marker, BarV1Marker = \"demo/bar@1\")]\n";
  s += "#[derive(Debug)]\npub struct Wide<'data> {\n";
  for (int i = 0; i < fields; ++i) {
    add(s, {"    pub f", std::to_string(i), ": ", kFieldTypes[i % kFieldTypes.size()], ",\n"});
  }
  return s + "}\n";
}

std::string enum_source(int variants) {
  std::string s = "#[data_struct(FooV1Marker, BarV1Marker = \"demo/bar@1\")]\n";
  s += "pub enum Many<'data> {\n";
  for (int i = 0; i < variants; ++i) {
    std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        add(s, {"    V", n, ",\n"});
        break;
      case 1:
        add(s, {"    V", n, "(&'data str, u32),\n"});
        break;
      case 2:
        add(s, {"    V", n, " { a: Option<u8>, b: &'data [u16] },\n"});
        break;
      default:
        add(s, {"    V", n, " = ", n, ",\n"});
        break;
    }
  }
  return s + "}\n";
}

std::string markers_source(int markers) {
  std::string s = "#[data_struct(";
  for (int i = 0; i < markers; ++i) {
    std::string n = std::to_string(i);
    if (i > 0) s += ", ";
    switch (i % 3) {
      case 0:
        add(s, {"M", n, "Marker"});
        break;
      case 1:
        add(s, {"M", n, "Marker = \"demo/m", n, "@1\""});
        break;
      default:
        add(s, {"marker(M", n, "Marker, \"demo/m", n,
                "@1\", fallback_by = \"region\", extension_key = \"ca\")"});
        break;
    }
  }
  return s + ")]\npub struct FooV1<'data> { pub message: &'data str }\n";
}

// Lexes `source` (which starts with the attribute) into the input buffer the
// bridge would write. Exits on a bad fixture: a benchmark of an error path
// would measure the wrong thing.
EncodedInput encode(const std::string& source) {
  auto lexed = ds::testhost::lex(source);
  if (!lexed) {
    std::fprintf(stderr, "bench input does not lex: %s\n", lexed.error().message.c_str());
    std::exit(1);
  }
  const ds::TokenBuffer& t = lexed->tokens;
  // `#` `[` `data_struct` `(`…`)` `]`: the arguments are the parentheses'
  // contents, the item everything after the `]`.
  ds::TokenIndex close = t.partner(ds::TokenIndex{1});
  const std::array<ds::TokenRange, 1> item = {ds::TokenRange{close + 1, t.end()}};
  auto input = ds::testhost::encode_input(*lexed, t.contents(ds::TokenIndex{3}), item);
  if (!input) {
    std::fprintf(stderr, "bench input does not encode: %s\n", input.error().c_str());
    std::exit(1);
  }
  ds_result check = ds_expand(input->bytes.data(), input->bytes.size());
  bool ok = check.status == 0;
  ds_release(check.handle);
  if (!ok) {
    std::fprintf(stderr, "bench input does not expand\n");
    std::exit(1);
  }
  return *std::move(input);
}

void count_tokens(benchmark::State& state, const EncodedInput& input) {
  double tokens = input.tokens.size();
  state.counters["tokens"] = tokens;
  // Seconds per input token (printed with an SI prefix: 60n is 60 ns).
  state.counters["time_per_token"] = benchmark::Counter(
      tokens, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void expand(benchmark::State& state, const std::string& source) {
  EncodedInput input = encode(source);
  for (auto _ : state) {
    ds_result result = ds_expand(input.bytes.data(), input.bytes.size());
    benchmark::DoNotOptimize(result.data);
    ds_release(result.handle);
  }
  count_tokens(state, input);
}

// The floor: what any expansion must do at least, decoding the input and
// writing an output that copies it.
enum class CopyUnit { TopLevelTree, Token };

void floor(benchmark::State& state, const std::string& source, CopyUnit unit) {
  EncodedInput input = encode(source);
  for (auto _ : state) {
    auto decoded = ds::wire::decode_input(input.bytes.data(), input.bytes.size());
    ds::OpWriter out;
    const ds::TokenBuffer& t = decoded->tokens;
    if (unit == CopyUnit::TopLevelTree) {
      out.copy_trees(t, decoded->args);
      out.copy_trees(t, decoded->item);
    } else {
      for (ds::TokenIndex i; i < t.end(); ++i) {
        if (!t.is_close(i)) out.copy(i);
      }
    }
    auto bytes = std::move(out).finish(t, {});
    benchmark::DoNotOptimize(bytes.data());
  }
  count_tokens(state, input);
}

void register_case(const std::string& name, const std::string& source) {
  benchmark::RegisterBenchmark(("expand/" + name).c_str(), expand, source);
  benchmark::RegisterBenchmark(("floor_trees/" + name).c_str(), floor, source,
                               CopyUnit::TopLevelTree);
  benchmark::RegisterBenchmark(("floor_tokens/" + name).c_str(), floor, source, CopyUnit::Token);
}

}  // namespace

int main(int argc, char** argv) {
  register_case("typical", kTypical);
  for (int n : {1000, 10000, 100000})
    register_case("struct_fields/" + std::to_string(n), struct_source(n));
  for (int n : {1000, 10000, 100000})
    register_case("enum_variants/" + std::to_string(n), enum_source(n));
  for (int n : {100, 1000, 10000}) register_case("markers/" + std::to_string(n), markers_source(n));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
