/*
 * Starts child processes, brings a failed exec back to the parent and collects exit statuses.
 * spawn prepares the environment and streams first, so an error there costs no process, then takes
 * either posix_spawn_child or fork with child_after_fork and do_exec, while read_exec_result waits
 * in the parent. exec runs the same do_exec in the calling process. Process caches the status when
 * wait or try_wait reaps the child, since the kernel hands it out only once; PidFd works on its
 * descriptor alone and does not touch that cache.
 */
#include "zeph/sys/unix/process/process_inner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/assert.hpp"
#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"
#include "core/try.hpp"
#include "zeph/panicking.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/env.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/pipe.hpp"
#include "zeph/sys/unix/stdio.hpp"

extern "C" char** environ;
// Absent from some C libraries: without it a working directory means fork.
extern "C" __attribute__((weak)) int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* __restrict,
                                                                          const char* __restrict);

namespace zeph::sys::unix_::process::process_inner {

namespace {

// Passed straight to syscall(), so no C library wrapper is needed; a kernel without the call
// answers ENOSYS.
constexpr long SYS_PIDFD_OPEN = 434;
constexpr long SYS_PIDFD_SEND_SIGNAL = 424;
constexpr idtype_t P_PIDFD_ = static_cast<idtype_t>(3);

// Cleared, relaxed, by whichever thread first sees ENOSYS: racing clears
// are harmless.
bool pidfd_usable = true;

// posix_spawnp's child runs on a buffer of about 5 KiB on the caller's
// stack, below the caller's own frames; ask for room to spare.
constexpr core::usize POSIX_SPAWN_STACK_NEED = 16 * 1024;

// waitpid returns 0 only under WNOHANG while the child still runs. The returned status is then a
// placeholder to ignore. The flag is set but never cleared here, so callers start it at false.
io::Result<ExitStatus> wait_pid(core::i32 pid, int options, bool* still_running) {
    int status = 0;
    pid_t r = ZEPH_TRY(cvt_r([&] { return ::waitpid(pid, &status, options); }));
    if (r == 0) {
        *still_running = true;
        return core::Ok(ExitStatus());
    }
    return core::Ok(ExitStatus::from_raw(status));
}

// The wait status that waitpid would have reported for a waitid result.
ExitStatus status_from_siginfo(const siginfo_t& info) {
    // waitid reports the cause in si_code and the exit code or signal in si_status; waitpid packs
    // both into one integer, which is the form ExitStatus::from_raw takes.
    int code = info.si_status;
    switch (info.si_code) {
        // Exit code 3 becomes 0x0300. Death by signal 9 becomes 0x09, and signal 11 with a core
        // dump 0x8B. A stop by signal 19 becomes 0x137F.
        case CLD_EXITED: return ExitStatus::from_raw((code & 0xFF) << 8);
        case CLD_KILLED: return ExitStatus::from_raw(code & 0x7F);
        case CLD_DUMPED: return ExitStatus::from_raw((code & 0x7F) | 0x80);
        case CLD_STOPPED:
        case CLD_TRAPPED: return ExitStatus::from_raw(((code & 0xFF) << 8) | 0x7F);
        case CLD_CONTINUED: return ExitStatus::from_raw(0xFFFF);
        default: return ExitStatus::from_raw(code);
    }
}

// Makes `target` refer to the stream's descriptor and stay open across exec. The copy dup2 makes
// has close-on-exec clear, while the source keeps its own flag and so disappears at exec.
io::Result<void> install(const ChildStream& stream, int target) {
    RawFd fd = stream.fd();
    if (fd == -1) return core::Ok();
    if (fd == target) {
        // dup2 onto itself would keep close-on-exec set: clear it instead.
        int flags = ZEPH_TRY(cvt(::fcntl(fd, F_GETFD)));
        ZEPH_TRY(cvt(::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC)));
        return core::Ok();
    }
    ZEPH_TRY(cvt_r([&] { return ::dup2(fd, target); }));
    return core::Ok();
}

// The child's side, in the child (or, for exec, in this process): returns
// only when something failed.
io::Error do_exec(Command& cmd, const ChildPipes& streams, const core::Option<CStringArray>& envp) {
    // A lambda, so that ZEPH_TRY can leave at the first failing step and every failure reaches the
    // single return below, before exec is tried.
    auto run = [&]() -> io::Result<void> {
        ZEPH_TRY(install(streams.stdin_, 0));
        ZEPH_TRY(install(streams.stdout_, 1));
        ZEPH_TRY(install(streams.stderr_, 2));
        // Groups, then gid, then uid: once setuid has given up root, the process may no longer
        // change its groups or gid.
        if (cmd.get_groups().is_some()) {
            const auto& g = cmd.get_groups().unwrap_unchecked();
            ZEPH_TRY(cvt(::setgroups(g.len(), reinterpret_cast<const gid_t*>(g.as_ptr()))));
        }
        if (auto gid = cmd.get_gid()) ZEPH_TRY(cvt(::setgid(gid.unwrap_unchecked())));
        if (auto uid = cmd.get_uid()) {
            // Switching away from root without a list of groups drops root's.
            if (::getuid() == 0 && cmd.get_groups().is_none()) ZEPH_TRY(cvt(::setgroups(0, nullptr)));
            ZEPH_TRY(cvt(::setuid(uid.unwrap_unchecked())));
        }
        // Runs after the ids change, so the directory is looked up with the new user's
        // permissions.
        if (cmd.get_cwd().is_some()) ZEPH_TRY(cvt(::chdir(cmd.get_cwd().unwrap_unchecked().as_ptr())));
        // The first 0 means the calling process; a requested group of 0 makes the child leader of
        // a new group named after its own pid.
        if (auto pg = cmd.get_pgroup()) ZEPH_TRY(cvt(::setpgid(0, pg.unwrap_unchecked())));
        // A blocked signal mask and ignored signals both survive exec, so the new program would
        // otherwise inherit this thread's mask and an ignored SIGPIPE.
        sigset_t empty;
        ZEPH_TRY(cvt(::sigemptyset(&empty)));
        ZEPH_TRY(cvt_nz(::pthread_sigmask(SIG_SETMASK, &empty, nullptr)));
        if (::signal(SIGPIPE, SIG_DFL) == SIG_ERR) return core::Err(io::Error::last_os_error());
        // Closures run last, in the order they were added, and so see the final streams, ids,
        // directory and signal state. The first error stops the rest and prevents the exec.
        for (PreExec& f : cmd.get_closures()) ZEPH_TRY(f.vtable().call(f.data()));
        return core::Ok();
    };
    io::Result<void> r = run();
    if (r.is_err()) return core::move(r).unwrap_err_unchecked();
    // execvp takes both the variables and its PATH search from `environ`, so swapping it makes a
    // changed PATH apply to finding the program.
    char** old = environ;
    if (envp.is_some()) environ = const_cast<char**>(envp.unwrap_unchecked().as_exec_ptr());
    ::execvp(cmd.get_program_cstr().as_ptr(), cmd.get_argv().as_exec_ptr());
    // Reached only when execvp failed. errno is read before anything can overwrite it, and
    // `environ` is put back because `envp` belongs to the caller and the process may go on after
    // exec.
    io::Error err = io::Error::last_os_error();
    environ = old;
    return err;
}

// The forked child: never returns.
[[noreturn]] void child_after_fork(Command& cmd, const ChildPipes& streams, const core::Option<CStringArray>& envp,
                                   RawFd reader, RawFd writer) {
    panicking::panic_count::set_always_abort();
    ::close(reader);
    io::Error err = do_exec(cmd, streams, envp);
    // Only a number crosses the pipe, so an error without an OS code, such as one a closure made
    // up, arrives as EINVAL.
    core::i32 code = err.raw_os_error().unwrap_or(EINVAL);
    // ENOENT (2) is sent as 00 00 00 02 followed by the four letters. read_exec_result decodes the
    // same layout, so both must change together.
    const core::u8 bytes[8] = {static_cast<core::u8>(code >> 24),
                               static_cast<core::u8>(code >> 16),
                               static_cast<core::u8>(code >> 8),
                               static_cast<core::u8>(code),
                               'N',
                               'O',
                               'E',
                               'X'};
    if (::write(writer, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        stdio::RawStderr out;
        (void)core::fmt::write<"fatal runtime error: {}\n">(out, "assertion failed: output.write(&bytes).is_ok()");
        abort_internal();
    }
    ::_exit(1);
}

// Reaps a child whose exec verdict is in; failing to is a broken invariant.
void reap_or_panic(Process& p) {
    if (p.wait().is_err()) core::panicking::panic("wait() should either return Ok or panic");
}

// Reads the child's verdict on exec from the error pipe.
io::Result<Process> read_exec_result(Process p, pipe::AnonPipe& reader) {
    core::u8 bytes[8];
    // Blocks until the child writes its error or the last write end closes. A successful exec
    // closes the child's end through close-on-exec and yields n == 0. This relies on spawn having
    // closed the parent's own writer first; otherwise the read would never end.
    for (;;) {
        io::Result<core::usize> r = reader.read(core::Slice<core::u8>(bytes, sizeof bytes));
        if (r.is_err()) {
            if (r.unwrap_err_unchecked().is_interrupted()) continue;
            // Reaped before the panic so that no zombie is left behind.
            reap_or_panic(p);
            core::panicking::panic_fmt(
                core::fmt::format_args<"the CLOEXEC pipe failed: {:?}">(r.unwrap_err_unchecked()));
        }
        core::usize n = r.unwrap_unchecked();
        if (n == 0) return core::Ok(core::move(p));
        if (n != 8) {
            reap_or_panic(p);
            core::panicking::panic("short read on the CLOEXEC pipe");
        }
        core::Slice<const core::u8> tail(bytes + 4, 4);
        core::Slice<const core::u8> expected(reinterpret_cast<const core::u8*>("NOEX"), 4);
        if (!(tail == expected)) {
            core::Slice<const core::u8> all(bytes, 8);
            core::fmt::Arguments message = core::fmt::format_args<"Validation on the CLOEXEC pipe failed: {:?}">(all);
            core::panicking::internal::assert_failed<core::Slice<const core::u8>, core::Slice<const core::u8>>(
                core::panicking::AssertKind::Eq, expected, tail, &message, std::source_location::current());
        }
        reap_or_panic(p);
        // Each byte is widened to u32 before shifting, so a high first byte is not shifted into an
        // int's sign bit.
        core::i32 code = static_cast<core::i32>((core::u32{bytes[0]} << 24) | (core::u32{bytes[1]} << 16) |
                                                (core::u32{bytes[2]} << 8) | core::u32{bytes[3]});
        return core::Err(io::Error::from_raw_os_error(code));
    }
}

// Best effort: any failure gives none and the spawn continues. Only ENOSYS disables later
// attempts; other errors, such as running out of descriptors, affect this call alone.
core::Option<PidFd> open_pidfd(core::i32 pid) {
    if (!__atomic_load_n(&pidfd_usable, __ATOMIC_RELAXED)) return core::None;
    long fd = ::syscall(SYS_PIDFD_OPEN, static_cast<long>(pid), 0L);
    if (fd < 0) {
        if (errno == ENOSYS) __atomic_store_n(&pidfd_usable, false, __ATOMIC_RELAXED);
        return core::None;
    }
    // pidfd_open makes its descriptor close-on-exec; keep it off 0-2 too.
    io::Result<FileDesc> moved = pipe::move_above_stdio(FileDesc::from_raw_fd(static_cast<RawFd>(fd)));
    if (moved.is_err()) return core::None;
    return core::Option<PidFd>(PidFd(core::move(moved).unwrap_unchecked()));
}

// Each test names something posix_spawnp cannot do here or that needs code run in the child. A
// changed PATH matters only for a program without a slash, because posix_spawnp searches the
// parent's PATH, not the one in the environment it is given.
bool can_posix_spawn(const Command& cmd) {
    if (cmd.get_uid().is_some() || cmd.get_gid().is_some()) return false;
    if (cmd.env().have_changed_path() && cmd.get_program_kind() == ProgramKind::PathLookup) return false;
    if (cmd.has_closures() || cmd.get_groups().is_some() || cmd.get_create_pidfd()) return false;
    // The weak symbol's address is null when the C library does not define it.
    if (cmd.get_cwd().is_some() && posix_spawn_file_actions_addchdir_np == nullptr) return false;
    return stack_allows_posix_spawn();
}

// Each flag is set only after its init succeeded, so an early return destroys exactly what was
// initialised.
struct SpawnAttrs {
    posix_spawnattr_t attrs;
    posix_spawn_file_actions_t actions;
    bool attrs_live = false;
    bool actions_live = false;
    ~SpawnAttrs() {
        if (actions_live) ::posix_spawn_file_actions_destroy(&actions);
        if (attrs_live) ::posix_spawnattr_destroy(&attrs);
    }
};

// The posix_spawn family returns the error number instead of setting errno, hence cvt_nz;
// sigemptyset and sigaddset do set errno, hence cvt.
io::Result<core::i32> posix_spawn_child(const Command& cmd, const ChildPipes& streams,
                                        const core::Option<CStringArray>& envp) {
    SpawnAttrs s;
    ZEPH_TRY(cvt_nz(::posix_spawnattr_init(&s.attrs)));
    s.attrs_live = true;
    ZEPH_TRY(cvt_nz(::posix_spawn_file_actions_init(&s.actions)));
    s.actions_live = true;
    const ChildStream* all[3] = {&streams.stdin_, &streams.stdout_, &streams.stderr_};
    for (int target = 0; target < 3; ++target) {
        // Sources are 3 or higher (see process_common.hpp), never the target.
        RawFd fd = all[target]->fd();
        if (fd != -1) ZEPH_TRY(cvt_nz(::posix_spawn_file_actions_adddup2(&s.actions, fd, target)));
    }
    // File actions run in the order added, before the exec, so a relative program path is resolved
    // against the new directory, as in do_exec.
    if (cmd.get_cwd().is_some())
        ZEPH_TRY(cvt_nz(posix_spawn_file_actions_addchdir_np(&s.actions, cmd.get_cwd().unwrap_unchecked().as_ptr())));
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (auto pg = cmd.get_pgroup()) {
        ZEPH_TRY(cvt_nz(::posix_spawnattr_setpgroup(&s.attrs, pg.unwrap_unchecked())));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // One set serves twice: empty as the child's signal mask, then with SIGPIPE added as the
    // signals reset to default. Each setter copies it.
    sigset_t set;
    ZEPH_TRY(cvt(::sigemptyset(&set)));
    ZEPH_TRY(cvt_nz(::posix_spawnattr_setsigmask(&s.attrs, &set)));
    ZEPH_TRY(cvt(::sigaddset(&set, SIGPIPE)));
    ZEPH_TRY(cvt_nz(::posix_spawnattr_setsigdefault(&s.attrs, &set)));
    // The attributes above take effect only through these flags, so a new attribute needs its flag
    // as well.
    ZEPH_TRY(cvt_nz(::posix_spawnattr_setflags(&s.attrs, flags)));
    pid_t pid = 0;
    int r;
    {
        // Held across the call because posix_spawnp reads PATH and perhaps `environ` itself.
        os::EnvReadGuard guard;
        char* const* env = envp.is_some() ? envp.unwrap_unchecked().as_exec_ptr() : environ;
        r = ::posix_spawnp(&pid, cmd.get_program_cstr().as_ptr(), &s.actions, &s.attrs, cmd.get_argv().as_exec_ptr(),
                           env);
    }
    ZEPH_TRY(cvt_nz(r));
    return core::Ok(static_cast<core::i32>(pid));
}

}  // namespace

bool stack_allows_posix_spawn() {
    // This frame's address stands in for the stack pointer.
    core::usize sp = reinterpret_cast<core::usize>(__builtin_frame_address(0));
    // The main thread's stack grows on demand.
    if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) return true;
    pthread_attr_t attr;
    // When the stack's bounds can't be learned the answer is no, which only costs the slower fork
    // path.
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return false;
    void* low = nullptr;
    size_t size = 0;
    int r = ::pthread_attr_getstack(&attr, &low, &size);
    ::pthread_attr_destroy(&attr);
    if (r != 0) return false;
    core::usize bottom = reinterpret_cast<core::usize>(low);
    // The stack grows down, so the room left is the distance to its lowest address: with bottom
    // 0x10000 and sp 0x13000 that is 12288 bytes, under the 16384 required, so false.
    return sp > bottom && sp - bottom >= POSIX_SPAWN_STACK_NEED;
}

io::Result<Spawned> spawn(Command& cmd, Stdio::Tag default_, bool needs_stdin) {
    // The order decides which error wins: a bad variable name is reported before a nul byte, and
    // no descriptor is opened until both checks pass.
    core::Option<CStringArray> envp = ZEPH_TRY(cmd.capture_env());
    if (cmd.saw_nul()) return core::Err(process_common::nul_in_command());
    ChildSetup setup = ZEPH_TRY(cmd.setup_io(default_, needs_stdin));

    if (can_posix_spawn(cmd)) {
        // `setup.child` is destroyed on return, closing the parent's copies of the child's pipe
        // ends. If they stayed open, reading the child's output would never reach end of file.
        core::i32 pid = ZEPH_TRY(posix_spawn_child(cmd, setup.child, envp));
        return core::Ok(Spawned{Process(pid, core::None), core::move(setup.parent)});
    }

    pipe::Pipes errors = ZEPH_TRY(pipe::open_pipe());
    pid_t pid;
    {
        // Keeps other threads from changing the environment in mid-fork, so the child's copy is
        // consistent. The child never leaves this block.
        os::EnvReadGuard guard;
        pid = ::fork();
        if (pid == 0) child_after_fork(cmd, setup.child, envp, errors.reader.as_raw_fd(), errors.writer.as_raw_fd());
    }
    if (pid == -1) return core::Err(io::Error::last_os_error());
    { pipe::AnonPipe writer = core::move(errors.writer); }
    // Must come before read_exec_result, which reaps the child when exec failed and so frees its
    // pid.
    core::Option<PidFd> pidfd = cmd.get_create_pidfd() ? open_pidfd(pid) : core::Option<PidFd>();
    Process p = ZEPH_TRY(read_exec_result(Process(pid, core::move(pidfd)), errors.reader));
    return core::Ok(Spawned{core::move(p), core::move(setup.parent)});
}

io::Error exec(Command& cmd, Stdio::Tag default_) {
    io::Result<core::Option<CStringArray>> envp = cmd.capture_env();
    if (envp.is_err()) return core::move(envp).unwrap_err_unchecked();
    if (cmd.saw_nul()) return process_common::nul_in_command();
    io::Result<ChildSetup> setup = cmd.setup_io(default_, true);
    if (setup.is_err()) return core::move(setup).unwrap_err_unchecked();
    os::EnvReadGuard guard;
    // On failure only `environ` is restored: streams, ids, directory and signal settings already
    // changed stay changed in this process.
    return do_exec(cmd, setup.unwrap_unchecked().child, envp.unwrap_unchecked());
}

io::Result<void> Process::kill() {
    // After reaping, the kernel may give the pid to another process, which the signal would then
    // hit.
    if (status_.is_some())
        return core::Err(
            ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "invalid argument: can't kill an exited process"));
    ZEPH_TRY(cvt(::kill(pid_, SIGKILL)));
    return core::Ok();
}

