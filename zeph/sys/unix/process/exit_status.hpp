// How a child ended: the raw wait status of waitpid, and the same status
// known to be a failure.
//
//     ExitStatus s = ExitStatus::from_raw(0x100);
//     s.code();                         // Some(1)
//     core::fmt::write<"{}">(out, s);   // "exit status: 1"
//     ExitStatus::from_raw(0x89);       // "signal: 9 (SIGKILL) (core dumped)"
//     ExitStatus::from_raw(0x137F);     // "stopped (not terminated) by signal: 19 (SIGSTOP)"
//
// Debug: ExitStatus(unix_wait_status(256)), ExitStatusError(unix_wait_status(256)).
// ExitStatusError Display: "process exited unsuccessfully: " and the status.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/num/nonzero.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"

namespace zeph::sys::unix_::process {

class ExitStatusError;

class ExitStatus {
public:
    constexpr ExitStatus() : status_(0) {}
    static constexpr ExitStatus from_raw(core::i32 status) { return ExitStatus(status); }
    constexpr core::i32 into_raw() const { return status_; }

    constexpr bool success() const { return status_ == 0; }
    // The exit code of a normal exit.
    constexpr core::Option<core::i32> code() const {
        if ((status_ & 0x7F) == 0) return core::Option<core::i32>((status_ >> 8) & 0xFF);
        return core::None;
    }
    // The signal that ended the child.
    constexpr core::Option<core::i32> signal() const {
        core::i32 s = status_ & 0x7F;
        if (s != 0 && s != 0x7F) return core::Option<core::i32>(s);
        return core::None;
    }
    constexpr bool core_dumped() const { return signal().is_some() && (status_ & 0x80) != 0; }
    constexpr core::Option<core::i32> stopped_signal() const {
        if ((status_ & 0xFF) == 0x7F) return core::Option<core::i32>((status_ >> 8) & 0xFF);
        return core::None;
    }
    constexpr bool continued() const { return status_ == 0xFFFF; }

    // Ok for success, the status as an ExitStatusError otherwise.
    inline core::Result<void, ExitStatusError> exit_ok() const;

    friend constexpr bool operator==(ExitStatus a, ExitStatus b) { return a.status_ == b.status_; }

private:
    explicit constexpr ExitStatus(core::i32 status) : status_(status) {}
    core::i32 status_;
};

class ExitStatusError {
public:
    // Panics for 0: "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error".
    static ExitStatusError from_raw(core::i32 status, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(status == 0)) zero_is_not_an_error(caller);
        return ExitStatusError(ExitStatus::from_raw(status));
    }
    constexpr ExitStatus into_status() const { return status_; }
    constexpr core::i32 into_raw() const { return status_.into_raw(); }
    constexpr core::Option<core::i32> code() const { return status_.code(); }
    // The exit code, which is never 0 here (an exit with 0 is a success).
    core::Option<core::num::NonZeroI32> code_nonzero() const {
        core::Option<core::i32> c = status_.code();
        if (c.is_none()) return core::None;
        return core::num::NonZeroI32::new_(c.unwrap_unchecked());
    }
    constexpr core::Option<core::i32> signal() const { return status_.signal(); }

    friend constexpr bool operator==(ExitStatusError a, ExitStatusError b) { return a.status_ == b.status_; }

private:
    friend class ExitStatus;
    explicit constexpr ExitStatusError(ExitStatus status) : status_(status) {}
    [[noreturn]] ZEPH_EXPORT ZEPH_COLD static void zero_is_not_an_error(std::source_location caller);
    ExitStatus status_;
};

inline core::Result<void, ExitStatusError> ExitStatus::exit_ok() const {
    if (status_ == 0) return core::Ok();
    return core::Err(ExitStatusError(*this));
}

// " (SIGHUP)" ... " (SIGSYS)" for 1 to 31, the empty text otherwise.
ZEPH_EXPORT core::Str signal_name_text(core::i32 signal);

}  // namespace zeph::sys::unix_::process

template <> struct core::fmt::Display<zeph::sys::unix_::process::ExitStatus> {
    ZEPH_EXPORT static Result fmt(zeph::sys::unix_::process::ExitStatus status, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::sys::unix_::process::ExitStatus> {
    ZEPH_EXPORT static Result fmt(zeph::sys::unix_::process::ExitStatus status, Formatter& f);
};
template <> struct core::fmt::Display<zeph::sys::unix_::process::ExitStatusError> {
    ZEPH_EXPORT static Result fmt(zeph::sys::unix_::process::ExitStatusError error, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::sys::unix_::process::ExitStatusError> {
    ZEPH_EXPORT static Result fmt(zeph::sys::unix_::process::ExitStatusError error, Formatter& f);
};
