// The backtrace lock, the short-backtrace markers and the panic printer.
#include "zeph/sys_common/backtrace.hpp"

#include "alloc/vec/vec.hpp"
#include "backtrace/backtrace.hpp"
#include "backtrace/symbolize/symbolize.hpp"
#include "core/str/str.hpp"
#include "zeph/env.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"

extern "C" {

// A compiler barrier after the call keeps it from being a tail call, so the
// marker's frame stays on the stack.
ZEPH_NOINLINE void __vesk_begin_short_backtrace(void (*f)(void*), void* context) {
    f(context);
    asm volatile("" ::: "memory");
}

ZEPH_NOINLINE void __vesk_end_short_backtrace(void (*f)(void*), void* context) {
    f(context);
    asm volatile("" ::: "memory");
}
}

namespace zeph::sys_common::backtrace {
namespace {

using core::usize;
using stacktrace::Bytes;
using stacktrace::print::BacktraceFmt;

constinit sys::unix::locks::futex_mutex::Mutex LOCK;
// Whether this thread holds LOCK.
__thread bool HOLDING = false;

// Whether the raw name contains `needle` (a name that is not UTF-8 matches
// nothing).
bool name_contains(const stacktrace::symbolize::Symbol& s, core::Str needle) {
    core::Option<stacktrace::SymbolName> name = s.name();
    if (name.is_none()) return false;
    core::Option<core::Str> text = name.unwrap_unchecked().as_str();
    if (text.is_none()) return false;
    const core::Str t = text.unwrap_unchecked();
    if (t.len() < needle.len()) return false;
    for (usize i = 0; i + needle.len() <= t.len(); ++i)
        if (__builtin_memcmp(t.data() + i, needle.data(), needle.len()) == 0) return true;
    return false;
}

}  // namespace

LockGuard lock() {
    if (HOLDING) return LockGuard(false);
    LOCK.lock();
    HOLDING = true;
    return LockGuard(true);
}

LockGuard::~LockGuard() {
    if (!locked_) return;
    HOLDING = false;
    LOCK.unlock();
}

core::fmt::Result print(core::fmt::Write& out, PrintFmt format) {
    // The current directory shortens paths; without one, none are.
    io::Result<path::PathBuf> cwd = env::current_dir();
    core::Option<Bytes> dir = core::None;
    if (cwd.is_ok()) dir = cwd.unwrap_unchecked().as_os_str().as_bytes();

    if (out.write_str("stack backtrace:\n").is_err()) return core::fmt::Error{};
    BacktraceFmt fmt(out, format, dir);
    usize idx = 0;
    bool start = format == PrintFmt::Full;
    bool failed = false;
    stacktrace::backtrace::trace_unsynchronized([&](const stacktrace::backtrace::Frame& frame) {
        if (format == PrintFmt::Short && idx > 100) return false;
        bool hit = false;
        bool stop = false;
        stacktrace::symbolize::resolve_frame_unsynchronized(frame, [&](const stacktrace::symbolize::Symbol& s) {
            hit = true;
            if (failed) return;
            if (format == PrintFmt::Short) {
                if (name_contains(s, "__vesk_begin_short_backtrace")) {
                    if (start) {
                        stop = true;
                        return;
                    }
                } else if (name_contains(s, "__vesk_end_short_backtrace")) {
                    start = true;
                    return;
                }
            }
            if (start && fmt.frame().symbol(frame.ip(), s).is_err()) failed = true;
        });
        if (!hit && start && !failed) {
            if (fmt.frame().print_raw_with_column(frame.ip(), nullptr, core::None, core::None, core::None).is_err())
                failed = true;
        }
        ++idx;
        return !stop && !failed;
    });
    if (failed) return core::fmt::Error{};
    if (format == PrintFmt::Short)
        return out.write_str(
            "note: Some details are omitted, run with `VESK_BACKTRACE=full` for a verbose backtrace.\n");
    return core::fmt::Ok;
}

}  // namespace zeph::sys_common::backtrace
