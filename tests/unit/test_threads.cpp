// The core keeps no state between calls: many threads expanding at once,
// the same inputs and different ones, get byte for byte what one thread gets,
// and so does every repeated call. Clean under the `tsan` preset.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib.h"
#include "testhost/harness.h"

namespace ds::test {
namespace {

constexpr unsigned kThreads = 16;
constexpr unsigned kRounds = 20;

// Accepted items, refused ones, failed expansions and malformed buffers.
constexpr std::string_view kSources[] = {
    "#[data_struct(M)]\npub struct S;",
    "#[data_struct(M, K = \"a/b@1\")]\npub struct S<'a> { pub name: &'a str, pub n: u8 }",
    "#[data_struct(marker(M, \"k/k@1\", fallback_by = F, singleton))]\nstruct S(u8);",
    "#[data_struct(A, B, C)]\n#[pemmery(attributes(x))]\nenum E<'a> { A(&'a str), B = 1 + 2 }",
    "#[data_struct(M)]\nunion U { a: u32, b: f32 }",
    "#[data_struct(M)]\nstruct S<T>(T);",
    "#[data_struct(M)]\nstruct S { a: ((((((((((u8)))))))))) }",
    "#[data_struct(K = \"no at sign\")]\nstruct S;",
    "#[data_struct(Foo = 5)]\nstruct S;",
    "#[data_struct(M)]\nfn f() {}",
};

struct CoreAnswer {
  std::uint32_t status;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const CoreAnswer&, const CoreAnswer&) = default;
};

CoreAnswer expand_bytes(const std::vector<std::uint8_t>& input) {
  ds_result result = ds_expand(input.data(), input.size());
  CoreAnswer run{result.status, {}};
  if (result.data != nullptr) run.bytes.assign(result.data, result.data + result.size);
  ds_release(result.handle);
  return run;
}

std::vector<std::vector<std::uint8_t>> inputs() {
  std::vector<std::vector<std::uint8_t>> all;
  for (std::string_view source : kSources) {
    auto expansion = testhost::expand(source);
    EXPECT_TRUE(expansion.ok()) << source;
    if (expansion.ok()) all.push_back(expansion->input.bytes);
  }
  // A deep one, and two malformed buffers: a truncated one and a bad tag.
  std::string deep = "#[data_struct(M)]\nstruct S { a: " + std::string(2000, '&') + "u8 }";
  auto expansion = testhost::expand(deep);
  EXPECT_TRUE(expansion.ok());
  if (expansion.ok()) all.push_back(expansion->input.bytes);
  std::vector<std::uint8_t> truncated = all.front();
  truncated.resize(truncated.size() - 3);
  all.push_back(truncated);
  std::vector<std::uint8_t> bad_tag = all.front();
  bad_tag[12] = 9;
  all.push_back(bad_tag);
  return all;
}

TEST(Threads, ManyThreadsGetWhatOneThreadGets) {
  const auto all = inputs();
  std::vector<CoreAnswer> expected;
  for (const auto& input : all) expected.push_back(expand_bytes(input));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(expand_bytes(all[i]), expected[i]) << "input " << i << " differs on a second call";
  }

  // Half the threads expand every input in their own order; the other half
  // all expand the same one.
  std::vector<std::vector<std::size_t>> mismatches(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (unsigned round = 0; round < kRounds; ++round) {
          for (std::size_t k = 0; k < all.size(); ++k) {
            std::size_t i = t % 2 == 0 ? (k + t + round) % all.size() : 1;
            if (!(expand_bytes(all[i]) == expected[i])) mismatches[t].push_back(i);
          }
        }
      });
    }
  }
  for (unsigned t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(mismatches[t].empty())
        << "thread " << t << " got other bytes for input " << mismatches[t].front();
  }
}

}  // namespace
}  // namespace ds::test
