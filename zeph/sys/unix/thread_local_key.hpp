// POSIX thread-specific-data keys, as thin wrappers over pthread_key_*.
//
// A key names one pointer-sized slot in every thread; a new thread starts
// with null in it. When a thread exits, the C library calls the key's
// destructor (if any) with the thread's value, if that value is non-null,
// after setting the slot to null.
//
// Trap: musl hands out 0 as the process's first key. It is a real key, and
// these wrappers treat it as one; only the lazily created StaticKey
// (zeph/sys_common/thread_local_key.hpp) reserves 0 as its "not yet
// created" marker and never keeps key 0.
#pragma once

#include <pthread.h>

#include "core/base.hpp"

namespace zeph::sys::unix_::thread_local_key {

using Key = pthread_key_t;
using Dtor = void (*)(void*);

// A new key with an optional destructor. Running out of keys is a broken
// assumption of the library and panics (an equality assertion on the
// C library's result).
ZEPH_EXPORT Key create(Dtor dtor);

inline void set(Key key, void* value) { (void)::pthread_setspecific(key, value); }

inline void* get(Key key) { return ::pthread_getspecific(key); }

ZEPH_EXPORT void destroy(Key key);

}  // namespace zeph::sys::unix_::thread_local_key
