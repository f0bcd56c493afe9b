// Raw bytes as the input buffer: `ds::wire::decode_input` and `ds_expand`
// must refuse a malformed buffer, never read past its end, and expand an
// accepted one like any other input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that the address sanitizer sees a
  // read one past the end even when libFuzzer's own buffer is larger.
  auto exact = std::make_unique<std::uint8_t[]>(size);
  std::copy(data, data + size, exact.get());
  ds::fuzz::check_raw_buffer(exact.get(), size);
  return 0;
}
