// The attribute's arguments: a comma-separated list of marker declarations,
// such as `FooV1Marker, BarV1Marker = "k1", marker(BazV1Marker, "k2",
// fallback_by = "region", extension_key = "ca")`.
#pragma once

#include <string_view>

#include "base/optional.h"
#include "base/string.h"
#include "base/vec.h"
#include "syntax/parser.h"
#include "syntax/path.h"

namespace ds {

// A string literal as written: the token, whose text and span it keeps.
// Its value is read where it is used (`str_value`): a declaration stays
// small, and a huge literal is not held twice.
struct StrLit {
  TokenIndex token;
};

// The value a string literal denotes: a view of its text between the quotes
// when there is nothing to resolve, else the value decoded.
class StrValue {
 public:
  explicit StrValue(std::string_view text) : view_(text) {}
  explicit StrValue(String decoded) : decoded_(std::move(decoded)), view_(decoded_) {}
  StrValue(StrValue&& other) noexcept = default;  // `decoded_` keeps its storage.
  StrValue& operator=(StrValue&&) = delete;

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }  // NOLINT: implicit

 private:
  String decoded_;
  std::string_view view_;
};

// The value of `lit`, which `take_str_lit` has read as a string literal.
StrValue str_value(const TokenBuffer& tokens, StrLit lit);

// A string literal that may be absent, in four bytes (`Optional<StrLit>`
// takes eight): a declaration holds four.
class StrLitOption {
 public:
  StrLitOption() = default;
  StrLitOption(const Optional<StrLit>& lit)  // NOLINT: implicit
      : token_(lit ? lit->token.index() : kAbsent) {}
  StrLitOption(StrLit lit) : token_(lit.token.index()) {}  // NOLINT: implicit

  explicit operator bool() const { return token_ != kAbsent; }
  StrLit operator*() const { return StrLit{TokenIndex{token_}}; }

 private:
  // No token of an input gets this index (host/wire.h bounds their count).
  static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};
  std::uint32_t token_ = kAbsent;
};

// A `fallback_by` value as read: absent, a priority, or a value outside
// the set, which aborts the expansion once the item has been read.
enum class FallbackBy : std::uint8_t { Absent, Language, Region, Collation, Invalid };
// A `fallback_supplement` value as read: only `collation` is in the set.
enum class FallbackSupplement : std::uint8_t { Absent, Collation, Invalid };

// One marker declaration, as places in the input and the option values it
// takes: a list may hold tens of thousands, and all of them are held while
// the output is made.
struct DataStructArg {
  // The tokens of the marker path (only copied, never read again).
  TokenRange marker_path;
  StrLitOption key_path;
  StrLitOption extension_key;
  FallbackBy fallback_by = FallbackBy::Absent;
  FallbackSupplement fallback_supplement = FallbackSupplement::Absent;
  bool singleton = false;

  // A declaration with marker path `path`, every option absent.
  static DataStructArg new_(const Path& path) {
    DataStructArg arg;
    arg.marker_path = path.range;
    return arg;
  }
};
static_assert(sizeof(DataStructArg) <= 20);

// The parsed argument list, declarations in the order written.
struct DataStructArgs {
  Vec<DataStructArg> args;
};

// One comma-separated entry inside `marker(...)`.
struct DataStructMarkerArg {
  enum class Kind { Path, NameValue, Lit, Singleton };
  Kind kind = Kind::Path;
  Path path;     // Path: the path. NameValue: the name, a single identifier.
  StrLit value;  // NameValue, Lit.
};

Result<DataStructArgs> parse_data_struct_args(Parser& p);
Result<DataStructArg> parse_data_struct_arg(Parser& p);
Result<DataStructMarkerArg> parse_data_struct_marker_arg(Parser& p);

// Puts `value` into `slot`; fails with "marker() cannot contain multiple
// {name}s" at `span` when the slot was already filled.
template <class T>
Status at_most_one_option(Optional<T>& slot, T value, std::string_view name, Span span) {
  if (slot) {
    return Error::at(span, concat({"marker() cannot contain multiple ", name, "s"}));
  }
  slot = std::move(value);
  return ok();
}

// Consumes the next token when it is a string literal whose value can be
// read.
Optional<StrLit> take_str_lit(Parser& p);
// Consumes a string literal, or fails with "expected string literal".
Result<StrLit> parse_str_lit(Parser& p);

}  // namespace ds
