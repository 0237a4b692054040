// The freestanding layer's foundation: fixed-width integer names, the export
// macro and a few compiler attributes. Everything else in the library includes
// this header first.
//
// Only headers of the compiler (<stddef.h>, <stdint.h>) are used here, so the
// `core` layer stays freestanding.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Marks a function or object as part of libzeph.so's interface. The library is
// compiled with -fvisibility=hidden, so nothing is exported by accident.
#define ZEPH_EXPORT __attribute__((visibility("default")))

#define ZEPH_NOINLINE __attribute__((noinline))
#define ZEPH_COLD __attribute__((cold, noinline))
#define ZEPH_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZEPH_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZEPH_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace core {

using i8 = signed char;
using u8 = unsigned char;
using i16 = short;
using u16 = unsigned short;
using i32 = int;
using u32 = unsigned int;
// `long` rather than `long long`: the same types as musl's int64_t/uint64_t and
// size_t, so the machine-word types and the 64-bit types coincide.
using i64 = long;
using u64 = unsigned long;
using isize = long;
using usize = unsigned long;
__extension__ using i128 = __int128;
__extension__ using u128 = unsigned __int128;
using f32 = float;
using f64 = double;

// A Unicode scalar value. char32_t lets U'x' literals be used directly.
using char_ = char32_t;

inline constexpr usize USIZE_MAX = ~usize{0};
inline constexpr isize ISIZE_MAX = static_cast<isize>(USIZE_MAX >> 1);

static_assert(sizeof(usize) == sizeof(void*) && sizeof(usize) == 8, "x86-64 only");

}  // namespace core
