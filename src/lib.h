// The expansion entry of the plug-in, as the core offers it to the bridge
// (through the C functions below) and to tests and tools (directly).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/string.h"
#include "base/vec.h"
#include "host/tokens.h"

namespace ds {

// What one expansion gives back: the output token stream in the wire form of
// host/wire.h, or a failed expansion with its message.
struct Expansion {
  enum class Status : std::uint32_t {
#define DS_WIRE_STATUS(name, code) name = code,
#include "host/wire.def"
  };
  Status status = Status::Tokens;
  Vec<std::uint8_t> tokens;
  String message;
};

// `data_struct`: expands the attribute whose arguments are `args` on the item
// `item`, both ranges of `input`. Never throws: every failure inside the core,
// running out of memory included, becomes a failed expansion.
Expansion data_struct(const TokenBuffer& input, TokenRange args, TokenRange item) noexcept;

}  // namespace ds

extern "C" {

// The result of one call across the C boundary. `data` and `size` hold the
// output ops (status 0) or the UTF-8 message of a failed expansion (status 1).
// The core owns the memory until `ds_release(handle)`.
struct ds_result {
  void* handle;
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t status;
};
// The bridge's `DsResult` (src/bridge.rs) asserts the same layout.
static_assert(offsetof(ds_result, data) == sizeof(void*) &&
              offsetof(ds_result, size) == 2 * sizeof(void*) &&
              offsetof(ds_result, status) == 3 * sizeof(void*) &&
              sizeof(ds_result) == 4 * sizeof(void*) && alignof(ds_result) == alignof(void*));

// Decodes the input buffer (host/wire.h), expands, and gives the result. A
// malformed buffer gives a failed expansion. Never throws.
ds_result ds_expand(const std::uint8_t* input, std::size_t size);

// Frees what `ds_expand` allocated. Accepts a null handle.
void ds_release(void* handle);
}
