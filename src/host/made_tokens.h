// `MadeTokens`: the made tokens that are only a few others, written the
// same way by every op writer through its own `ident` and `punct`.
#pragma once

#include <initializer_list>
#include <string_view>

#include "host/tokens.h"

namespace ds {

// Derived as `class W : public MadeTokens<W>`; `W` provides `ident(text,
// span)` and `punct(c, spacing, span)`, and may provide a `path_sep` of its
// own, which `path` then takes.
template <class Writer>
class MadeTokens {
 public:
  // `::` as `:` joint then `:` alone.
  void path_sep(Span span = Span::call_site()) {
    self().punct(':', Spacing::Joint, span);
    self().punct(':', Spacing::Alone, span);
  }
  // `a::b::c` from its segments.
  void path(std::initializer_list<std::string_view> segments, Span span = Span::call_site()) {
    bool first = true;
    for (std::string_view segment : segments) {
      if (!first) self().path_sep(span);
      self().ident(segment, span);
      first = false;
    }
  }
  // A lifetime: `'` joint then the identifier `name`.
  void lifetime(std::string_view name, Span span = Span::call_site()) {
    self().punct('\'', Spacing::Joint, span);
    self().ident(name, span);
  }

 private:
  Writer& self() { return static_cast<Writer&>(*this); }
};

}  // namespace ds
