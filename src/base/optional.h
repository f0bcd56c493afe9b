// A value that may be absent: what std::optional does for the core, without
// the weight of <optional> (see base/vec.h).
//
// An empty one holds a default-made `T` (every type the core keeps in one
// is a handle, a view, a Vec or a record of them, cheap to make), so it has
// no union and no special members of its own: it copies, moves and is
// destroyed as `T` is, and is trivially copyable when `T` is.
#pragma once

#include <utility>

namespace ds {

template <class T>
class Optional {
 public:
  Optional() = default;
  Optional(T value) : value_(std::move(value)), present_(true) {}  // NOLINT: implicit

  bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }
  // Reading an empty one gives the default-made value.
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  bool present_ = false;
};

}  // namespace ds
