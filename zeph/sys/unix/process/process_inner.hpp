// Starting a described child and the parent's handle on it.
//
//     Spawned s = ZEPH_TRY(spawn(cmd, Stdio::Tag::Inherit, true));
//     ExitStatus st = ZEPH_TRY(s.process.wait());
//
// spawn uses the C library's posix_spawnp (a vfork-style clone) whenever
// the command allows it: no credentials, groups, pre-exec closures or pidfd,
// a PATH search that sees the parent's PATH, a working directory only where
// posix_spawn_file_actions_addchdir_np exists, and enough stack on the
// calling thread for posix_spawnp's child (about 5 KiB; a thread with less
// takes the fork path instead of crashing). Otherwise it forks (the C
// library's fork, so that the child's own abort or raise signals the child,
// never the parent), sets the child up and calls execvp; a failed exec
// comes back through a close-on-exec pipe as 8 bytes: errno as a big-endian
// 32-bit integer and "NOEX". The child has been reaped before that error is
// returned.
//
// In a forked child any panic aborts (the always-abort flag is set), the
// environment lock taken for reading before fork is never released, and
// failures leave through _exit(1) without exit handlers.
//
// A pidfd, when asked for, comes from pidfd_open(2) right after fork (the
// child cannot be reaped before the parent waits, so the id is still its).
// Where the kernel lacks pidfd_open the child runs without one.
//
// A Process is waited for only by wait, try_wait, or through its pidfd;
// dropping it neither waits nor kills.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/sys/unix/fd.hpp"
#include "zeph/sys/unix/process/exit_status.hpp"
#include "zeph/sys/unix/process/process_common.hpp"

namespace zeph::sys::unix_::process::process_inner {

using fd::BorrowedFd;
using fd::FileDesc;
using fd::RawFd;

// A descriptor that refers to one child process (pidfd_open(2)).
class PidFd {
public:
    explicit PidFd(FileDesc fd) : fd_(core::move(fd)) {}
    explicit PidFd(::zeph::os::fd::internal::NoFd none) : fd_(none) {}
    PidFd(PidFd&&) = default;
    PidFd& operator=(PidFd&&) = default;

    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    RawFd into_raw_fd() && { return core::move(fd_).into_raw_fd(); }
    BorrowedFd as_fd() const { return fd_.as_fd(); }
    const FileDesc& as_file_desc() const { return fd_; }

    // pidfd_send_signal(SIGKILL).
    ZEPH_EXPORT io::Result<void> kill() const;
    // waitid(P_PIDFD), blocking (repeating on EINTR) or not.
    ZEPH_EXPORT io::Result<ExitStatus> wait() const;
    ZEPH_EXPORT io::Result<core::Option<ExitStatus>> try_wait() const;

private:
    FileDesc fd_;
};

}  // namespace zeph::sys::unix_::process::process_inner

template <> class core::option::Option<zeph::sys::unix_::process::process_inner::PidFd>
    : public zeph::os::fd::internal::FdOption<zeph::sys::unix_::process::process_inner::PidFd> {
public:
    using FdOption::FdOption;
};

namespace zeph::sys::unix_::process::process_inner {

class Process {
public:
    Process(core::i32 pid, core::Option<PidFd>&& pidfd) : pid_(pid), pidfd_(core::move(pidfd)) {}
    Process(Process&&) = default;
    Process& operator=(Process&&) = default;

    core::u32 id() const { return static_cast<core::u32>(pid_); }
    // SIGKILL; InvalidInput "invalid argument: can't kill an exited process"
    // once the status is known.
    ZEPH_EXPORT io::Result<void> kill();
    // waitpid, repeating on EINTR; a known status is returned at once.
    ZEPH_EXPORT io::Result<ExitStatus> wait();
    // waitpid with WNOHANG: none while the child runs.
    ZEPH_EXPORT io::Result<core::Option<ExitStatus>> try_wait();

    // The pidfd, or Other "No pidfd was created." when there is none.
    ZEPH_EXPORT io::Result<const PidFd*> pidfd() const;
    ZEPH_EXPORT io::Result<PidFd> take_pidfd();

private:
    core::i32 pid_;
    core::Option<ExitStatus> status_;
    core::Option<PidFd> pidfd_;
};

struct Spawned {
    Process process;
    StdioPipes pipes;
};

// Starts the child (see above) with `default_` for unset streams.
ZEPH_EXPORT io::Result<Spawned> spawn(Command& cmd, Stdio::Tag default_, bool needs_stdin);

// Replaces the current process by the command; returns only the error.
ZEPH_EXPORT io::Error exec(Command& cmd, Stdio::Tag default_);

// Whether the calling thread has room for posix_spawnp's child stack.
ZEPH_EXPORT bool stack_allows_posix_spawn();

}  // namespace zeph::sys::unix_::process::process_inner

namespace zeph::sys::unix_::process {
using process_inner::PidFd;
using process_inner::Process;
using process_inner::Spawned;
}  // namespace zeph::sys::unix_::process

template <> struct core::fmt::Debug<zeph::sys::unix_::process::PidFd> {
    static Result fmt(const zeph::sys::unix_::process::PidFd& p, Formatter& f) {
        return f.debug_struct_field1_finish("PidFd", "fd", p.as_raw_fd());
    }
};
