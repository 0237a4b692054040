// The panic handler: from the PanicInfo of an entry point to the start of
// unwinding, with the hook, the counts and every abort on the way.
#include "zeph/panicking.hpp"

#include <string.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/format_string.hpp"
#include "core/option/option.hpp"
#include "core/panicking.hpp"
#include "core/str/str.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/panic.hpp"
#include "zeph/sys/unix/locks/futex_rwlock.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys_common/backtrace.hpp"
#include "zeph/sys_common/thread_info.hpp"
#include "zeph/thread/thread.hpp"
#include "zeph/unwind_entry.hpp"

namespace zeph::panicking {
namespace {

using ::alloc::string::String;
using core::Str;
using core::u32;
using core::usize;
using core::fmt::Arguments;
using core::panic::BoxMeUp;
using core::panic::Location;
using core::panic::PanicInfo;
using core::panic::PayloadRef;
using core::panic::RawPayload;

// ------------------------------------------------------------------- output

// Collects a report so that it reaches its destination in one write when it
// fits, instead of one write per formatted piece: reports of threads that
// panic together then do not interleave mid-line. No allocation, no lock.
// Errors of the destination are ignored; formatting always goes on.
class ReportBuffer final : public core::fmt::Write {
public:
    explicit ReportBuffer(core::fmt::Write& out) : out_(out), len_(0) {}
    ReportBuffer(const ReportBuffer&) = delete;
    ReportBuffer& operator=(const ReportBuffer&) = delete;

    core::fmt::Result write_str(Str text) override {
        if (text.len() > CAPACITY - len_) {
            flush();
            if (text.len() > CAPACITY) {
                (void)out_.write_str(text);
                return core::fmt::Ok;
            }
        }
        ::memcpy(buf_ + len_, text.data(), text.len());
        len_ += text.len();
        return core::fmt::Ok;
    }

    void flush() {
        if (len_ != 0) (void)out_.write_str(Str(buf_, len_));
        len_ = 0;
    }

private:
    static constexpr usize CAPACITY = 1024;
    core::fmt::Write& out_;
    usize len_;
    char buf_[CAPACITY];
};

// Where the hook's report goes: the one place to choose between the
// thread's output capture (once the standard streams offer one) and
// standard error. Today it is always standard error, unbuffered beyond the
// report itself.
template <class F> void write_panic_output(F&& render) {
    // A thread whose output is captured reports there, like its prints.
    if (io::stdio::internal::render_to_capture(render)) return;
    sys::unix_::stdio::RawStderr err;
    ReportBuffer report(err);
    render(static_cast<core::fmt::Write&>(report));
    report.flush();
}

// The fixed texts of the abort paths always go straight to standard error.
[[noreturn]] ZEPH_COLD void abort_with(Str text) {
    sys::unix_::stdio::RawStderr err;
    (void)err.write_str(text);
    sys::unix_::abort_internal();
}

// ------------------------------------------------------------------ carriers

// A literal message: the payload is the view itself.
class StrPanicPayload final : public BoxMeUp {
public:
    explicit StrPanicPayload(Str text) : text_(text) {}

    RawPayload take_box() override { return Payload::new_(text_).into_raw(); }
    PayloadRef get() override { return PayloadRef::of(text_); }

private:
    Str text_;
};

// A formatted message: rendered into a String the first time anyone looks,
// so a hook that ignores the payload costs no allocation.
class PanicPayload final : public BoxMeUp {
public:
    explicit PanicPayload(const Arguments& message) : message_(&message), filled_(false) {}

    RawPayload take_box() override {
        fill();
        return Payload::new_(core::move(text_)).into_raw();
    }
    PayloadRef get() override {
        fill();
        return PayloadRef::of(text_);
    }

private:
    void fill() {
        if (filled_) return;
        text_ = ::alloc::fmt::format(*message_);
        filled_ = true;
    }

    const Arguments* message_;
    bool filled_;
    String text_;
};

// A payload being raised again (resume_unwind).
class RewrapBox final : public BoxMeUp {
public:
    explicit RewrapBox(Payload&& payload) : payload_(core::move(payload)) {}

