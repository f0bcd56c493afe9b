// Errors as values: an `Error` is a message with the spans it is reported
// between, a `Result<T>` a value or the error that stopped it, and the
// `DS_TRY` macros pass an error on to the caller. Everything from the parser
// up returns these; the entry turns an error into its compile-error form.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "base/span.h"
#include "base/string.h"

namespace ds {

// One message with the spans it is reported between. An error raised at one
// span has that span as both.
struct Error {
  String message;
  Span start;
  Span end;

  static Error at(Span span, String message) { return {std::move(message), span, span}; }
};

// Reading the value of a failed `Result`, or the error of a good one: a fault
// of the core, which the entry reports as an internal error.
struct WrongResultAccess : std::exception {
  const char* what() const noexcept override { return "result read the wrong way"; }
};

// A value or the error that stopped it. A union rather than std::variant:
// every parse function returns one, and the variant's machinery was a
// large part of compiling each parser source. Reading the side that is not
// there throws, as std::get would.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { ::new (&value_) T(std::move(value)); }           // NOLINT: implicit
  Result(Error error) : ok_(false) { ::new (&error_) Error(std::move(error)); }  // NOLINT: implicit
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) {
      ::new (&value_) T(std::move(other.value_));
    } else {
      ::new (&error_) Error(std::move(other.error_));
    }
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      ::new (&value_) T(other.value_);
    } else {
      ::new (&error_) Error(other.error_);
    }
  }
  Result& operator=(const Result&) = delete;
  ~Result() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return ok_ ? value_ : wrong<T>(); }
  const T& value() const { return ok_ ? value_ : wrong<const T>(); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  Error& error() { return ok_ ? wrong<Error>() : error_; }
  const Error& error() const { return ok_ ? wrong<const Error>() : error_; }
  Error take_error() { return std::move(error()); }

 private:
  union {
    T value_;
    Error error_;
  };
  bool ok_;

  template <class Side>
  [[noreturn]] static Side& wrong() {
    throw WrongResultAccess();
  }
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok() {
  return Unit{};
}

// Propagates the error of a `Result` expression out of the enclosing function.
#define DS_TRY(expr)                                                                            \
  do {                                                                                          \
    if (auto ds_try_result_ = (expr); !ds_try_result_.ok()) return ds_try_result_.take_error(); \
  } while (false)

// Binds the value of a `Result` expression, or propagates its error.
#define DS_TRY_ASSIGN(lhs, expr)                                                            \
  auto DS_CONCAT(ds_try_, __LINE__) = (expr);                                               \
  if (!DS_CONCAT(ds_try_, __LINE__).ok()) return DS_CONCAT(ds_try_, __LINE__).take_error(); \
  lhs = std::move(DS_CONCAT(ds_try_, __LINE__).value())
#define DS_CONCAT_INNER(a, b) a##b
#define DS_CONCAT(a, b) DS_CONCAT_INNER(a, b)

}  // namespace ds
