// The options of `marker(...)` as tables, made from marker_options.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ds {

// Turns the entries of marker_options.def into an enum, a table of option rows and a table of
// choice values. Enumerators and rows expand from the same entries in the same order, so an
// enumerator's number is also its index in `kMarkerOptions`, which `info` relies on. `slot_of` and
// `count_of` read the kinds from that table to number the options of one kind densely from zero.
enum class MarkerOption : std::uint8_t {
#define DS_MARKER_OPTION(id, ...) id,
#include "marker_options.def"
};

struct MarkerOptionInfo {
  enum class Kind : std::uint8_t { Flag, String, Choice };
  // What the metadata holds when the option is not given: a `const_default()` call on `path`,
  // `None`, or `false`.
  enum class Absent : std::uint8_t { Default, None, False };
  std::string_view name;
  Kind kind;
  Absent absent;
  std::string_view path;
  std::string_view abort;
  // An empty label keeps the option out of the doc string.
  std::string_view doc_label;
  std::string_view doc_default;
};

inline constexpr MarkerOptionInfo kMarkerOptions[] = {
#define DS_MARKER_OPTION(id, name, kind, absent, path, abort, doc_label, doc_default) \
  {name,                                                                              \
   MarkerOptionInfo::Kind::kind,                                                      \
   MarkerOptionInfo::Absent::absent,                                                  \
   path,                                                                              \
   abort,                                                                             \
   doc_label,                                                                         \
   doc_default},
#include "marker_options.def"
};
inline constexpr std::size_t kMarkerOptionCount = sizeof kMarkerOptions / sizeof kMarkerOptions[0];

// A value of a `Choice` option and the variant it names.
struct MarkerChoice {
  MarkerOption option;
  std::string_view value;
  std::string_view variant;
};
// A row's index here is the number that stands for an option's chosen value.
inline constexpr MarkerChoice kMarkerChoices[] = {
#define DS_MARKER_CHOICE(id, value, variant) {MarkerOption::id, value, variant},
#include "marker_options.def"
};
inline constexpr std::size_t kMarkerChoiceCount = sizeof kMarkerChoices / sizeof kMarkerChoices[0];

constexpr const MarkerOptionInfo& info(MarkerOption option) {
  return kMarkerOptions[static_cast<std::size_t>(option)];
}

// Where an option's value is kept among the options of its kind: its
// number among the rows of that kind before it.
constexpr std::size_t slot_of(MarkerOption option) {
  std::size_t slot = 0;
  // Stops before the option's own row: with kinds Flag, String, Flag the slots are 0, 0 and 1.
  for (std::size_t i = 0; i < static_cast<std::size_t>(option); ++i) {
    slot += kMarkerOptions[i].kind == info(option).kind ? 1 : 0;
  }
  return slot;
}
// One more than the highest slot of that kind, or zero when no row has it.
constexpr std::size_t count_of(MarkerOptionInfo::Kind kind) {
  std::size_t count = 0;
  for (const MarkerOptionInfo& option : kMarkerOptions) count += option.kind == kind ? 1 : 0;
  return count;
}

}  // namespace ds
