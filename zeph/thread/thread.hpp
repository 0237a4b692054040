// zeph::thread: the handle of a thread, its id and name, the calling
// thread's handle, parking, sleeping and yielding, and how many threads can
// usefully run at once. Spawning is in zeph/thread/builder.hpp, scoped
// threads in zeph/thread/scoped.hpp.
//
//     zeph::thread::Thread me = zeph::thread::current();
//     core::Option<core::Str> name = me.name();               // "main" on the main thread
//     zeph::thread::park();                                   // until someone calls me.unpark()
//     zeph::thread::sleep(core::time::Duration::from_millis(5));
//     zeph::io::Result<core::num::NonZeroUsize> n = zeph::thread::available_parallelism();
//
// A Thread is a shared, atomically reference-counted handle to one
// record: copying it shares the record, which lives as long as any handle.
// Ids are unique for the life of the process and increase in creation
// order; the first is 1.
//
// Parking: each thread has one token, initially absent. `park` takes the
// token, sleeping until it is there; `unpark` makes it present (waking the
// thread if it sleeps). Tokens do not add up, so an unpark before a park
// makes that park return at once, and two unparks then two parks leave the
// second park asleep. `park_timeout` also returns when the time is up, and
// may return without either.
//
// Traps: `current` panics once the calling thread's thread-local values
// have been destroyed (in the destructor of another thread-local value,
// say). A thread the library did not start gets an unnamed record the
// first time it asks for one.
#pragma once

#include "alloc/ffi/c_str.hpp"
#include "core/base.hpp"
#include "core/ffi/c_str.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/num/nonzero.hpp"
#include "core/option/option.hpp"
#include "core/str/str.hpp"
#include "core/time/duration.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/sys/unix/thread_parker.hpp"

namespace zeph::thread {

using core::u64;
using core::usize;

// A thread's unique, never reused, non-zero number. Debug: ThreadId(n).
class ThreadId {
public:
    // The next id. Exhausting the 64-bit space panics with "failed to
    // generate unique thread ID: bitspace exhausted".
    ZEPH_EXPORT static ThreadId new_();

    core::num::NonZeroU64 as_u64() const { return id_; }

    friend bool operator==(ThreadId a, ThreadId b) { return a.id_ == b.id_; }
    friend bool operator<(ThreadId a, ThreadId b) { return a.id_ < b.id_; }

private:
    explicit constexpr ThreadId(core::num::NonZeroU64 id) : id_(id) {}

    core::num::NonZeroU64 id_;
};

class Thread {
public:
    // A new record: a fresh id, no token, and `name`, which must be UTF-8
    // (the spawner's names come from Strings; start-up passes "main").
    ZEPH_EXPORT static Thread new_(core::Option<::alloc::ffi::c_str::CString> name);

    Thread(const Thread& other) : inner_(other.inner_) { acquire(); }
    Thread(Thread&& other) : inner_(core::exchange(other.inner_, nullptr)) {}
    Thread& operator=(const Thread& other) {
        if (inner_ != other.inner_) {
            Thread copy(other);
            core::swap(inner_, copy.inner_);
        }
        return *this;
    }
    Thread& operator=(Thread&& other) {
        if (this != &other) {
            release();
            inner_ = core::exchange(other.inner_, nullptr);
        }
        return *this;
    }
    ~Thread() { release(); }

    // Another handle to the same record.
    Thread clone() const { return Thread(*this); }

    ThreadId id() const { return inner_->id; }
    // The name without its nul; none for an unnamed thread.
    core::Option<core::Str> name() const {
        if (inner_->name.is_none()) return core::None;
        const core::ffi::CStr c = inner_->name.unwrap_unchecked().as_c_str();
        return core::Some(core::Str(c.as_ptr(), c.count_bytes()));
    }
    core::Option<core::ffi::CStr> cname() const {
        if (inner_->name.is_none()) return core::None;
        return core::Some(inner_->name.unwrap_unchecked().as_c_str());
    }

    // Makes this thread's token available, waking it if it is parked.
    void unpark() const { inner_->parker.unpark(); }

    // The thread's parker; only the thread itself may park on it.
    sys::unix_::thread_parker::Parker& parker() const { return inner_->parker; }

    // Whether both handles share one record.
    friend bool ptr_eq(const Thread& a, const Thread& b) { return a.inner_ == b.inner_; }

private:
    struct Inner {
        Inner(core::Option<::alloc::ffi::c_str::CString>&& n, ThreadId i) : strong(1), name(core::move(n)), id(i) {}

        usize strong;
        core::Option<::alloc::ffi::c_str::CString> name;
        ThreadId id;
        mutable sys::unix_::thread_parker::Parker parker;
    };

    explicit Thread(Inner* inner) : inner_(inner) {}

    void acquire() const {
        // More handles than half the address space can only come from a
        // leak loop; stop before the count wraps.
        if (ZEPH_UNLIKELY(__atomic_fetch_add(&inner_->strong, 1, __ATOMIC_RELAXED) >
                          static_cast<usize>(core::ISIZE_MAX)))
            too_many_handles();
    }
    void release() {
        if (inner_ != nullptr && __atomic_fetch_sub(&inner_->strong, 1, __ATOMIC_RELEASE) == 1) destroy(inner_);
        inner_ = nullptr;
    }
    [[noreturn]] ZEPH_EXPORT ZEPH_COLD static void too_many_handles();
    ZEPH_EXPORT static void destroy(Inner* inner);

    Inner* inner_;
};

// The calling thread's handle. Panics with "use of zeph::thread::current()
// is not possible after the thread's local data has been destroyed".
ZEPH_EXPORT Thread current();

// Takes the calling thread's token, sleeping until there is one.
ZEPH_EXPORT void park();
// The same, but returns after `dur` at the latest (and possibly earlier,
// without a token).
ZEPH_EXPORT void park_timeout(core::time::Duration dur);
ZEPH_EXPORT void park_timeout_ms(core::u32 ms);

// Sleeps at least `dur`, however often signals interrupt it. Zero makes no
// system call.
ZEPH_EXPORT void sleep(core::time::Duration dur);
ZEPH_EXPORT void sleep_ms(core::u32 ms);

// Offers the rest of the time slice to other threads (sched_yield).
ZEPH_EXPORT void yield_now();

// An estimate of how many threads can run in parallel: the CPUs this
// process may run on, limited by its cgroup CPU quota. At least 1.
ZEPH_EXPORT io::Result<core::num::NonZeroUsize> available_parallelism();

ZEPH_EXPORT core::fmt::Result debug_thread(const Thread& thread, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_thread_id(ThreadId id, core::fmt::Formatter& f);

}  // namespace zeph::thread

template <> struct core::fmt::Debug<::zeph::thread::ThreadId> {
    static Result fmt(::zeph::thread::ThreadId id, Formatter& f) { return ::zeph::thread::debug_thread_id(id, f); }
};
template <> struct core::fmt::Debug<::zeph::thread::Thread> {
    static Result fmt(const ::zeph::thread::Thread& t, Formatter& f) { return ::zeph::thread::debug_thread(t, f); }
};
