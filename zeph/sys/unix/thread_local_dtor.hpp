// Thread-exit destructors.
//
// register_dtor(t, dtor) arranges for dtor(t) to run when the calling thread
// exits. It uses the C library's hook `__cxa_thread_atexit_impl` when the C
// library has one (linked weakly, so its absence is no error) and otherwise
// the library's own list (zeph/sys_common/thread_local_dtor.hpp), which is
// what happens on musl. See that header for the order in which destructors
// run and for the thread that calls `exit`.
#pragma once

#include "core/base.hpp"

namespace zeph::sys::unix_::thread_local_dtor {

using Dtor = void (*)(void*);

ZEPH_EXPORT void register_dtor(void* t, Dtor dtor);

}  // namespace zeph::sys::unix_::thread_local_dtor
