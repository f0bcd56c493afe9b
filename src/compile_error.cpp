/*
 * Turns an error into a macro call, in a given writer or a new one.
 */
#include "compile_error.h"

namespace ds {

void append_compile_error(const Error& error, OpWriter& out) {
  // The leading `::` keeps a user's own `core` module from being picked.
  out.path_sep(error.start);
  out.ident("core", error.start);
  out.path_sep(error.start);
  out.ident("compile_error", error.start);
  out.punct('!', Spacing::Alone, error.start);
  out.open(Delimiter::Brace, error.end);
  out.string(error.message, error.end);
  out.close();
}

OpWriter compile_error(const Error& error) {
  OpWriter out;
  append_compile_error(error, out);
  return out;
}

}  // namespace ds
