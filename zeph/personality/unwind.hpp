// The part of the Itanium exception-handling ABI (level 1, the unwinder's
// interface) that the library uses, declared here so that no header of the
// unwinder has to be installed or included.
//
// The functions are the library's own unwinder (unwind_glue/unwinder.hpp),
// exported from libzeph.so. The types use the ABI's own names in the global namespace, as the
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
// private words (it uses the first three); whoever raises
// the exception zeroes them and owns what follows the header.
//
// The ABI asks for "double-word" alignment, which compilers and unwinders
// take as 16 bytes: code may clear two private words with one aligned 16-byte
// store, so the header keeps that alignment.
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
// Called for every frame of a forced unwind before its personality routine,
// and once more at the end of the stack (with _UA_END_OF_STACK).
using _Unwind_Stop_Fn = _Unwind_Reason_Code (*)(int version, _Unwind_Action actions, core::u64 exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context, void* argument);

extern "C" {

// Raising and resuming. None of these is noexcept: they unwind their caller.
ZEPH_EXPORT _Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception);
[[noreturn]] ZEPH_EXPORT void _Unwind_Resume(_Unwind_Exception* exception);
ZEPH_EXPORT _Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* exception);
ZEPH_EXPORT void _Unwind_DeleteException(_Unwind_Exception* exception);
// Unwinds every frame, calling `stop` before each; returns only on failure
// or when `stop` refused.
ZEPH_EXPORT _Unwind_Reason_Code _Unwind_ForcedUnwind(_Unwind_Exception* exception, _Unwind_Stop_Fn stop,
                                                     void* argument);

// Walking the stack without raising: `trace` sees the caller first.
ZEPH_EXPORT _Unwind_Reason_Code _Unwind_Backtrace(_Unwind_Trace_Fn trace, void* argument);

// Reading and changing one frame's context, from a personality routine.
ZEPH_EXPORT core::usize _Unwind_GetLanguageSpecificData(_Unwind_Context* context);
ZEPH_EXPORT core::usize _Unwind_GetRegionStart(_Unwind_Context* context);
ZEPH_EXPORT core::usize _Unwind_GetIP(_Unwind_Context* context);
ZEPH_EXPORT core::usize _Unwind_GetIPInfo(_Unwind_Context* context, int* ip_before_instruction);
ZEPH_EXPORT core::usize _Unwind_GetGR(_Unwind_Context* context, int index);
ZEPH_EXPORT void _Unwind_SetGR(_Unwind_Context* context, int index, core::usize value);
ZEPH_EXPORT void _Unwind_SetIP(_Unwind_Context* context, core::usize value);
ZEPH_EXPORT core::usize _Unwind_GetCFA(_Unwind_Context* context);
// x86-64 has neither base: both end the process.
[[noreturn]] ZEPH_EXPORT core::usize _Unwind_GetTextRelBase(_Unwind_Context* context);
[[noreturn]] ZEPH_EXPORT core::usize _Unwind_GetDataRelBase(_Unwind_Context* context);
// The start of the function that holds `pc`, or null.
ZEPH_EXPORT void* _Unwind_FindEnclosingFunction(void* pc);

}  // extern "C"
