#include "zeph/rt/rt.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "alloc/ffi/c_str.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/panicking.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sys/unix/args.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys_common/backtrace.hpp"
#include "zeph/sys_common/thread_info.hpp"
#include "zeph/thread/thread.hpp"

namespace zeph::rt {
namespace {

[[noreturn]] ZEPH_COLD void fatal(core::Str message) {
    sys::unix_::stdio::RawStderr err;
    (void)core::fmt::write<"fatal runtime error: {}\n">(err, message);
    sys::unix_::abort_internal();
}

// Makes sure descriptors 0, 1 and 2 are open, putting "/dev/null" in the
// place of a missing one (the C library hands out the lowest free number).
void sanitize_standard_fds() {
    struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    for (;;) {
        if (::poll(fds, 3, 0) != -1) break;
        int error = errno;
        if (error == EINTR) continue;
        if (error == EINVAL || error == EAGAIN || error == ENOMEM) {
            for (int fd = 0; fd < 3; ++fd)
                if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR, 0) == -1) ::abort();
            return;
        }
        ::abort();
    }
    for (const struct pollfd& entry : fds)
        if ((entry.revents & POLLNVAL) != 0 && ::open("/dev/null", O_RDWR, 0) == -1) ::abort();
}

void apply_sigpipe_choice(core::u8 sigpipe) {
    void (*handler)(int);
    switch (sigpipe) {
        case SIGPIPE_INHERIT: return;
        case SIGPIPE_IGNORE: handler = SIG_IGN; break;
        case SIGPIPE_DEFAULT: handler = SIG_DFL; break;
        default: core::panicking::panic("internal error: entered unreachable code", std::source_location::current());
    }
    if (::signal(SIGPIPE, handler) == SIG_ERR)
        fatal("assertion failed: signal(libc::SIGPIPE, handler) != libc::SIG_ERR");
}

// The thread that ran the initialization: only it may release the main
// thread's alternate signal stack (sigaltstack acts on the calling thread).
pthread_t g_main_thread;
bool g_main_thread_known;

zeph::sync::Once g_cleanup_once;

void init(core::isize argc, const char* const* argv, core::u8 sigpipe) {
    sanitize_standard_fds();
    apply_sigpipe_choice(sigpipe);
    sys::unix_::stack_overflow::init();
    sys::unix_::args::init(argc, argv);
    (void)sys::unix_::thread::guard::page_size();
    g_main_thread = ::pthread_self();
    g_main_thread_known = true;
    auto name = ::alloc::ffi::c_str::CString::new_(core::Str("main"));
    sys_common::thread_info::set(core::None, thread::Thread::new_(core::Some(core::move(name).unwrap_unchecked())));
}

void run_cleanup() {
    io::stdio::cleanup();
    // Another thread calling exit must leave the main thread's stack alone.
    if (g_main_thread_known && ::pthread_equal(::pthread_self(), g_main_thread)) sys::unix_::stack_overflow::cleanup();
}

}  // namespace

void cleanup() {
    auto outcome = panicking::try_([] { g_cleanup_once.call_once([] { run_cleanup(); }); });
    if (outcome.is_err()) fatal("initialization or cleanup bug");
}

core::isize lang_start_internal(MainFn main, core::isize argc, const char* const* argv, core::u8 sigpipe) {
    if (panicking::try_([&] { init(argc, argv, sigpipe); }).is_err()) fatal("initialization or cleanup bug");

    core::isize exit_code;
    // The program's main runs inside the begin marker of short backtraces:
    // start-up frames are left out of them.
    auto outcome = panicking::try_([&] { return sys_common::backtrace::begin_short_backtrace(main); });
    if (outcome.is_ok()) {
        exit_code = outcome.unwrap_unchecked();
    } else {
        // The hook has reported the panic; dropping its payload must not panic in turn.
        auto dropped = panicking::try_([&] { auto payload = core::move(outcome).unwrap_err_unchecked(); });
        if (dropped.is_err()) fatal("drop of the panic payload panicked");
        exit_code = 101;
    }

    cleanup();
    return exit_code;
}

}  // namespace zeph::rt
