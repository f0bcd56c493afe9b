// How expansion time and memory grow with the size of the item: expands
// large items of several shapes at 1x, 10x and 100x their base size and
// prints, per size, the input size, the time `ds_expand` took and the peak
// memory of the process that ran it (each size runs in a child process of
// its own, so that the peaks do not carry over). Linear growth shows as
// time and memory going up tenfold per row. Run it from an optimised build:
//
//     cmake --preset release && cmake --build --preset release --target ds_scaling
//     build/release/fuzz/ds_scaling [MULTIPLIERS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "source_input.h"

namespace {

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct Shape {
  const char* name;
  std::size_t base;  // Repetitions at 1x.
  std::function<std::string(std::size_t)> item;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"fields", 2'000,
       [](std::size_t n) {
         std::string item = "pub struct S {";
         for (std::size_t i = 0; i < n; ++i) item += " f" + std::to_string(i) + ": u8,";
         return item + " }";
       }},
      {"variants", 1'000,
       [](std::size_t n) {
         std::string item = "enum E {";
         for (std::size_t i = 0; i < n; ++i) item += " V" + std::to_string(i) + "(u8),";
         return item + " }";
       }},
      {"attribute argument", 30'000,
       [](std::size_t n) { return "#[doc(" + repeat("alias, ", n) + ")] struct S;"; }},
      {"binary operators", 10'000,
       [](std::size_t n) { return "enum E { A = 1" + repeat(" + 1", n) + " }"; }},
      {"tuple type", 1'000, [](std::size_t n) { return "struct S((" + repeat("u8, ", n) + "));"; }},
      {"generic arguments", 1'000,
       [](std::size_t n) { return "struct S(Foo<" + repeat("u8, ", n) + ">);"; }},
      {"where predicates", 1'000,
       [](std::size_t n) { return "struct S<'a>(&'a u8) where" + repeat(" u8: Sized,", n) + ";"; }},
  };
  return all;
}

// Runs in the child: builds the input, expands once, prints the row.
[[noreturn]] void measure(const Shape& shape, std::size_t multiplier) {
  std::string item = shape.item(shape.base * multiplier);
  auto input = ds::fuzz::encode_source("Marker", item);
  if (!input) {
    std::printf("%-20s %4zux  does not lex\n", shape.name, multiplier);
    std::_Exit(1);
  }
  auto start = std::chrono::steady_clock::now();
  ds_result result = ds_expand(input->bytes.data(), input->bytes.size());
  auto elapsed = std::chrono::steady_clock::now() - start;
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  std::printf("%-20s %4zux %10zu bytes %9u tokens %10.1f ms  status %u  ", shape.name, multiplier,
              item.size(), input->tokens.size(), ms, result.status);
  std::fflush(stdout);
  ds_release(result.handle);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> multipliers;
  for (int i = 1; i < argc; ++i) multipliers.push_back(std::strtoul(argv[i], nullptr, 10));
  if (multipliers.empty()) multipliers = {1, 10, 100};
  std::printf(
      "peak memory: of the whole child process (source text, lexing and buffers included)\n");
  for (const Shape& shape : shapes()) {
    for (std::size_t multiplier : multipliers) {
      std::fflush(stdout);
      pid_t child = fork();
      if (child < 0) return 1;
      if (child == 0) measure(shape, multiplier);
      int status = 0;
      rusage usage{};
      if (wait4(child, &status, 0, &usage) != child) return 1;
      std::printf("peak %8ld KiB\n", usage.ru_maxrss);
    }
  }
  return 0;
}
