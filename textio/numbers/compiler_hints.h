// Hints to the optimiser, spelled for each compiler; a compiler that knows none of them gets
// nothing, and the program means the same either way.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
/// Keeps a rarely taken way out of its caller, so the common way stays short.
#define TEXTIO_NOINLINE __declspec(noinline)
/// Keeps a small function of a hot loop inside the loop (it also means inline).
#define TEXTIO_ALWAYS_INLINE __forceinline
/// Asks for the loop that follows to be unrolled count times.
#define TEXTIO_UNROLL(count)
#elif defined(__GNUC__) || defined(__clang__)
#define TEXTIO_NOINLINE __attribute__((noinline))
#define TEXTIO_ALWAYS_INLINE inline __attribute__((always_inline))
#define TEXTIO_PRAGMA(text) _Pragma(#text)
#define TEXTIO_UNROLL(count) TEXTIO_PRAGMA(GCC unroll count)
#else
#define TEXTIO_NOINLINE
#define TEXTIO_ALWAYS_INLINE
#define TEXTIO_UNROLL(count)
#endif
