#include "zeph/sys/unix/thread.hpp"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "alloc/ffi/c_str.hpp"
#include "core/assert.hpp"
#include "core/option/option.hpp"
#include "zeph/sys/unix/cgroup.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"

namespace zeph::sys::unix_::thread {

namespace {

// The start routine of every thread: the entry runs between the making and
// the release of this thread's alternate signal stack.
void* thread_start(void* arg) {
    stack_overflow::Handler handler = stack_overflow::make_handler();
    {
        alloc::boxed::Box<Entry> entry = alloc::boxed::Box<Entry>::from_raw(static_cast<Entry*>(arg));
        entry->vtable().call(entry->data());
    }
    return nullptr;
}

usize round_up_to_page(usize size) {
    const usize page = static_cast<usize>(::sysconf(_SC_PAGESIZE));
    usize rounded = 0;
    // Sizes this close to the top cannot be rounded up; the C library
    // refuses them anyway.
    if (__builtin_add_overflow(size, page - 1, &rounded)) return size & ~(page - 1);
    return rounded & ~(page - 1);
}

}  // namespace

io::Result<Thread> Thread::new_(usize stack, Entry&& entry) {
    // One pointer crosses into the new thread. The box stays owned here
    // until the thread exists, so that a failure (or a panic below)
    // destroys the entry without running it.
    alloc::boxed::Box<Entry> boxed = alloc::boxed::Box<Entry>::new_(core::move(entry));

    pthread_attr_t attr;
    ZEPH_ASSERT_EQ(::pthread_attr_init(&attr), 0);
    const usize stack_size = core::max(stack, MIN_STACK_SIZE);
    const int set = ::pthread_attr_setstacksize(&attr, stack_size);
    if (set == EINVAL) {
        // Some C libraries want the size in whole pages.
        ZEPH_ASSERT_EQ(::pthread_attr_setstacksize(&attr, round_up_to_page(stack_size)), 0);
    } else {
        ZEPH_ASSERT_EQ(set, 0);
    }

    pthread_t native{};
    const int created = ::pthread_create(&native, &attr, thread_start, boxed.get());
    ZEPH_ASSERT_EQ(::pthread_attr_destroy(&attr), 0);
    if (created != 0) return core::Err(io::Error::from_raw_os_error(created));
    // The new thread owns the entry now.
    (void)boxed.into_raw();
    return core::Ok(Thread(native));
}

void Thread::set_name(core::ffi::CStr name) {
    if (name.count_bytes() + 1 > TASK_COMM_LEN) {
        // The kernel refuses longer names instead of truncating them.
        char truncated[TASK_COMM_LEN];
        ::memcpy(truncated, name.as_ptr(), TASK_COMM_LEN - 1);
        truncated[TASK_COMM_LEN - 1] = '\0';
        (void)::pthread_setname_np(::pthread_self(), truncated);
        return;
    }
    (void)::pthread_setname_np(::pthread_self(), name.as_ptr());
}

void Thread::yield_now() { (void)::sched_yield(); }

void Thread::sleep(core::time::Duration dur) {
    constexpr core::u64 MAX_SECS = static_cast<core::u64>(core::ISIZE_MAX);
    core::u64 secs = dur.as_secs();
    long nsecs = static_cast<long>(dur.subsec_nanos());
    // The request buffer also receives the remaining time.
    while (secs > 0 || nsecs > 0) {
        ::timespec ts;
        ts.tv_sec = static_cast<time_t>(core::min(secs, MAX_SECS));
        ts.tv_nsec = nsecs;
        secs -= static_cast<core::u64>(ts.tv_sec);
        if (::nanosleep(&ts, &ts) == -1) {
            ZEPH_ASSERT_EQ(os::errno_(), EINTR);
            secs += static_cast<core::u64>(ts.tv_sec);
            nsecs = ts.tv_nsec;
        } else {
            nsecs = 0;
        }
    }
}

void Thread::join() {
    const int ret = ::pthread_join(id_, nullptr);
    // Joined or not, this object has nothing left to detach.
    id_ = pthread_t{};
    if (ZEPH_UNLIKELY(ret != 0)) ZEPH_PANIC("failed to join thread: {}", io::Error::from_raw_os_error(ret));
}

void Thread::detach() {
    if (id_ != pthread_t{}) (void)::pthread_detach(core::exchange(id_, pthread_t{}));
}

// ------------------------------------------------------------ parallelism

io::Result<core::num::NonZeroUsize> available_parallelism() {
    const usize quota = core::max(cgroups::quota(), usize{1});

    // 1024 CPUs, 128 bytes: the C library's cpu_set_t.
    cpu_set_t set;
    static_assert(sizeof set == 128);
    ::memset(&set, 0, sizeof set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        core::u64 words[sizeof set / sizeof(core::u64)];
        ::memcpy(words, &set, sizeof set);
        usize count = 0;
        for (core::u64 word : words) count += static_cast<usize>(__builtin_popcountl(word));
        // The kernel never reports an empty mask; if it did, the online
        // count below is the better answer than none.
        if (ZEPH_LIKELY(count != 0)) return core::Ok(core::num::NonZeroUsize::new_unchecked(core::min(count, quota)));
    }

    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online == -1) return core::Err(io::Error::last_os_error());
    if (online == 0)
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::NotFound,
                                             "The number of hardware threads is not known for the target platform"));
    return core::Ok(core::num::NonZeroUsize::new_unchecked(static_cast<usize>(online)));
}

}  // namespace zeph::sys::unix_::thread
