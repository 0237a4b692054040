// Processes: starting and controlling children, exit codes, the
// Termination convention of main functions, exit and abort.
//
//     zeph::process::Output out = ZEPH_TRY(zeph::process::Command("ls").arg("-l").output());
//     zeph::process::Child child = ZEPH_TRY(zeph::process::Command("cat")
//                                                .stdin_(zeph::process::Stdio::piped())
//                                                .spawn());
//     ZEPH_TRY(child.stdin_.as_mut().unwrap().write_all(bytes));
//     zeph::process::ExitStatus st = ZEPH_TRY(child.wait());   // closes stdin first
//     zeph::process::exit(7);                        // cleanup, then exit(7)
//     return zeph::process::ExitCode::FAILURE;       // from a main function
//
// A Command describes the child (program, arguments, environment changes,
// directory, streams, credentials, process group, pre-exec closures) and
// starts it with spawn (streams inherited by default), output (stdout and
// stderr captured, stdin from /dev/null) or status (inherited, waited for).
// Starting uses posix_spawnp where it can and fork + execvp otherwise
// (zeph/sys/unix/process/process_inner.hpp); a program that cannot be
// executed is an error of spawn, with the child already reaped.
//
// exit runs the one-time runtime cleanup (flushing standard output) once,
// from whichever thread calls it first, and runs no destructor of live
// objects on any thread's stack.
//
// Traps:
// - A Child is never waited for implicitly: dropping it leaves the process
//   running (and, once it ends, a zombie until this process exits).
// - Pre-exec closures run in the forked child of a possibly multi-threaded
//   process: only async-signal-safe work is sound there, and any panic
//   aborts the child.
// - The stream names carry a trailing underscore (stdin_, stdout_,
//   stderr_): the C library defines the plain ones as macros.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/initializer_list.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/fs.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/stream.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/pipe.hpp"
#include "zeph/sys/unix/process/exit_status.hpp"
#include "zeph/sys/unix/process/process_common.hpp"
#include "zeph/sys/unix/process/process_inner.hpp"
#include "zeph/sys_common/process.hpp"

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

// ------------------------------------------------------------ children

using ExitStatus = sys::unix_::process::ExitStatus;
using ExitStatusError = sys::unix_::process::ExitStatusError;
using CommandArgs = sys::unix_::process::CommandArgs;
using CommandEnvs = sys_common::process::CommandEnvs;
using PidFd = sys::unix_::process::PidFd;

class ChildStdin;
class ChildStdout;
class ChildStderr;

namespace internal {

// The pipe end of a child's stream; the stream operations are the
// descriptor's (zeph/io/stream.hpp).
template <class Self> class ChildPipe {
public:
    explicit ChildPipe(sys::unix_::pipe::AnonPipe&& pipe) : inner_(core::move(pipe)) {}
    explicit ChildPipe(os::fd::internal::NoFd none) : inner_(none) {}
    ChildPipe(ChildPipe&&) = default;
    ChildPipe& operator=(ChildPipe&&) = default;

    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_raw_fd(); }
    os::fd::OwnedFd into_owned_fd() && { return core::move(inner_).into_owned_fd(); }
    const sys::unix_::fd::FileDesc& file_desc() const { return inner_.file_desc(); }
    const sys::unix_::pipe::AnonPipe& as_inner() const { return inner_; }
    sys::unix_::pipe::AnonPipe into_inner() && { return core::move(inner_); }

protected:
    sys::unix_::pipe::AnonPipe inner_;
};

}  // namespace internal

// The parent's writing end of a child's standard input.
class ChildStdin : public internal::ChildPipe<ChildStdin>, public io::FdWrite<ChildStdin> {
public:
    using ChildPipe::ChildPipe;
};

// The parent's reading ends of a child's standard output and error.
class ChildStdout : public internal::ChildPipe<ChildStdout>, public io::FdRead<ChildStdout> {
public:
    using ChildPipe::ChildPipe;
};

class ChildStderr : public internal::ChildPipe<ChildStderr>, public io::FdRead<ChildStderr> {
public:
    using ChildPipe::ChildPipe;
};

}  // namespace zeph::process

template <> class core::option::Option<zeph::process::ChildStdin>
    : public zeph::os::fd::internal::FdOption<zeph::process::ChildStdin> {
public:
    using FdOption::FdOption;
};
template <> class core::option::Option<zeph::process::ChildStdout>
    : public zeph::os::fd::internal::FdOption<zeph::process::ChildStdout> {
public:
    using FdOption::FdOption;
};
template <> class core::option::Option<zeph::process::ChildStderr>
    : public zeph::os::fd::internal::FdOption<zeph::process::ChildStderr> {
public:
    using FdOption::FdOption;
};

