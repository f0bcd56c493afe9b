// The attribute's arguments: a comma-separated list of marker declarations,
// such as `FooV1Marker, BarV1Marker = "k1", marker(BazV1Marker, "k2",
// fallback_by = "region", extension_key = "ca")`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/optional.h"
#include "base/string.h"
#include "base/vec.h"
#include "marker_options.h"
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
  StrValue() = default;
  explicit StrValue(std::string_view text) : view_(text) {}
  explicit StrValue(String decoded) : decoded_(std::move(decoded)), view_(decoded_) {}
  // A moved `decoded_` keeps its storage, which `view_` may point into.
  StrValue(StrValue&& other) noexcept = default;
  StrValue& operator=(StrValue&& other) noexcept {
    decoded_ = std::move(other.decoded_);
    view_ = other.view_;
    return *this;
  }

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

// The option values of one declaration, kept by their place in the
// options table (marker_options.def): a `Choice` as the index of its value
// in `kMarkerChoices`, a flag as a bit, and the literals of the `String`
// options in `DataStructArgs::option_literals`, where a declaration that
// gives one has a slot for each, so that such an option costs the other
// declarations nothing.
class MarkerOptionValues {
 public:
  static constexpr std::size_t kChoices = count_of(MarkerOptionInfo::Kind::Choice);
  static constexpr std::size_t kFlags = count_of(MarkerOptionInfo::Kind::Flag);
  // The value of a `Choice` option that is absent, and one outside its set.
  static constexpr std::uint8_t kAbsent = 0xFF;
  static constexpr std::uint8_t kInvalid = 0xFE;
  static constexpr std::uint32_t kNoLiterals = ~std::uint32_t{0};

  MarkerOptionValues() {
    for (std::uint8_t& choice : choices_) choice = kAbsent;
  }

  // `kAbsent`, `kInvalid`, or the index of the value in `kMarkerChoices`.
  std::uint8_t choice(MarkerOption option) const { return choices_[slot_of(option)]; }
  void set_choice(MarkerOption option, std::uint8_t value) { choices_[slot_of(option)] = value; }
  bool flag(MarkerOption option) const { return (flags_ >> slot_of(option) & 1) != 0; }
  void set_flag(MarkerOption option) { flags_ |= static_cast<std::uint8_t>(1u << slot_of(option)); }
  // Where the slots of the string options start, or `kNoLiterals`.
  std::uint32_t literals() const { return literals_; }
  void set_literals(std::uint32_t at) { literals_ = at; }

 private:
  static_assert(kFlags <= 8 && kMarkerChoiceCount < kInvalid);
  std::uint32_t literals_ = kNoLiterals;
  std::uint8_t choices_[kChoices > 0 ? kChoices : 1];
  std::uint8_t flags_ = 0;
};

// One marker declaration, as places in the input and the option values it
// takes: a list may hold tens of thousands, and all of them are held while
// the output is made.
struct DataStructArg {
  // The tokens of the marker path (only copied, never read again).
  TokenRange marker_path;
  StrLitOption key_path;
  MarkerOptionValues options;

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
  // The literals of the string options, a slot for each such option for
  // every declaration that gives one (`MarkerOptionValues::literals`).
  Vec<StrLitOption> option_literals;

  // The literal of the `String` option `option` of `arg`, if given.
  StrLitOption literal(const DataStructArg& arg, MarkerOption option) const {
    std::uint32_t at = arg.options.literals();
    if (at == MarkerOptionValues::kNoLiterals) return {};
    return option_literals[at + slot_of(option)];
  }
};

// One comma-separated entry inside `marker(...)`.
struct DataStructMarkerArg {
  // A flag entry is the single identifier of a `Flag` option (`singleton`).
  enum class Kind { Path, NameValue, Lit, Flag };
  Kind kind = Kind::Path;
  Path path;            // Path: the path. NameValue: the name, a single identifier.
  StrLit value;         // NameValue, Lit.
  MarkerOption flag{};  // Flag.
};

Result<DataStructArgs> parse_data_struct_args(Parser& p);
// One declaration; the literals of its string options go to `literals`.
Result<DataStructArg> parse_data_struct_arg(Parser& p, Vec<StrLitOption>& literals);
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
