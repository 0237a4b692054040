// The C++ language support that compiled code calls and that a C++ runtime
// would otherwise provide: the targets of pure and deleted virtual calls,
// `std::terminate`, the guards of function-local statics, the registration
// of `thread_local` destructors and the error of an invalid array length in
// a new-expression. The catching entry points are in unwind_glue/cxa_catch.hpp,
// the allocation functions in alloc/new_delete.cpp.
//
// Every failure here is unrecoverable: it writes "fatal runtime error: ...\n"
// to standard error and aborts.
//
// Destructors of `thread_local` objects are thread-exit destructors of the
// library (zeph/sys/unix/thread_local_dtor.hpp): they run when their thread
// exits, in reverse order of construction, for threads made with
// pthread_create from a thread-specific-data destructor; for the thread that
// calls `exit` (normally the main thread, returning from main), from a hook
// registered with `atexit` when the first destructor of the process is
// registered. Exit hooks run in reverse order of registration, so the
// thread's destructors run before the destructors of static objects whose
// construction finished before that first registration, and after those of
// later ones. The `dso` argument is ignored: the library never unloads code.
#pragma once

#include "core/base.hpp"

namespace std {
[[noreturn]] ZEPH_EXPORT void terminate() noexcept;
}

extern "C" {

[[noreturn]] ZEPH_EXPORT void __cxa_pure_virtual();
[[noreturn]] ZEPH_EXPORT void __cxa_deleted_virtual();
[[noreturn]] ZEPH_EXPORT void __cxa_throw_bad_array_new_length();

// The guard is 64 bits: its first byte is set once the object is
// initialized (compiled code tests it before calling in); the second 32-bit
// word is a futex word holding the initializing thread's id.
ZEPH_EXPORT int __cxa_guard_acquire(core::u64* guard);
ZEPH_EXPORT void __cxa_guard_release(core::u64* guard) noexcept;
ZEPH_EXPORT void __cxa_guard_abort(core::u64* guard) noexcept;

ZEPH_EXPORT int __cxa_thread_atexit(void (*dtor)(void*), void* object, void* dso) noexcept;
}