namespace zeph::process {

// What a child gets on one standard stream. Debug: "Stdio { .. }".
class Stdio {
public:
    // A new pipe; the parent keeps the other end (Child::stdin_ ...).
    static Stdio piped() { return Stdio(sys::unix_::process::Stdio::Piped()); }
    // The parent's own stream.
    static Stdio inherit() { return Stdio(sys::unix_::process::Stdio::Inherit()); }
    // "/dev/null".
    static Stdio null() { return Stdio(sys::unix_::process::Stdio::Null()); }
    // A descriptor, which the command owns from now on: a file, a pipe end
    // of another child, anything open.
    static Stdio from(os::fd::OwnedFd&& fd) { return Stdio(sys::unix_::process::Stdio::Fd(core::move(fd))); }
    static Stdio from(fs::File&& file) { return from(os::fd::OwnedFd::from_raw_fd(core::move(file).into_raw_fd())); }
    static Stdio from(ChildStdin&& s) { return from(core::move(s).into_owned_fd()); }
    static Stdio from(ChildStdout&& s) { return from(core::move(s).into_owned_fd()); }
    static Stdio from(ChildStderr&& s) { return from(core::move(s).into_owned_fd()); }

    Stdio(Stdio&&) = default;
    Stdio& operator=(Stdio&&) = default;

    bool makes_pipe() const { return inner_.makes_pipe(); }
    sys::unix_::process::Stdio into_inner() && { return core::move(inner_); }

private:
    explicit Stdio(sys::unix_::process::Stdio&& inner) : inner_(core::move(inner)) {}
    sys::unix_::process::Stdio inner_;
};

// A finished child's status and everything it wrote to its captured
// streams.
struct Output {
    ExitStatus status;
    ::alloc::vec::Vec<core::u8> stdout_;
    ::alloc::vec::Vec<core::u8> stderr_;
};

// A running (or finished, not yet waited-for) child.
class Child {
public:
    Child(sys::unix_::process::Process&& handle, sys::unix_::process::StdioPipes&& pipes);
    Child(Child&&) = default;
    Child& operator=(Child&&) = default;

    // The pipe ends the command asked for; take them out to use them alone.
    core::Option<ChildStdin> stdin_;
    core::Option<ChildStdout> stdout_;
    core::Option<ChildStderr> stderr_;

    core::u32 id() const { return handle_.id(); }
    // SIGKILL; InvalidInput "invalid argument: can't kill an exited process"
    // after the child was reaped.
    io::Result<void> kill() { return handle_.kill(); }
    // Closes stdin_ (so the child sees its end), then waits for the child.
    ZEPH_EXPORT io::Result<ExitStatus> wait();
    // The status if the child has ended, none while it runs.
    io::Result<core::Option<ExitStatus>> try_wait() { return handle_.try_wait(); }
    // Closes stdin_, reads stdout_ and stderr_ to their ends (both at once),
    // and waits. A read error is returned after the child was reaped.
    ZEPH_EXPORT io::Result<Output> wait_with_output() &&;

    // The child's pidfd (Command::create_pidfd), or Other "No pidfd was created.".
    io::Result<const PidFd*> pidfd() const { return handle_.pidfd(); }
    io::Result<PidFd> take_pidfd() { return handle_.take_pidfd(); }

    const sys::unix_::process::Process& as_inner() const { return handle_; }

private:
    sys::unix_::process::Process handle_;
};

class Command {
public:
    // The program to run: searched in PATH when it contains no '/'.
    explicit Command(ffi::OsStr program) : inner_(program) {}
    static Command new_(ffi::OsStr program) { return Command(program); }
    Command(Command&&) = default;
    Command& operator=(Command&&) = default;

