// Catching exceptions in C++ code: the entry points that g++ calls from the
// landing pads of `catch (...)` blocks and from `throw;`, and the one through
// which the library's own catching frames take an exception for themselves.
//
// Each thread keeps a stack of the exceptions its active handlers caught.
// `__cxa_begin_catch` pushes one (or counts another handler of the innermost
// one), `__cxa_end_catch` leaves a handler, and when the last handler of an
// exception is left, the exception is deleted with `_Unwind_DeleteException`
// (its own cleanup function) unless it was rethrown or taken. The library's
// panics abort in that cleanup ("Vesk panics must be rethrown"), so a
// `catch (...)` that swallows a panic ends the process.
//
// A catching frame that wants the exception itself is written as
//
//     try {
//         f();
//     } catch (...) {
//         _Unwind_Exception* header = zeph::unwind_glue::take_caught_exception();
//         ... // owns `header` from here on
//     }
//
// `take_caught_exception` (declared in zeph/unwind_entry.hpp, for the
// catching frames of zeph::panicking) marks the innermost caught exception as taken, so
// that leaving the block does not delete it; the caller becomes its owner.
// After taking, the block must not rethrow (`throw;` then terminates).
//
// At most 64 handlers can be active at once on one thread; one more is a
// fatal runtime error.
#pragma once

#include "core/base.hpp"
#include "zeph/personality/unwind.hpp"
#include "zeph/unwind_entry.hpp"

extern "C" {

// Called on entering a handler with the header the landing pad received.
// Returns the pointer g++ binds to the caught object: the header itself,
// since no exception here is a typed C++ object.
ZEPH_EXPORT void* __cxa_begin_catch(void* exception) noexcept;
ZEPH_EXPORT void __cxa_end_catch();
// `throw;`: continues unwinding the innermost caught exception. If no frame
// above catches it, or no exception is being handled, terminates.
[[noreturn]] ZEPH_EXPORT void __cxa_rethrow();
// Called by a region that must not unwind when an exception reaches it.
[[noreturn]] ZEPH_EXPORT void __cxa_call_terminate(void* exception) noexcept;
// Called by handlers that copy the caught object before entering; the
// pointer is the same as `__cxa_begin_catch` returns.
ZEPH_EXPORT void* __cxa_get_exception_ptr(void* exception) noexcept;
}
