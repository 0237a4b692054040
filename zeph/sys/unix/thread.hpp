// The platform thread layer: POSIX threads with a chosen stack size,
// naming, sleeping, yielding, and the count of CPUs the process may use.
//
//     auto entry = Entry::new_([] { work(); });                 // any callable, owned
//     io::Result<Thread> t = Thread::new_(64 * 1024, core::move(entry));
//     core::move(t).unwrap().join();                            // or drop it: detached
//
// A Thread owns one pthread until it is joined; dropping it unjoined
// detaches the thread, and `into_id` gives the pthread_t up without either.
// The new thread runs its entry between an alternate signal stack made for
// it (the stack-overflow guard's Handler) and that stack's release; the
// entry is destroyed on the new thread right after it returns. If the
// thread cannot be created, the entry is destroyed on the calling thread
// without having run.
//
// Traps: an entry must not let a panic escape — the C library's frames
// around it cannot be unwound and the process would abort. The thread
// layer above (zeph/thread/) runs every user closure under the panic
// catcher. Stack sizes below 2048 bytes are raised to it; the C library adds
// its guard page and thread-local area on top.
#pragma once

#include <pthread.h>

#include "alloc/boxed.hpp"
#include "core/base.hpp"
#include "core/ffi/c_str.hpp"
#include "core/meta.hpp"
#include "core/num/nonzero.hpp"
#include "core/str/str.hpp"
#include "core/time/duration.hpp"
#include "zeph/io/error/error.hpp"

namespace zeph::sys::unix_::thread {

using core::usize;

// The default stack size of spawned threads (VESK_MIN_STACK overrides it).
inline constexpr usize DEFAULT_MIN_STACK_SIZE = 2 * 1024 * 1024;
// The C library's PTHREAD_STACK_MIN: no thread gets less.
inline constexpr usize MIN_STACK_SIZE = 2048;
// The kernel's limit on a thread name, including the terminating nul.
inline constexpr usize TASK_COMM_LEN = 16;

// The operations of an owned, type-erased thread entry: destroy and free,
// and call (once).
struct EntryVtable : ::alloc::boxed::VtableHeader {
    void (*call)(void* self);

    template <class F> static constexpr EntryVtable for_type() {
        return EntryVtable{::alloc::boxed::VtableHeader::for_type<F>(), [](void* self) { (*static_cast<F*>(self))(); }};
    }
};
using Entry = ::alloc::boxed::DynBox<EntryVtable>;

class Thread {
public:
    // Starts a thread running `entry` with a stack of `stack` bytes (at
    // least 2048; rounded up to whole pages where the C library insists).
    // pthread_create's error comes back as an OS error.
    ZEPH_EXPORT static io::Result<Thread> new_(usize stack, Entry&& entry);

    // Names the calling thread for the kernel (what ps and debuggers show):
    // the first 15 bytes of `name`, which may cut a multi-byte character.
    ZEPH_EXPORT static void set_name(core::ffi::CStr name);
    // sched_yield.
    ZEPH_EXPORT static void yield_now();
    // At least `dur`, resumed after signals; no system call for zero.
    ZEPH_EXPORT static void sleep(core::time::Duration dur);

    Thread(Thread&& other) : id_(core::exchange(other.id_, pthread_t{})) {}
    Thread& operator=(Thread&& other) {
        if (this != &other) {
            detach();
            id_ = core::exchange(other.id_, pthread_t{});
        }
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Detaches a thread that was never joined.
    ~Thread() { detach(); }

    // Waits for the thread to end. A failure of pthread_join panics with
    // "failed to join thread: {error}".
    ZEPH_EXPORT void join();

    pthread_t id() const { return id_; }
    // Gives the pthread_t up: neither joined nor detached by this object.
    pthread_t into_id() { return core::exchange(id_, pthread_t{}); }

private:
    explicit Thread(pthread_t id) : id_(id) {}
    ZEPH_EXPORT void detach();

    // 0 once joined, detached or given up (musl's pthread_t is a non-null
    // pointer for every thread).
    pthread_t id_;
};

// How many threads can run in parallel: the CPUs of the affinity mask,
// limited by the cgroup CPU quota; sysconf's online count when the mask
// cannot be read.
ZEPH_EXPORT io::Result<core::num::NonZeroUsize> available_parallelism();

}  // namespace zeph::sys::unix_::thread
