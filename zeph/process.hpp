// Ending the process: exit codes, the Termination convention of main
// functions, exit and abort.
//
//     zeph::process::exit(7);                        // cleanup, then exit(7)
//     return zeph::process::ExitCode::FAILURE;       // from a main function
//
// exit runs the one-time runtime cleanup (flushing standard output) once,
// from whichever thread calls it first, and runs no destructor of live
// objects on any thread's stack.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"

namespace zeph::process {

// An 8-bit exit status.
class ExitCode {
public:
    static const ExitCode SUCCESS;
    static const ExitCode FAILURE;

    constexpr ExitCode(core::u8 code) : code_(code) {}
    static constexpr ExitCode from(core::u8 code) { return ExitCode(code); }

    constexpr core::u8 as_u8() const { return code_; }
    constexpr core::i32 to_i32() const { return code_; }

    // Ends the process with this status (zero-extended).
    [[noreturn]] ZEPH_EXPORT void exit_process() const;

    friend constexpr bool operator==(ExitCode a, ExitCode b) { return a.code_ == b.code_; }

private:
    core::u8 code_;
};

inline constexpr ExitCode ExitCode::SUCCESS{0};
inline constexpr ExitCode ExitCode::FAILURE{1};

// Runs the runtime's cleanup if nobody has yet, then the C library's exit.
[[noreturn]] ZEPH_EXPORT void exit(core::i32 code);
// Ends the process at once with SIGABRT.
[[noreturn]] ZEPH_EXPORT void abort();
ZEPH_EXPORT core::u32 id();

// Turns a main function's result into an exit code. Provided for integers
// (the value itself), ExitCode, and results whose error has a Debug form:
// an error prints "Error: {:?}" to standard error and gives FAILURE.
template <class T> struct Termination;

template <> struct Termination<ExitCode> {
    static ExitCode report(ExitCode code) { return code; }
};
template <> struct Termination<int> {
    static ExitCode report(int code) { return ExitCode(static_cast<core::u8>(code)); }
};

namespace internal {
// Writes "Error: " followed by `args` and a line feed to standard error.
ZEPH_EXPORT void report_error(const core::fmt::Arguments& args);
}  // namespace internal

template <class T, class E> struct Termination<core::Result<T, E>> {
    static_assert(core::fmt::implements<core::fmt::Debug, E>, "a main function's error type needs a Debug form");
    static ExitCode report(core::Result<T, E>&& result);
};

}  // namespace zeph::process

// ExitCode(unix_exit_status(N))
template <> struct core::fmt::Debug<zeph::process::ExitCode> {
    static Result fmt(zeph::process::ExitCode code, Formatter& f);
};

#include "core/fmt/format_string.hpp"

inline core::fmt::Result core::fmt::Debug<zeph::process::ExitCode>::fmt(zeph::process::ExitCode code, Formatter& f) {
    return f.write_fmt(format_args<"ExitCode(unix_exit_status({}))">(code.as_u8()));
}

template <class T, class E>
zeph::process::ExitCode zeph::process::Termination<core::Result<T, E>>::report(core::Result<T, E>&& result) {
    if (result.is_err()) {
        internal::report_error(core::fmt::format_args<"{:?}">(result.unwrap_err_unchecked()));
        return ExitCode::FAILURE;
    }
    if constexpr (__is_same(T, void))
        return ExitCode::SUCCESS;
    else
        return Termination<T>::report(core::move(result).unwrap_unchecked());
}
