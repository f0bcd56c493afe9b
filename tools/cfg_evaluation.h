// The compiler's first step on an item, before it expands any attribute
// macro on it: `#[cfg(…)]` keeps or drops the item, `#[cfg_attr(…)]` becomes
// the attributes it guards or nothing. Only predicates that the command
// line's configuration decides can be evaluated here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_expansion.h"
#include "host/tokens.h"

namespace ds::tools {

// What the build is configured with, as far as the command line says:
// `--cfg NAME`, `--cfg NAME="value"`, `--features a,b`. A name given is
// known completely (`--cfg foo` makes `foo` true and `foo = "x"` false;
// `--features` makes `feature` known); any other name is not evaluated,
// since the compiler decides it on its target and flags.
class BuildConfiguration {
 public:
  // `NAME` or `NAME="value"` (a Rust string literal); false when it is
  // neither.
  bool add_cfg(std::string_view text);
  // Names separated by commas or spaces.
  void add_features(std::string_view list);

  // The value of the predicate `name` (`value` absent) or `name = "value"`;
  // nothing when `name` was not given.
  std::optional<bool> holds(std::string_view name, const std::optional<std::string>& value) const;

  // The settings as the compiler takes them: `name` or `name="value"`.
  std::vector<std::string> as_cfg_flags() const;
  const std::vector<std::string>& features() const { return features_; }

 private:
  struct Setting {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Setting> settings_;
  std::vector<std::string> features_;
  bool features_given_ = false;  // `feature` is known, even with no feature on.
};

struct Configured {
  LocatedTokens tokens;
  // One per `cfg` or `cfg_attr` attribute left as written, its predicate
  // undecided, and per module too deep to look into.
  std::vector<Diagnostic> notes;
};

// Applies the `cfg` and `cfg_attr` outer attributes of the items at the top
// level of `source` and in its inline modules, as the compiler does, where
// their predicates can be decided (see BuildConfiguration): an item whose
// predicate is false goes with its attributes, a true `cfg` attribute goes,
// a `cfg_attr` is replaced by its attributes (each `#[…]`, at the place of
// the `#`) when true and goes when false.
// A false `cfg` among the inner attributes of an inline module takes the
// module away, and at the top of the file everything. Other attributes and
// the items' own tokens are kept; so are attributes with other predicates,
// which the compiler would decide on its configuration.
Configured configure(const LocatedTokens& source, const BuildConfiguration& configuration);

}  // namespace ds::tools
