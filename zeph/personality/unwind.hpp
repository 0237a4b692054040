// The part of the Itanium exception-handling ABI (level 1, the unwinder's
// interface) that the library uses, declared here so that no header of the
// unwinder has to be installed or included.
//
// The functions are LLVM libunwind's, linked into libzeph.so and exported
// from it. The types use the ABI's own names in the global namespace, as the
// C functions' signatures require; do not include this header together with
// the unwinder's <unwind.h> in one translation unit.
#pragma once

#include "core/base.hpp"

enum _Unwind_Reason_Code {
    _URC_NO_REASON = 0,
    _URC_FOREIGN_EXCEPTION_CAUGHT = 1,
    _URC_FATAL_PHASE2_ERROR = 2,
    _URC_FATAL_PHASE1_ERROR = 3,
    _URC_NORMAL_STOP = 4,
    _URC_END_OF_STACK = 5,
    _URC_HANDLER_FOUND = 6,
    _URC_INSTALL_CONTEXT = 7,
    _URC_CONTINUE_UNWIND = 8,
    _URC_FAILURE = 9,
};

// The actions argument of a personality routine: a set of these bits.
using _Unwind_Action = core::u32;
inline constexpr _Unwind_Action _UA_SEARCH_PHASE = 1;
inline constexpr _Unwind_Action _UA_CLEANUP_PHASE = 2;
inline constexpr _Unwind_Action _UA_HANDLER_FRAME = 4;
inline constexpr _Unwind_Action _UA_FORCE_UNWIND = 8;
inline constexpr _Unwind_Action _UA_END_OF_STACK = 16;

struct _Unwind_Exception;
using _Unwind_Exception_Cleanup_Fn = void (*)(_Unwind_Reason_Code reason, _Unwind_Exception* exception);

// The header that starts every exception object. The unwinder owns the
// private words (LLVM libunwind uses the first two on x86-64); whoever raises
// the exception zeroes them and owns what follows the header.
//
// The ABI asks for "double-word" alignment, which the unwinders take as 16
// bytes: LLVM libunwind clears the first two private words with one aligned
// 16-byte store, so a header at an address that is only a multiple of 8
// faults in _Unwind_RaiseException.
struct alignas(16) _Unwind_Exception {
    core::u64 exception_class;
    _Unwind_Exception_Cleanup_Fn exception_cleanup;
    core::usize private_[6];
};
static_assert(sizeof(_Unwind_Exception) == 64 && alignof(_Unwind_Exception) == 16);

// One frame during unwinding; only the unwinder knows its layout.
struct _Unwind_Context;

using _Unwind_Personality_Fn = _Unwind_Reason_Code (*)(int version, _Unwind_Action actions, core::u64 exception_class,
                                                       _Unwind_Exception* exception, _Unwind_Context* context);
using _Unwind_Trace_Fn = _Unwind_Reason_Code (*)(_Unwind_Context* context, void* argument);

extern "C" {

// Raising and resuming. None of these is noexcept: they unwind their caller.
_Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception);
[[noreturn]] void _Unwind_Resume(_Unwind_Exception* exception);
_Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* exception);
void _Unwind_DeleteException(_Unwind_Exception* exception);

// Walking the stack without raising.
_Unwind_Reason_Code _Unwind_Backtrace(_Unwind_Trace_Fn trace, void* argument);

// Reading and changing one frame's context, from a personality routine.
core::usize _Unwind_GetLanguageSpecificData(_Unwind_Context* context);
core::usize _Unwind_GetRegionStart(_Unwind_Context* context);
core::usize _Unwind_GetIP(_Unwind_Context* context);
core::usize _Unwind_GetIPInfo(_Unwind_Context* context, int* ip_before_instruction);
core::usize _Unwind_GetGR(_Unwind_Context* context, int index);
void _Unwind_SetGR(_Unwind_Context* context, int index, core::usize value);
void _Unwind_SetIP(_Unwind_Context* context, core::usize value);
core::usize _Unwind_GetTextRelBase(_Unwind_Context* context);
core::usize _Unwind_GetDataRelBase(_Unwind_Context* context);

}  // extern "C"
