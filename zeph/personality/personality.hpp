// The personality routines: the functions the unwinder calls for every frame
// that names one in its unwind information, to learn whether the frame
// catches the exception, has cleanups to run, or neither.
//
// `vesk_eh_personality` applies the library's own rules to the frame's
// call-site table; `__gxx_personality_v0`, the routine g++ names for every
// C++ function, applies g++'s (see dwarf_eh.hpp): a frame of a `noexcept`
// function fails the raise, and only `catch (...)` catches. Both set the
// exception header pointer in register 0 of the landing pad and the selector
// in register 1.
//
// `run_personality` is the routine with the unwinder's calls passed in, so
// that it can be driven with a made-up frame.
#pragma once

#include "core/base.hpp"
#include "zeph/personality/unwind.hpp"

namespace zeph::personality {

// The unwinder's operations on one frame's context.
struct ContextOps {
    core::usize (*lsda)(void* context);
    core::usize (*ip_info)(void* context, int* ip_before_instruction);
    core::usize (*region_start)(void* context);
    core::usize (*text_base)(void* context);
    core::usize (*data_base)(void* context);
    void (*set_gr)(void* context, int index, core::usize value);
    void (*set_ip)(void* context, core::usize value);
};

enum class Rules : core::u8 { Vesk, Gxx };

ZEPH_EXPORT _Unwind_Reason_Code run_personality(Rules rules, int version, _Unwind_Action actions,
                                                _Unwind_Exception* exception, void* context, const ContextOps& ops);

}  // namespace zeph::personality

extern "C" {
ZEPH_EXPORT _Unwind_Reason_Code vesk_eh_personality(int version, _Unwind_Action actions, core::u64 exception_class,
                                                    _Unwind_Exception* exception, _Unwind_Context* context);
ZEPH_EXPORT _Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions, core::u64 exception_class,
                                                     _Unwind_Exception* exception, _Unwind_Context* context);
}
