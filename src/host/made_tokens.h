// `MadeTokens`: the made tokens that are only a few others, written the
// same way by every op writer through its own `ident` and `punct`.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "host/tokens.h"

namespace ds {

// A text given in parts, written as their concatenation without making it.
class TextParts {
 public:
  // Valid while `parts` is: in a call, to the end of the call's statement.
  TextParts(std::initializer_list<std::string_view> parts) {  // NOLINT: implicit
    begin_ = parts.begin();
    end_ = parts.end();
  }
  TextParts(const std::string_view* begin, const std::string_view* end)
      : begin_(begin), end_(end) {}
  const std::string_view* begin() const { return begin_; }
  const std::string_view* end() const { return end_; }

 private:
  const std::string_view* begin_ = nullptr;
  const std::string_view* end_ = nullptr;
};

// A path written out (`a::b::c`) as its segments, split when compiled.
struct PathSegments {
  static constexpr std::size_t kMaxSegments = 8;
  std::string_view segments[kMaxSegments] = {};
  std::size_t count = 0;

  constexpr PathSegments() = default;
  constexpr explicit PathSegments(std::string_view text) {
    if (text.empty()) return;
    for (std::size_t at = 0;;) {
      std::size_t separator = text.find("::", at);
      segments[count++] = text.substr(at, separator - at);
      if (separator == std::string_view::npos) return;
      at = separator + 2;
    }
  }
  constexpr bool empty() const { return count == 0; }
  constexpr const std::string_view* begin() const { return segments; }
  constexpr const std::string_view* end() const { return segments + count; }
};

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
    path(segments.begin(), segments.end(), span);
  }
  void path(const PathSegments& path, Span span = Span::call_site()) {
    this->path(path.segments, path.segments + path.count, span);
  }
  // A lifetime: `'` joint then the identifier `name`.
  void lifetime(std::string_view name, Span span = Span::call_site()) {
    self().punct('\'', Spacing::Joint, span);
    self().ident(name, span);
  }

 private:
  void path(const std::string_view* begin, const std::string_view* end, Span span) {
    for (const std::string_view* segment = begin; segment != end; ++segment) {
      if (segment != begin) self().path_sep(span);
      self().ident(*segment, span);
    }
  }
  Writer& self() { return static_cast<Writer&>(*this); }
};

}  // namespace ds
