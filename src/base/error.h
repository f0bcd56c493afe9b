// Errors as values: an `Error` is a message with the spans it is reported
// between, a `Result<T>` a value or the error that stopped it, and the
// `DS_TRY` macros pass an error on to the caller. Everything from the parser
// up returns these; the entry turns an error into its compile-error form.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "base/box.h"
#include "base/compiler.h"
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

// A failed result's error taken out to be passed on (`take_error`): the
// error stays where it is on the heap, and the result it goes to takes over
// the box.
class Failure {
 private:
  friend class ResultError;
  explicit Failure(Box<Error> error) : error_(std::move(error)) {}
  Box<Error> error_;
};

// What every `Result` has whatever its value: the error, on the heap, so that
// a result is its value and a pointer, an error is passed up by moving the
// pointer, and these members exist once rather than for each value type.
// Reading the side that is not there throws, as std::get would.
class ResultError {
 public:
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  Error& error() {
    if (ok()) wrong_access();
    return *error_;
  }
  const Error& error() const {
    if (ok()) wrong_access();
    return *error_;
  }
  Failure take_error() {
    if (ok()) wrong_access();
    return Failure(std::move(error_));
  }

 protected:
  ResultError() = default;
  explicit ResultError(Error error) : error_(Box<Error>::make(std::move(error))) {}
  explicit ResultError(Failure failure) : error_(std::move(failure.error_)) {}
  ResultError(ResultError&&) noexcept = default;
  ResultError(const ResultError& other) {
    if (other.error_) error_ = Box<Error>::make(*other.error_);
  }
  ResultError& operator=(const ResultError&) = delete;
  ~ResultError() = default;

  [[noreturn]] static void wrong_access() { throw WrongResultAccess(); }

 private:
  Box<Error> error_;
};

// A value or the error that stopped it. A failed one holds a default-made
// value beside its error: every value type of the parsers is a handle or a
// record of them, cheap to make, and so a result needs no union and no
// special members of its own.
template <class T>
class [[nodiscard]] Result : public ResultError {
 public:
  Result(T value) : value_(std::move(value)) {}                 // NOLINT: implicit
  Result(Error error) : ResultError(std::move(error)) {}        // NOLINT: implicit
  Result(Failure failure) : ResultError(std::move(failure)) {}  // NOLINT: implicit

  T& value() {
    if (!ok()) wrong_access();
    return value_;
  }
  const T& value() const {
    if (!ok()) wrong_access();
    return value_;
  }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }

 private:
  DS_NO_UNIQUE_ADDRESS T value_{};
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
