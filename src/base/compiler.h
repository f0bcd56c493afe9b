// What the compilers spell each their own way, behind one name each.
#pragma once

// Forces a small function inline at every call, even at -Og (src/core.units),
// where it would otherwise stay a call. Stands first in the declaration.
#if defined(_MSC_VER)
#define DS_ALWAYS_INLINE __forceinline
#else
#define DS_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif

// An empty member takes no room. MSVC's ABI ignores the standard spelling,
// and older clang-cl knows neither.
#if defined(_MSC_VER) && __has_cpp_attribute(msvc::no_unique_address)
#define DS_NO_UNIQUE_ADDRESS [[msvc::no_unique_address]]
#elif __has_cpp_attribute(no_unique_address)
#define DS_NO_UNIQUE_ADDRESS [[no_unique_address]]
#else
#define DS_NO_UNIQUE_ADDRESS
#endif
