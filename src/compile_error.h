// Error values and their compile-error form.
#pragma once

#include <utility>

#include "base/string.h"
#include "host/output.h"
#include "host/tokens.h"

namespace ds {

// One message with the spans it is reported between. An error raised at one
// span has that span as both.
struct Error {
  String message;
  Span start;
  Span end;

  static Error at(Span span, String message) { return {std::move(message), span, span}; }
};

// `::core::compile_error!{"message"}`: the path and `!` on the start span,
// the braces and the literal on the end span.
void append_compile_error(const Error& error, TokenStream& out);
TokenStream compile_error(const Error& error, TokenStream::Made made = TokenStream::Made::AsOps);

}  // namespace ds