io::Result<ExitStatus> Process::wait() {
    // A second waitpid on a reaped child would fail with ECHILD.
    if (status_.is_some()) return core::Ok(status_.unwrap_unchecked());
    bool running = false;
    ExitStatus s = ZEPH_TRY(wait_pid(pid_, 0, &running));
    status_ = core::Option<ExitStatus>(s);
    return core::Ok(s);
}

io::Result<core::Option<ExitStatus>> Process::try_wait() {
    if (status_.is_some()) return core::Ok(status_);
    bool running = false;
    ExitStatus s = ZEPH_TRY(wait_pid(pid_, WNOHANG, &running));
    // Nothing is cached while the child runs, so the next call asks the kernel again.
    if (running) return core::Ok(core::Option<ExitStatus>());
    status_ = core::Option<ExitStatus>(s);
    return core::Ok(status_);
}

io::Result<const PidFd*> Process::pidfd() const {
    if (pidfd_.is_none()) return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::Other, "No pidfd was created."));
    return core::Ok(&pidfd_.unwrap_unchecked());
}

io::Result<PidFd> Process::take_pidfd() {
    if (pidfd_.is_none()) return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::Other, "No pidfd was created."));
    // take leaves the option empty: the caller owns the descriptor, and later pidfd calls report
    // that there is none.
    return core::Ok(pidfd_.take().unwrap_unchecked());
}

