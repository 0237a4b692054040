// The library's side of raising and catching a panic: the exception object
// that carries a payload through the unwinder, and the four entry points
// that make it, take it apart where it is caught, and end the process when
// it meets foreign code (declared in zeph/unwind_entry.hpp, where the panic
// machinery that calls them lives).
//
//     u32 code = __vesk_start_panic(carrier);    // returns only on failure
//     ...
//     RawPayload p = __vesk_panic_cleanup(header);   // in a catching frame
//
// The exception object is 80 bytes: the unwinder's header (class, cleanup
// function, six private words) and the payload's two raw words. It is
// aligned to 16 bytes, not 8, as the header asks (see
// zeph/personality/unwind.hpp).
//
// Ownership: the object belongs to the unwinder while it unwinds and to the
// catching frame once caught; __vesk_panic_cleanup frees it. If foreign code
// deletes it instead (a C++ `catch (...)` that neither rethrows nor hands it
// to the library), its cleanup function frees it and aborts with "fatal
// runtime error: Vesk panics must be rethrown". The panic counts are not
// touched here; the catching frame lowers them (zeph/panicking.hpp).
#pragma once

#include "core/base.hpp"
#include "core/panic/box_me_up.hpp"
#include "zeph/personality/unwind.hpp"
#include "zeph/unwind_entry.hpp"

namespace zeph::unwind_glue {

// "QXV\0VESK" read as a big-endian 64-bit integer. Any other class is foreign.
inline constexpr core::u64 VESK_EXCEPTION_CLASS = 0x515856005645534B;

struct Exception {
    _Unwind_Exception header;
    core::panic::RawPayload cause;
};
static_assert(sizeof(Exception) == 80 && alignof(Exception) == 16);
static_assert(__builtin_offsetof(Exception, header) == 0, "a pointer to the object is one to its header");

}  // namespace zeph::unwind_glue
