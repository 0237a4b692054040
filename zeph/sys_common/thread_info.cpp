/*
 * Keeps one record per thread and hands it out. set fills the slot once, while current_thread_ref
 * fills an empty one on demand and current_thread copies what it finds; stack_guard only looks.
 * Filling happens under a Borrow, so code that re-enters the slot meanwhile is detected. The
 * slot's destructor takes back what set gave the stack-overflow handler.
 */
#include "zeph/sys_common/thread_info.hpp"

#include "core/panicking.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/thread/local.hpp"

namespace zeph::sys_common::thread_info {

namespace {

using zeph::thread::Thread;

struct ThreadInfo {
    core::Option<Guard> stack_guard;
    Thread thread;
};

// The slot, mutably borrowed while it is filled. Its destructor runs at
// thread exit (the thread-local value's destructor).
struct Slot {
    // A plain bool is enough: the slot belongs to one thread, so this catches re-entry, not races.
    bool borrowed = false;
    core::Option<ThreadInfo> info;

    Slot() = default;
    Slot(Slot&&) = default;
    ~Slot() {
        // The handler's copy of the name points into the record.
        if (info.is_some()) {
            // A destructor's body runs before its members are destroyed, so the handler loses the
            // pointer while the name still exists.
            sys::unix_::stack_overflow::set_current_thread_name(nullptr);
            sys::unix_::stack_overflow::set_guard_range(0, 0);
        }
    }
};

ZEPH_THREAD_LOCAL(THREAD_INFO, Slot, Slot());

// Held while the slot is being changed; released on unwinding as well.
class Borrow {
public:
    explicit Borrow(Slot& slot) : slot_(slot) {
        // A panic here leaves the constructor, so ~Borrow does not run and the outer holder's flag
        // stays set.
        if (ZEPH_UNLIKELY(slot.borrowed)) core::panicking::panic("already borrowed");
        slot.borrowed = true;
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { slot_.borrowed = false; }

private:
    Slot& slot_;
};

[[noreturn]] ZEPH_COLD void already_installed() {
    sys::unix_::stdio::RawStderr err;
    (void)err.write_str("fatal runtime error: assertion failed: thread_info.is_none()\n");
    sys::unix_::abort_internal();
}

}  // namespace

void set(core::Option<Guard> stack_guard, Thread thread) {
    THREAD_INFO.with([&](Slot& slot) {
        Borrow borrow(slot);
        if (ZEPH_UNLIKELY(slot.info.is_some())) already_installed();
        // The pointer is taken before thread is moved into the slot below, so the name's storage
        // must stay put when a Thread is moved.
        core::Option<core::ffi::CStr> name = thread.cname();
        sys::unix_::stack_overflow::set_current_thread_name(name.is_some() ? name.unwrap_unchecked().as_ptr()
                                                                           : nullptr);
        if (stack_guard.is_some())
            sys::unix_::stack_overflow::set_guard_range(stack_guard.unwrap_unchecked().start,
                                                        stack_guard.unwrap_unchecked().end);
        slot.info = core::Option<ThreadInfo>(ThreadInfo{stack_guard, core::move(thread)});
    });
}

const Thread* current_thread_ref() {
    core::Result<const Thread*, zeph::thread::AccessError> found =
        THREAD_INFO.try_with([](Slot& slot) -> const Thread* {
            // A borrowed slot fails this test too and goes on to Borrow, which panics instead of
            // filling the slot twice.
            if (ZEPH_LIKELY(slot.info.is_some() && !slot.borrowed)) return &slot.info.unwrap_unchecked().thread;
            Borrow borrow(slot);
            if (slot.info.is_none())
                slot.info = core::Option<ThreadInfo>(ThreadInfo{core::None, Thread::new_(core::None)});
            return &slot.info.unwrap_unchecked().thread;
        });
    return found.is_ok() ? found.unwrap_unchecked() : nullptr;
}

core::Option<Thread> current_thread() {
    const Thread* thread = current_thread_ref();
    if (thread == nullptr) return core::None;
    return core::Some(*thread);
}

// Unlike current_thread_ref, this neither creates a record nor panics on a borrowed slot; both
// cases give none.
core::Option<Guard> stack_guard() {
    auto found = THREAD_INFO.try_with([](Slot& slot) -> core::Option<Guard> {
        if (slot.borrowed || slot.info.is_none()) return core::None;
        return slot.info.unwrap_unchecked().stack_guard;
    });
    return found.is_ok() ? found.unwrap_unchecked() : core::None;
}

}  // namespace zeph::sys_common::thread_info