io::Result<void> PidFd::kill() const {
    ZEPH_TRY(cvt(::syscall(SYS_PIDFD_SEND_SIGNAL, static_cast<long>(as_raw_fd()), static_cast<long>(SIGKILL), 0L, 0L)));
    return core::Ok();
}

io::Result<ExitStatus> PidFd::wait() const {
    siginfo_t info = {};
    // WEXITED alone waits for the child's end; stops and continues are not reported.
    ZEPH_TRY(cvt_r([&] { return ::waitid(P_PIDFD_, static_cast<id_t>(as_raw_fd()), &info, WEXITED); }));
    return core::Ok(status_from_siginfo(info));
}

io::Result<core::Option<ExitStatus>> PidFd::try_wait() const {
    // With WNOHANG, waitid succeeds even when the child still runs. Starting from zero lets si_pid
    // tell the cases apart: it stays 0 unless a child was reaped.
    siginfo_t info = {};
    ZEPH_TRY(cvt(::waitid(P_PIDFD_, static_cast<id_t>(as_raw_fd()), &info, WEXITED | WNOHANG)));
    if (info.si_pid == 0) return core::Ok(core::Option<ExitStatus>());
    return core::Ok(core::Option<ExitStatus>(status_from_siginfo(info)));
}

}  // namespace zeph::sys::unix_::process::process_inner
