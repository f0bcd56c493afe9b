// A growable array, the one container of the core.
//
// The standard containers would do, but their headers are most of the
// compile time of each source file, and every user of the plug-in compiles
// the core once per clean build. This one needs only <new> and
// <type_traits>, and instantiates a handful of small functions per element
// type.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "base/compiler.h"

namespace ds {

template <class T>
class Vec {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  Vec() = default;
  // The constructors that fill build the elements in a local array and then
  // take it over: if an element's constructor throws, that array's
  // destructor frees what was built, which this half-made one would not.
  // `count` value-initialised elements.
  explicit Vec(std::size_t count) {
    Vec made;
    made.extend(count);
    *this = std::move(made);
  }
  Vec(std::size_t count, const T& value) {
    Vec made;
    made.reserve(count);
    for (std::size_t i = 0; i < count; ++i) made.emplace_back(value);
    *this = std::move(made);
  }
  Vec(std::initializer_list<T> items) : Vec(items.begin(), items.end()) {}
  Vec(const T* first, const T* last) { append(first, last); }
  Vec(const Vec& other) : Vec(other.begin(), other.end()) {}
  Vec(Vec&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      free_storage();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~Vec() { free_storage(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  // `data` and `emplace_back` are forced inline: the op writer calls them
  // for every token and byte it writes, and at -Og (src/core.units) they
  // would stay calls.
  DS_ALWAYS_INLINE T* data() { return data_; }
  DS_ALWAYS_INLINE const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  // The arguments may refer to an element of this array: they are used
  // before the old storage goes.
  template <class... Args>
  DS_ALWAYS_INLINE T& emplace_back(Args&&... args) {
    if (size_ < capacity_) {
      T* slot = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
      ++size_;
      return *slot;
    }
    grow_making(1, [&](T* at) { ::new (static_cast<void*>(at)) T(std::forward<Args>(args)...); });
    return back();
  }
  void pop_back() {
    --size_;
    data_[size_].~T();
  }
  // Copies `[first, last)` to the end. The range may lie in this array: it
  // is copied before the old storage goes.
  void append(const T* first, const T* last) {
    std::size_t count = static_cast<std::size_t>(last - first);
    if (count == 0) return;
    if (size_ + count > capacity_) {
      return grow_making(count, [&](T* at) { copy_into(at, first, count); });
    }
    copy_into(data_ + size_, first, count);
    size_ += count;
  }
  // Grows by `count` value-initialised elements and returns the first.
  T* extend(std::size_t count) {
    reserve_for(size_ + count);
    T* first = data_ + size_;
    if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>) {
      if (count != 0) std::memset(static_cast<void*>(first), 0, count * sizeof(T));
      size_ += count;
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        ::new (static_cast<void*>(data_ + size_)) T();
        ++size_;
      }
    }
    return first;
  }
  // Grows by `count` elements of a trivial type, left unwritten for the
  // caller to fill, and returns the first.
  T* extend_unwritten(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);
    reserve_for(size_ + count);
    T* first = data_ + size_;
    size_ += count;
    return first;
  }
  void resize(std::size_t count) {
    if (count > size_) {
      extend(count - size_);
    } else if constexpr (std::is_trivially_destructible_v<T>) {
      size_ = count;
    } else {
      while (size_ > count) pop_back();
    }
  }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) move_to(allocate(capacity), capacity);
  }
  void clear() {
    if constexpr (std::is_trivially_destructible_v<T>) {
      size_ = 0;
    } else {
      while (size_ > 0) pop_back();
    }
  }

  friend bool operator==(const Vec& a, const Vec& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }

 private:
  static T* allocate(std::size_t capacity) {
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(::operator new(capacity * sizeof(T)));
  }
  // The first storage holds at least 64 bytes, so that most texts and lists
  // the core builds fit and grow no further; large records (a marker
  // declaration) start at four, since most lists of them are short.
  static constexpr std::size_t kFirstCapacity = sizeof(T) < 8     ? 64 / sizeof(T)
                                                : sizeof(T) >= 64 ? 4
                                                                  : 8;
  std::size_t grown_capacity(std::size_t needed) const {
    std::size_t doubled = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
    return doubled < needed ? needed : doubled;
  }
  // Moves to new storage with room for `count` more elements, which `make`
  // constructs there first (at their place), while the old storage still
  // holds whatever its arguments refer to. If `make` throws, nothing changed.
  template <class Make>
  void grow_making(std::size_t count, Make&& make) {
    std::size_t capacity = grown_capacity(size_ + count);
    T* storage = allocate(capacity);
    try {
      make(storage + size_);
    } catch (...) {
      ::operator delete(storage);
      throw;
    }
    move_to(storage, capacity);
    size_ += count;
  }
  void reserve_for(std::size_t needed) {
    if (needed <= capacity_) return;
    std::size_t capacity = grown_capacity(needed);
    move_to(allocate(capacity), capacity);
  }
  // Copy-constructs `count` elements at `to` (uninitialised storage); if a
  // copy throws, the ones made are destroyed again.
  static void copy_into(T* to, const T* from, std::size_t count) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(static_cast<void*>(to), from, count * sizeof(T));
    } else {
      std::size_t made = 0;
      try {
        for (; made < count; ++made) ::new (static_cast<void*>(to + made)) T(from[made]);
      } catch (...) {
        while (made > 0) to[--made].~T();
        throw;
      }
    }
  }
  // Moves the elements into `storage` (of `capacity` elements) and frees the
  // old storage. Element moves do not throw for the types the core keeps.
  void move_to(T* storage, std::size_t capacity) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (size_ != 0) std::memcpy(static_cast<void*>(storage), data_, size_ * sizeof(T));
    } else {
      static_assert(std::is_nothrow_move_constructible_v<T>);
      for (std::size_t i = 0; i < size_; ++i) {
        ::new (static_cast<void*>(storage + i)) T(std::move(data_[i]));
        data_[i].~T();
      }
    }
    ::operator delete(data_);
    data_ = storage;
    capacity_ = capacity;
  }
  void free_storage() {
    clear();
    ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace ds
