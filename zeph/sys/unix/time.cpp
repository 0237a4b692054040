#include "zeph/sys/unix/time.hpp"

#include <errno.h>
#include <string.h>

#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"

namespace zeph::sys::unix_::time {

using core::u32;
using core::u64;
using core::time::NANOS_PER_MICRO;

namespace {

constexpr i64 I64_MAX = static_cast<i64>(~u64{0} >> 1);

// The OS error of a failed clock read, rendered in the I/O error's Debug
// form (Os { code, kind, message }) without building an error object for a
// panic that should never happen. Only the kinds of the codes clock_gettime
// can give are named: EINVAL, EPERM and ENOSYS; EFAULT, the fourth, is
// uncategorized in the I/O error's table as well.
struct OsError {
    int code;
};

core::Str kind_name(int code) {
    switch (code) {
        case EPERM: return "PermissionDenied";
        case EINVAL: return "InvalidInput";
        case ENOSYS: return "Unsupported";
        default: return "Uncategorized";
    }
}

}  // namespace
}  // namespace zeph::sys::unix_::time

template <> struct core::fmt::Debug<zeph::sys::unix_::time::OsError> {
    static Result fmt(const zeph::sys::unix_::time::OsError& e, Formatter& f) {
        const Str kind = zeph::sys::unix_::time::kind_name(e.code);
        // The kind is a name, not text: it is written without quotes.
        const DebugValue kind_value(
            &kind, [](const void* v, Formatter& g) { return g.write_str(*static_cast<const Str*>(v)); });
        const Str message = Str::from_c_str(::strerror(e.code));
        return f.debug_struct_field3_finish("Os", "code", e.code, "kind", kind_value, "message", message);
    }
};

namespace zeph::sys::unix_::time {

void Timespec::clock_failed() {
    const OsError error{errno};
    core::result::unwrap_failed(core::result::internal::UNWRAP_ON_ERR,
                                core::result::internal::debug_argument<OsError>(error),
                                std::source_location::current());
}

// The monotonic clock, not the boot-time clock of Instant: futex time-outs
// are measured against CLOCK_MONOTONIC.
Option<Timespec> futex_deadline(const Duration& timeout) {
    return Timespec::now(CLOCK_MONOTONIC).checked_add_duration(timeout);
}

::timeval timeout_to_timeval(Option<Duration> timeout) {
    ::timeval tv{};
    if (timeout.is_none()) return tv;
    const Duration d = timeout.unwrap_unchecked();
    tv.tv_sec = d.secs() > static_cast<u64>(I64_MAX) ? I64_MAX : static_cast<i64>(d.secs());
    tv.tv_usec = static_cast<suseconds_t>(d.nanos() / NANOS_PER_MICRO);
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    return tv;
}

Option<Duration> timeval_to_timeout(const ::timeval& tv) {
    if (tv.tv_sec == 0 && tv.tv_usec == 0) return core::None;
    // Unsigned arithmetic: the fields are the kernel's, taken as they come.
    const u64 nanos = static_cast<u64>(tv.tv_usec) * NANOS_PER_MICRO;
    return Duration::new_(static_cast<u64>(tv.tv_sec), static_cast<u32>(nanos));
}

}  // namespace zeph::sys::unix_::time
