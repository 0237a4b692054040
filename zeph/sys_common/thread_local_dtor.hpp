// The list of thread-exit destructors for C libraries without a thread-exit
// hook of their own (musl has none, so this is the normal path here).
//
// register_dtor_fallback(t, dtor) arranges for dtor(t) to run when the
// calling thread exits. The thread's entries are kept in a heap list under
// one process-wide StaticKey, whose own destructor runs them when the C
// library tears down the thread's keys.
//
// Order: most recently registered first, and an entry registered while the
// destructors run (by one of them, directly or through a thread-local that
// is first used there) runs next, before the older entries. That is the
// order C++ requires for thread_local objects (reverse order of
// construction) and the one a C library's own hook follows.
//
// The thread that calls `exit` (normally the main thread, returning from
// main) never reaches the key destructors; for it the entries run from a
// hook registered with `atexit` when the process registers its first entry.
// Exit hooks run in reverse order of registration, so the exiting thread's
// destructors run before the destructors of static objects whose
// construction finished before that first registration, and after those of
// later ones.
//
// A destructor that lets a panic escape ends the process (the destructors
// run where unwinding cannot continue).
#pragma once

#include "core/base.hpp"

namespace zeph::sys_common::thread_local_dtor {

using Dtor = void (*)(void*);

ZEPH_EXPORT void register_dtor_fallback(void* t, Dtor dtor);

}  // namespace zeph::sys_common::thread_local_dtor
