// The entry: parses the arguments, then the item, and hands both to the
// generator. Also the C functions the bridge calls.
#include "lib.h"

#include <exception>
#include <new>

#include "args.h"
#include "base/box.h"
#include "compile_error.h"
#include "generate.h"
#include "host/wire.h"
#include "syntax/item.h"
#include "syntax/parser.h"

namespace ds {
namespace {

Expansion tokens_of(Vec<std::uint8_t> tokens) {
  Expansion expansion;
  expansion.tokens = std::move(tokens);
  return expansion;
}

// A compile error, its tokens written as the generator writes its own.
Expansion error_tokens(const TokenBuffer& input, TokenRange item, const Error& error) {
  return tokens_of(compile_error(error).finish(input, item));
}

Expansion failed(String message) {
  Expansion expansion;
  expansion.status = Expansion::Status::Failed;
  expansion.message = std::move(message);
  return expansion;
}

// Arguments are parsed before the item, so when both are wrong only the argument error is
// reported. A parse error still counts as a successful expansion, whose tokens are the compile
// error; only an abort from the generator gives the Failed status.
Expansion expand(const TokenBuffer& input, TokenRange args_range, TokenRange item_range) {
  auto args = parse_whole<DataStructArgs>(input, args_range, parse_data_struct_args);
  if (!args) return error_tokens(input, item_range, args.error());
  auto item = parse_whole<Item>(input, item_range, parse_item);
  if (!item) return error_tokens(input, item_range, item.error());
  Generated generated = data_struct_impl(input, std::move(*args), std::move(*item));
  if (generated.abort) return failed(std::move(generated.abort->message));
  return tokens_of(std::move(generated.tokens).finish(input, item_range));
}

}  // namespace

Expansion data_struct(const TokenBuffer& input, TokenRange args, TokenRange item) noexcept {
  try {
    // `std::bad_alloc` derives from `std::exception`, so its handler has to stand first to be
    // reached.
    return expand(input, args, item);
  } catch (const std::bad_alloc&) {
    return failed("data_struct: out of memory");
  } catch (const std::exception& e) {
    return failed(concat({"data_struct: internal error: ", e.what()}));
  } catch (...) {
    return failed("data_struct: internal error");
  }
}

}  // namespace ds

namespace {

// What a `ds_result` handle owns.
struct Answer {
  ds::Expansion expansion;
};

// Static storage, so a result can point at it without owning anything.
constexpr char kOutOfMemory[] = "data_struct: out of memory";

// The result's pointers lead into the expansion inside the box. They stay valid after `release`,
// which gives up ownership without freeing, until the handle is passed to `ds_release`.
ds_result answer(ds::Box<Answer> owned) {
  ds_result result{};
  const ds::Expansion& e = owned->expansion;
  result.status = static_cast<std::uint32_t>(e.status);
  if (e.status == ds::Expansion::Status::Tokens) {
    result.data = e.tokens.data();
    result.size = e.tokens.size();
  } else {
    result.data = reinterpret_cast<const std::uint8_t*>(e.message.data());
    result.size = e.message.size();
  }
  result.handle = owned.release();
  return result;
}

}  // namespace

// The decoded tokens borrow their texts from `input`, so those bytes must stay in place and
// unchanged until the call returns. The answer holds its own output.
extern "C" ds_result ds_expand(const std::uint8_t* input, std::size_t size) {
  try {
    auto owned = ds::Box<Answer>::make();
    if (auto decoded = ds::wire::decode_input(input, size)) {
      owned->expansion = ds::data_struct(decoded->tokens, decoded->args, decoded->item);
    } else {
      owned->expansion.status = ds::Expansion::Status::Failed;
      owned->expansion.message = "data_struct: malformed token buffer from the bridge";
    }
    return answer(std::move(owned));
  } catch (...) {
    // Only allocation can fail here; answer without allocating.
    ds_result result{};
    result.status = static_cast<std::uint32_t>(ds::Expansion::Status::Failed);
    result.data = reinterpret_cast<const std::uint8_t*>(kOutOfMemory);
    // The size leaves out the terminating zero: 26 bytes of text. The handle stays null, as there
    // is nothing to free.
    result.size = sizeof(kOutOfMemory) - 1;
    return result;
  }
}

// Hand back each non-null handle only once; the result's `data` must not be read afterwards.
extern "C" void ds_release(void* handle) {
  // Taken back, and freed at the end of this scope.
  ds::Box<Answer> owned = ds::Box<Answer>::adopt(static_cast<Answer*>(handle));
}
