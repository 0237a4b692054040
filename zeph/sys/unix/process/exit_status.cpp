/*
 * Turns raw wait statuses into text for people and for debugging. Display tries the decoders of
 * ExitStatus one after another and prints the first that matches, adding the signal's name from a
 * fixed table. ExitStatusError reuses that text behind a prefix, so both describe a status in the
 * same words.
 */
#include "zeph/sys/unix/process/exit_status.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"

namespace zeph::sys::unix_::process {

namespace {

// Indexed by signal number, with an empty entry at 0 to keep the numbers aligned. Each name
// carries its own leading space and brackets, so it can follow the number directly.
constexpr core::Str SIGNAL_NAMES[32] = {
    "",           " (SIGHUP)",  " (SIGINT)",    " (SIGQUIT)", " (SIGILL)",    " (SIGTRAP)",
    " (SIGABRT)", " (SIGBUS)",  " (SIGFPE)",    " (SIGKILL)", " (SIGUSR1)",   " (SIGSEGV)",
    " (SIGUSR2)", " (SIGPIPE)", " (SIGALRM)",   " (SIGTERM)", " (SIGSTKFLT)", " (SIGCHLD)",
    " (SIGCONT)", " (SIGSTOP)", " (SIGTSTP)",   " (SIGTTIN)", " (SIGTTOU)",   " (SIGURG)",
    " (SIGXCPU)", " (SIGXFSZ)", " (SIGVTALRM)", " (SIGPROF)", " (SIGWINCH)",  " (SIGIO)",
    " (SIGPWR)",  " (SIGSYS)",
};

}  // namespace

core::Str signal_name_text(core::i32 signal) {
    // The range check guards the table; real-time signals, numbered above 31, print without a
    // name.
    return signal >= 1 && signal <= 31 ? SIGNAL_NAMES[signal] : core::Str("");
}

void ExitStatusError::zero_is_not_an_error(std::source_location caller) {
    core::panicking::panic("<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error", caller);
}

}  // namespace zeph::sys::unix_::process

using zeph::sys::unix_::process::ExitStatus;
using zeph::sys::unix_::process::ExitStatusError;
using zeph::sys::unix_::process::signal_name_text;

// For 0x8B the low seven bits give signal 11 and bit 0x80 is set, so the text is "signal: 11
// (SIGSEGV) (core dumped)".
core::fmt::Result core::fmt::Display<ExitStatus>::fmt(ExitStatus status, Formatter& f) {
    core::i32 w = status.into_raw();
    if (auto code = status.code()) return f.write_fmt(format_args<"exit status: {}">(code.unwrap_unchecked()));
    if (auto s = status.signal()) {
        core::i32 sig = s.unwrap_unchecked();
        if (status.core_dumped())
            return f.write_fmt(format_args<"signal: {}{} (core dumped)">(sig, signal_name_text(sig)));
        return f.write_fmt(format_args<"signal: {}{}">(sig, signal_name_text(sig)));
    }
    if (auto s = status.stopped_signal()) {
        core::i32 sig = s.unwrap_unchecked();
        return f.write_fmt(format_args<"stopped (not terminated) by signal: {}{}">(sig, signal_name_text(sig)));
    }
    if (status.continued()) return f.write_str("continued (WIFCONTINUED)");
    // Reached when the low byte is 0xFF but the status is not 0xFFFF: 0x1FF prints as 511 and
    // 0x1ff.
    return f.write_fmt(format_args<"unrecognised wait status: {} {:#x}">(w, w));
}

core::fmt::Result core::fmt::Debug<ExitStatus>::fmt(ExitStatus status, Formatter& f) {
    return f.write_fmt(format_args<"ExitStatus(unix_wait_status({}))">(status.into_raw()));
}

core::fmt::Result core::fmt::Display<ExitStatusError>::fmt(ExitStatusError error, Formatter& f) {
    return f.write_fmt(format_args<"process exited unsuccessfully: {}">(error.into_status()));
}

core::fmt::Result core::fmt::Debug<ExitStatusError>::fmt(ExitStatusError error, Formatter& f) {
    return f.write_fmt(format_args<"ExitStatusError(unix_wait_status({}))">(error.into_raw()));
}