    // Leaves the carrier empty: its view is the placeholder afterwards.
    RawPayload take_box() override { return payload_.into_raw(); }
    PayloadRef get() override { return payload_.as_ref(); }

private:
    Payload payload_;
};

// ---------------------------------------------------------------------- hook

// The slot (null: the default hook) and its lock. Read-locked while a hook
// runs, write-locked only to swap the slot.
constinit sys::unix_::locks::futex_rwlock::RwLock HOOK_LOCK;
constinit Hook::RawParts HOOK = {nullptr, nullptr};

// Set while this thread runs a hook under HOOK_LOCK. A panic inside the hook
// must not read-lock again: the lock prefers writers, so with a set_hook
// waiting the second read would queue behind the writer, which waits for
// this thread's first read lock to go — a deadlock. The read lock the thread
// already holds keeps the slot from changing, so the nested panic runs the
// hook under it and then reaches its abort.
__thread bool RUNNING_HOOK = false;

class HookReadGuard {
public:
    HookReadGuard() : locked_(!RUNNING_HOOK) {
        if (locked_) {
            HOOK_LOCK.read();
            RUNNING_HOOK = true;
        }
    }
    // Also on unwinding: a hook may call resume_unwind.
    ~HookReadGuard() {
        if (locked_) {
            RUNNING_HOOK = false;
            HOOK_LOCK.read_unlock();
        }
    }
    HookReadGuard(const HookReadGuard&) = delete;
    HookReadGuard& operator=(const HookReadGuard&) = delete;

private:
    bool locked_;
};

void run_hook(const PanicInfo& info) {
    HookReadGuard guard;
    const Hook::RawParts hook = HOOK;
    if (hook.vtable == nullptr) {
        default_hook(info);
    } else {
        hook.vtable->call(hook.data, info);
    }
}

[[noreturn]] ZEPH_COLD void modify_hook_while_panicking(core::panic::LocationRef caller) {
    core::panicking::panic("cannot modify the panic hook from a panicking thread", caller);
}

// Swaps the slot with `replacement` under the write lock.
Hook::RawParts swap_hook(Hook::RawParts replacement) {
    HOOK_LOCK.write();
    const Hook::RawParts previous = HOOK;
    HOOK = replacement;
    HOOK_LOCK.write_unlock();
    return previous;
}

// ------------------------------------------------------------- default hook

// At most one note per process, for the first panic reported with style Off.
bool FIRST_PANIC = true;

// The calling thread's name, when it has one: spawned threads carry the
// name they were given and start-up names the main thread "main"; a thread
// the library did not start gets an unnamed record. None once the thread's
// local data is gone. The view lives as long as the record, which outlives
// the hook's run on this thread.
core::Option<Str> current_thread_name() {
    const zeph::thread::Thread* thread = sys_common::thread_info::current_thread_ref();
    if (thread == nullptr) return core::None;
    return thread->name();
}

// The backtrace of the default hook, under the backtrace lock so that the
// backtraces of threads panicking together do not interleave. A panic
// raised while this thread holds the lock (inside printing or resolution)
// skips its backtrace instead of deadlocking.
void write_backtrace(core::fmt::Write& out, panic::BacktraceStyle style) {
    sys_common::backtrace::LockGuard guard = sys_common::backtrace::lock();
    if (!guard) return;
    using sys_common::backtrace::PrintFmt;
    (void)sys_common::backtrace::print(out, style == panic::BacktraceStyle::Full ? PrintFmt::Full : PrintFmt::Short);
}

// ------------------------------------------------------------------ raising

// Starts unwinding, or aborts if the unwinder refuses.
[[noreturn]] ZEPH_ALWAYS_INLINE void raise(core::panic::BoxMeUp& payload) {
    const core::u32 code = __vesk_start_panic(payload);
    zeph::sys::unix_::stdio::RawStderr err;
    (void)core::fmt::write<"fatal runtime error: failed to initiate panic, error {}\n">(err, code);
    zeph::sys::unix_::abort_internal();
}

// Inlined into the end marker of short backtraces, and raising into it in
// turn, so that the unwinder steps through as few of the handler's frames as
// possible.
[[noreturn]] ZEPH_ALWAYS_INLINE void panic_with_hook(BoxMeUp& payload, const Arguments* message,
                                                     const Location& location, bool can_unwind) {
    const panic_count::Increased counts = panic_count::increase();

    // A panic inside the hook of a second one, or any panic once always_abort
    // was called: the hook is not to be trusted, so no hook, no backtrace,
    // only fixed text.
    if (counts.always_abort || counts.local_count > 2) {
        if (counts.local_count > 2) abort_with("thread panicked while processing panic. aborting.\n");
        sys::unix_::stdio::RawStderr err;
        const PanicInfo info(PayloadRef(), message, location, can_unwind);
        (void)core::fmt::write<"{}\npanicked after panic::always_abort(), aborting.\n">(err, info);
        sys::unix_::abort_internal();
    }

    {
        PanicInfo info(PayloadRef(), message, location, can_unwind);
        info.set_payload(payload.get());
        run_hook(info);
    }

    if (counts.local_count > 1 || !can_unwind) abort_with("thread panicked while panicking. aborting.\n");
    raise(payload);
}

}  // namespace

// ------------------------------------------------------------ the interface

void set_hook(Hook hook, core::panic::LocationRef caller) {
    if (panicking()) modify_hook_while_panicking(caller);
    const Hook::RawParts previous = swap_hook(hook.into_raw());
    // Destroyed outside the lock: its destructor may do anything.
    if (previous.vtable != nullptr) (void)Hook::from_raw(previous);
}

Hook take_hook(core::panic::LocationRef caller) {
    if (panicking()) modify_hook_while_panicking(caller);
    const Hook::RawParts previous = swap_hook(Hook::RawParts{nullptr, nullptr});
    if (previous.vtable == nullptr) return Hook::new_(&default_hook);
    return Hook::from_raw(previous);
}

void default_hook(const PanicInfo& info) {
    // A panic inside a panic is worth every frame.
    const panic::BacktraceStyle style =
        panic_count::get_count() >= 2 ? panic::BacktraceStyle::Full : panic::get_backtrace_style();

    Str message = "Box<dyn Any>";
    if (const Str* text = info.payload().downcast_ref<Str>()) {
        message = *text;
    } else if (const String* formatted = info.payload().downcast_ref<String>()) {
        message = formatted->as_str();
    }
    const Str name = current_thread_name().unwrap_or("<unnamed>");

    write_panic_output([&](core::fmt::Write& out) {
        (void)core::fmt::write<"thread '{}' panicked at '{}', {}\n">(out, name, message, info.location());
        switch (style) {
            case panic::BacktraceStyle::Short:
            case panic::BacktraceStyle::Full: write_backtrace(out, style); break;
            case panic::BacktraceStyle::Off:
                if (__atomic_exchange_n(&FIRST_PANIC, false, __ATOMIC_RELAXED)) {
                    (void)out.write_str(
                        "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n");
                }
                break;
        }
    });
}

Payload internal::try_cleanup() {
    _Unwind_Exception* header = unwind_glue::take_caught_exception();
    Payload payload = Payload::from_raw(__vesk_panic_cleanup(header));
    panic_count::decrease();
    return payload;
}

void panic_without_hook(Payload payload) {
    (void)panic_count::increase();
    RewrapBox carrier(core::move(payload));
    vesk_panic(carrier);
}

}  // namespace zeph::panicking

void vesk_panic(core::panic::BoxMeUp& payload) { zeph::panicking::raise(payload); }

extern "C" void vesk_begin_unwind(const core::panic::PanicInfo& info) {
    using namespace zeph::panicking;
    const Arguments* message = info.message();
    const Location& location = info.location();
    const bool can_unwind = info.can_unwind();

    // A message of at most one piece and no arguments is its own payload.
    core::Option<Str> literal = core::None;
    if (message == nullptr) {
        const Str* text = info.payload().downcast_ref<Str>();
        literal = text != nullptr ? *text : Str();
    } else {
        literal = message->as_str();
    }
    if (literal.is_some()) {
        StrPanicPayload carrier(literal.unwrap_unchecked());
        zeph::sys_common::backtrace::end_short_backtrace(
            [&] { panic_with_hook(carrier, message, location, can_unwind); });
    }
    // Inside the end marker of short backtraces: the printer leaves out the
    // frames from there inwards (the handler's own), so a report starts at
    // the panic's origin.
    PanicPayload carrier(*message);
    zeph::sys_common::backtrace::end_short_backtrace([&] { panic_with_hook(carrier, message, location, can_unwind); });
}