    Command& arg(ffi::OsStr arg) {
        inner_.arg(arg);
        return *this;
    }
    template <class Range> Command& args(const Range& args) {
        for (const auto& a : args) inner_.arg(ffi::OsStr(a));
        return *this;
    }
    Command& args(std::initializer_list<ffi::OsStr> args) {
        return this->args<std::initializer_list<ffi::OsStr>>(args);
    }
    // Argument 0 as the child sees it (the program to run stays).
    Command& arg0(ffi::OsStr arg) {
        inner_.set_arg_0(arg);
        return *this;
    }
    Command& env(ffi::OsStr name, ffi::OsStr value) {
        inner_.env_mut().set(name, value);
        return *this;
    }
    // Pairs with `name` and `value` members, or two-element structures.
    template <class Range> Command& envs(const Range& vars) {
        for (const auto& [name, value] : vars) inner_.env_mut().set(ffi::OsStr(name), ffi::OsStr(value));
        return *this;
    }
    Command& env_remove(ffi::OsStr name) {
        inner_.env_mut().remove(name);
        return *this;
    }
    Command& env_clear() {
        inner_.env_clear();
        return *this;
    }
    Command& current_dir(path::Path dir) {
        inner_.cwd(dir.as_os_str());
        return *this;
    }
    Command& stdin_(Stdio&& s) {
        inner_.stdin_(core::move(s).into_inner());
        return *this;
    }
    Command& stdout_(Stdio&& s) {
        inner_.stdout_(core::move(s).into_inner());
        return *this;
    }
    Command& stderr_(Stdio&& s) {
        inner_.stderr_(core::move(s).into_inner());
        return *this;
    }
    Command& uid(core::u32 id) {
        inner_.uid(id);
        return *this;
    }
    Command& gid(core::u32 id) {
        inner_.gid(id);
        return *this;
    }
    Command& groups(core::Slice<const core::u32> groups) {
        inner_.groups(groups);
        return *this;
    }
    // 0 makes a new group whose id is the child's.
    Command& process_group(core::i32 pgroup) {
        inner_.pgroup(pgroup);
        return *this;
    }
    Command& create_pidfd(bool yes) {
        inner_.create_pidfd(yes);
        return *this;
    }
    // Runs `f` (returning io::Result<void>) in the child before exec; an
    // error fails the spawn with it. See the traps above.
    template <class F> Command& pre_exec(F&& f) {
        inner_.pre_exec(sys::unix_::process::PreExec::new_(core::forward<F>(f)));
        return *this;
    }

    // Streams inherited unless set.
    ZEPH_EXPORT io::Result<Child> spawn();
    // stdout and stderr captured, stdin from "/dev/null", unless set.
    ZEPH_EXPORT io::Result<Output> output();
    // Streams inherited unless set; waits for the child.
    ZEPH_EXPORT io::Result<ExitStatus> status();
    // Replaces this process by the command (streams inherited unless set);
    // returns only when that failed.
    ZEPH_EXPORT io::Error exec();

    ffi::OsStr get_program() const { return inner_.get_program(); }
    CommandArgs get_args() const { return inner_.get_args(); }
    CommandEnvs get_envs() const { return inner_.get_envs(); }
    core::Option<path::Path> get_current_dir() const {
        core::Option<ffi::OsStr> dir = inner_.get_current_dir();
        if (dir.is_none()) return core::None;
        return core::Option<path::Path>(path::Path(dir.unwrap_unchecked()));
    }

    const sys::unix_::process::Command& as_inner() const { return inner_; }
    sys::unix_::process::Command& as_inner_mut() { return inner_; }

private:
    sys::unix_::process::Command inner_;
};

}  // namespace zeph::process

// ExitCode(unix_exit_status(N))
template <> struct core::fmt::Debug<zeph::process::ExitCode> {
    static Result fmt(zeph::process::ExitCode code, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::process::Command> {
    static Result fmt(const zeph::process::Command& cmd, Formatter& f) {
        return Debug<zeph::sys::unix_::process::Command>::fmt(cmd.as_inner(), f);
    }
};
template <> struct core::fmt::Debug<zeph::process::Stdio> {
    static Result fmt(const zeph::process::Stdio&, Formatter& f) { return f.write_str("Stdio { .. }"); }
};
template <> struct core::fmt::Debug<zeph::process::ChildStdin> {
    static Result fmt(const zeph::process::ChildStdin&, Formatter& f) { return f.write_str("ChildStdin { .. }"); }
};
template <> struct core::fmt::Debug<zeph::process::ChildStdout> {
    static Result fmt(const zeph::process::ChildStdout&, Formatter& f) { return f.write_str("ChildStdout { .. }"); }
};
template <> struct core::fmt::Debug<zeph::process::ChildStderr> {
    static Result fmt(const zeph::process::ChildStderr&, Formatter& f) { return f.write_str("ChildStderr { .. }"); }
};
// Child { stdin: Some(ChildStdin { .. }), stdout: None, stderr: None, .. }
template <> struct core::fmt::Debug<zeph::process::Child> {
    ZEPH_EXPORT static Result fmt(const zeph::process::Child& child, Formatter& f);
};
// Output { status: ExitStatus(unix_wait_status(0)), stdout: "hi\n", stderr: [255] }:
// each stream as quoted text when it is UTF-8, as a list of bytes otherwise.
template <> struct core::fmt::Debug<zeph::process::Output> {
    ZEPH_EXPORT static Result fmt(const zeph::process::Output& out, Formatter& f);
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
