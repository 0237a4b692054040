/*
 * Hands out thread ids, builds and frees the shared records behind Thread handles, and runs the
 * operations that act on the calling thread. A new record takes its id from one process-wide
 * counter and starts with a single handle; the last handle to be released brings it to the destroy
 * step here. Parking and asking for the current handle both go through one lookup of the calling
 * thread's record, which panics if there is none. Sleeping, yielding and counting CPUs pass
 * straight to the Unix layer.
 */
#include "zeph/thread/thread.hpp"

#include "alloc/boxed.hpp"
#include "core/fmt/builders.hpp"
#include "core/panicking.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys/unix/thread.hpp"
#include "zeph/sys_common/thread_info.hpp"

namespace zeph::thread {

namespace {

// The last id handed out; 0 before the first.
constinit u64 COUNTER = 0;

[[noreturn]] ZEPH_COLD void exhausted() {
    core::panicking::panic("failed to generate unique thread ID: bitspace exhausted");
}

[[noreturn]] ZEPH_COLD void current_after_destruction() {
    core::panicking::panic(
        "use of zeph::thread::current() is not possible after the thread's local data has been destroyed");
}

// Returns a reference into the thread's own slot, so parking leaves the handle count alone. A null
// slot means the thread-local data is gone, and this panics instead of returning.
const Thread& current_ref() {
    const Thread* thread = sys_common::thread_info::current_thread_ref();
    if (ZEPH_UNLIKELY(thread == nullptr)) current_after_destruction();
    return *thread;
}

}  // namespace

// Relaxed order is enough because only the counter's own value matters: each successful exchange
// claims a different number. From 0, the first caller stores 1 and gets id 1.
ThreadId ThreadId::new_() {
    u64 last = __atomic_load_n(&COUNTER, __ATOMIC_RELAXED);
    for (;;) {
        // Must come before the addition: one past the all-ones value wraps to 0, which a
        // NonZeroU64 may not hold, and ids would then repeat.
        if (ZEPH_UNLIKELY(last == ~u64{0})) exhausted();
        // On failure `last` is what another thread stored; try the one after.
        if (__atomic_compare_exchange_n(&COUNTER, &last, last + 1, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return ThreadId(core::num::NonZeroU64::new_unchecked(last + 1));
    }
}

Thread Thread::new_(core::Option<alloc::ffi::c_str::CString> name) {
    const ThreadId id = ThreadId::new_();
    // The box gives up ownership here; the record's count already starts at 1 for the handle
    // returned below.
    Inner* inner = alloc::boxed::Box<Inner>::new_(core::move(name), id).into_raw();
    return Thread(inner);
}

void Thread::destroy(Inner* inner) {
    // Pairs with the release decrements of the other handles: their uses of
    // the record happen before it is freed.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    (void)alloc::boxed::Box<Inner>::from_raw(inner);
}

void Thread::too_many_handles() {
    sys::unix_::stdio::RawStderr err;
    (void)err.write_str("fatal runtime error: too many handles to one thread\n");
    sys::unix_::abort_internal();
}

// Copies the slot's handle, so the caller's Thread keeps the record alive by itself.
Thread current() { return current_ref(); }

void park() { current_ref().parker().park(); }

void park_timeout(core::time::Duration dur) { current_ref().parker().park_timeout(dur); }

void park_timeout_ms(core::u32 ms) { park_timeout(core::time::Duration::from_millis(ms)); }

void sleep(core::time::Duration dur) { sys::unix_::thread::Thread::sleep(dur); }

void sleep_ms(core::u32 ms) { sleep(core::time::Duration::from_millis(ms)); }

void yield_now() { sys::unix_::thread::Thread::yield_now(); }

io::Result<core::num::NonZeroUsize> available_parallelism() { return sys::unix_::thread::available_parallelism(); }

core::fmt::Result debug_thread(const Thread& thread, core::fmt::Formatter& f) {
    const ThreadId id = thread.id();
    const core::Option<core::Str> name = thread.name();
    return f.debug_struct("Thread").field("id", id).field("name", name).finish_non_exhaustive();
}

core::fmt::Result debug_thread_id(ThreadId id, core::fmt::Formatter& f) {
    const u64 n = id.as_u64().get();
    return f.debug_tuple_field1_finish("ThreadId", n);
}

}  // namespace zeph::thread
