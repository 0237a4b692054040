// The runner's own case: a failed static_assert, whose message the compiler
// prints. It also proves that zeph-c++ finds the library's headers.
// expect-error: static assertion failed
// expect-error: runner sees this message
#include "core/base.hpp"

template <class T> constexpr bool never = false;
static_assert(never<core::usize>, "runner sees this message");
