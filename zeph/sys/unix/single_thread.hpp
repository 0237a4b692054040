// Whether the calling thread is the only thread of the process, read in two
// loads without a call, so that a lock can skip its atomic instructions
// while nothing could contend for it.
//
//     if (single_thread::is_only_thread()) { ...plain loads and stores... }
//
// The C library links every thread it starts into a circular list through
// the thread descriptor that the thread pointer (%fs:0) points at; the link
// to the next thread is the descriptor's fourth word. A thread alone in the
// list is its own successor. What makes the answer safe to act on:
// - a creator links the new thread before pthread_create (or thrd_create)
//   returns to it, so a creator never runs its own code again believing it
//   is alone;
// - a new thread's link is null until its creator sets it, so it never
//   takes itself for the only thread;
// - a thread unlinks itself while exiting, after its last destructor ran:
//   it touches no lock of the program afterwards, and the survivor reads the
//   link with acquire ordering, so every store the exiting thread made to a
//   lock is visible to it.
// A thread made by a raw clone system call is not in the list; the C library
// cannot run such threads either, and neither can this one.
#pragma once

#include "core/base.hpp"

namespace zeph::sys::unix_::single_thread {

// The word of the thread descriptor that links to the next thread.
inline constexpr core::usize NEXT_THREAD_WORD = 3;

ZEPH_ALWAYS_INLINE bool is_only_thread() {
    void* const* self = static_cast<void* const*>(__builtin_thread_pointer());
    return __atomic_load_n(&self[NEXT_THREAD_WORD], __ATOMIC_ACQUIRE) == self;
}

}  // namespace zeph::sys::unix_::single_thread
