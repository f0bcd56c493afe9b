// One object on the heap with a single owner, which can hand it across the C
// boundary and take it back: what std::unique_ptr does, without the weight of
// <memory> (see base/vec.h). A box made empty, moved from or released owns
// nothing.
#pragma once

#include <utility>

namespace ds {

template <class T>
class Box {
 public:
  template <class... Args>
  static Box make(Args&&... args) {
    return Box(new T(std::forward<Args>(args)...));
  }
  // Takes back what `release` gave out.
  static Box adopt(T* released) { return Box(released); }

  Box() = default;

  Box(Box&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      delete object_;
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() { delete object_; }

  explicit operator bool() const { return object_ != nullptr; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  // Gives up ownership; the caller hands the object back through `adopt`.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit Box(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace ds
