// The entry points of the unwinding glue (unwind_glue/) that the panic
// machinery of this layer calls: raising a panic's exception, and taking it
// apart in a catching frame.
//
//     u32 code = __vesk_start_panic(carrier);                       // returns only on failure
//     _Unwind_Exception* header = unwind_glue::take_caught_exception();   // in a catch (...) block
//     RawPayload payload = __vesk_panic_cleanup(header);
//
// They are declared here, in the layer that calls them, and defined in
// unwind_glue/, which builds on this layer: its exception object carries a
// zeph::panicking::Payload and its aborts write through zeph::sys::unix_.
// So unwind_glue/ includes zeph/ headers, and zeph/ reaches the glue only
// through these declarations, never by including unwind_glue/ (the layering
// check keeps it so). What the objects look like is unwind_glue/panic.hpp's
// business; how C++ handlers catch them is unwind_glue/cxa_catch.hpp's.
#pragma once

#include "core/base.hpp"
#include "core/panic/box_me_up.hpp"
#include "zeph/personality/unwind.hpp"

namespace zeph::unwind_glue {

// The exception of the innermost active C++ handler, which the caller now
// owns (leaving the handler no longer deletes it, and it must not be
// rethrown); null outside a handler.
ZEPH_EXPORT _Unwind_Exception* take_caught_exception();

}  // namespace zeph::unwind_glue

extern "C" {

// Takes the payload out of `payload`, boxes it into a new exception object
// and raises it. Returns only if raising failed, with the unwinder's reason
// code (_URC_END_OF_STACK when no frame catches, _URC_FATAL_PHASE1_ERROR
// when a frame must not be unwound through); the object and the payload are
// destroyed then.
ZEPH_EXPORT core::u32 __vesk_start_panic(core::panic::BoxMeUp& payload);

// The payload of a caught exception, whose object is freed. A foreign
// exception is deleted through its own cleanup function, and the process
// ends with "fatal runtime error: Vesk cannot catch foreign exceptions".
ZEPH_EXPORT core::panic::RawPayload __vesk_panic_cleanup(_Unwind_Exception* header);

// "fatal runtime error: Vesk panics must be rethrown", then abort.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void __vesk_drop_panic();
// "fatal runtime error: Vesk cannot catch foreign exceptions", then abort.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void __vesk_foreign_exception();
}
