// The calling thread's information: its Thread record and the address range
// of its stack's guard page, kept in one thread-local slot.
//
//     thread_info::set(guard::current(), thread);      // once, as the thread starts
//     core::Option<Thread> me = thread_info::current_thread();
//
// Spawned threads install theirs before their closure runs; start-up
// installs the main thread's (named "main", no guard range). A thread that
// nothing installed gets an unnamed record when first asked. The slot is
// destroyed with the thread's other thread-local values; from then on there
// is no record, and `current_thread` gives none.
//
// The stack-overflow handler cannot use this slot from inside a signal: `set`
// also copies the name pointer and the guard range into the handler's own
// plain words (zeph/sys/unix/stack_overflow.hpp), and the slot clears them
// before the record goes away.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"
#include "zeph/thread/thread.hpp"

namespace zeph::sys_common::thread_info {

using sys::unix_::thread::guard::Guard;

// Installs the calling thread's information. It must not have any yet:
// otherwise the process aborts with "fatal runtime error: assertion failed:
// thread_info.is_none()".
ZEPH_EXPORT void set(core::Option<Guard> stack_guard, zeph::thread::Thread thread);

// The calling thread's record, made (unnamed) if there is none yet; none
// once the thread's local data has been destroyed.
ZEPH_EXPORT core::Option<zeph::thread::Thread> current_thread();

// The same record without a new handle: valid until the calling thread's
// local data is destroyed, so only for use on this thread and not across
// its exit. Null once destroyed.
ZEPH_EXPORT const zeph::thread::Thread* current_thread_ref();

// The guard range installed for the calling thread, if any.
ZEPH_EXPORT core::Option<Guard> stack_guard();

}  // namespace zeph::sys_common::thread_info
