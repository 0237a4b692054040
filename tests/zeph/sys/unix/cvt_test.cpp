/*
 * Checks the conversion of C error conventions into Results: -1 with errno, the same with a retry
 * after an interruption, and an error number returned directly. Each rule is first tried on
 * made-up values and, for the -1 forms, on real system calls too. errno carries the reason from
 * the failing call to the conversion, so nothing may overwrite it in between.
 */
#include "zeph/sys/unix/cvt.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/zeph/io/error_test_support.hpp"

using core::i32;
using zeph::io::ErrorKind;
namespace unix_ = zeph::sys::unix_;

TEST_CASE(cvt_turns_minus_one_into_errno) {
    unix_::os::set_errno(ENOENT);
    auto failed = unix_::cvt(-1);
    CHECK(failed.is_err());
    CHECK(failed.unwrap_err().raw_os_error() == core::Some(ENOENT));
    CHECK(failed.unwrap_err().kind() == ErrorKind::NotFound);
    // Every other value passes through untouched, errno or not.
    unix_::os::set_errno(EINVAL);
    CHECK_EQ(unix_::cvt(0).unwrap(), 0);
    CHECK_EQ(unix_::cvt(-2).unwrap(), -2);
    // Needs more than 32 bits, so a result narrowed to int on the way would show.
    CHECK_EQ(unix_::cvt(core::i64{1} << 40).unwrap(), core::i64{1} << 40);
    CHECK(unix_::cvt(static_cast<core::i8>(-1)).is_err());
    CHECK(unix_::cvt(static_cast<core::i16>(-1)).is_err());
    // EINVAL was set before the successful conversions above, so this also shows that they left
    // errno alone.
    CHECK(unix_::cvt(core::i64{-1}).unwrap_err().raw_os_error() == core::Some(EINVAL));
    static_assert(!unix_::is_minus_one(-2) && unix_::is_minus_one(core::i64{-1}));
    // Unsigned types are shut out at compile time, as they cannot hold -1.
    static_assert(unix_::IsMinusOne<core::isize> && !unix_::IsMinusOne<core::u32>);
}

TEST_CASE(cvt_of_a_real_call) {
    auto r = unix_::cvt(::open("/nonexistent/zeph", O_RDONLY | O_CLOEXEC));
    CHECK(r.is_err());
    CHECK(r.unwrap_err().kind() == ErrorKind::NotFound);
    CHECK(unix_::cvt(::close(-5)).unwrap_err().raw_os_error() == core::Some(EBADF));
}

TEST_CASE(cvt_r_retries_only_interruptions) {
    struct Case {
        i32 failures[3];  // errno of each failing call before the success, 0 ends
        int calls;        // calls made
        bool ok;
        ErrorKind kind;
    };
    // In the fourth row the first call is interrupted and repeated, the second fails with EAGAIN
    // and ends the loop: 2 calls, and the 0 is never reached. `kind` is ignored where `ok` is
    // true.
    const Case cases[] = {
        {{0}, 1, true, ErrorKind::Other},
        {{EINTR, EINTR, 0}, 3, true, ErrorKind::Other},
        {{EAGAIN, 0}, 1, false, ErrorKind::WouldBlock},
        {{EINTR, EAGAIN, 0}, 2, false, ErrorKind::WouldBlock},
        {{EINTR, EPIPE, 0}, 2, false, ErrorKind::BrokenPipe},
    };
    for (const Case& c : cases) {
        int calls = 0;
        auto r = unix_::cvt_r([&]() -> i32 {
            // Past the end of the array the call succeeds, so a loop that retries too often ends
            // and shows up in the count.
            i32 code = calls < 3 ? c.failures[calls] : 0;
            ++calls;
            if (code == 0) return 42;
            unix_::os::set_errno(code);
            return -1;
        });
        CHECK_EQ(calls, c.calls);
        CHECK_EQ(r.is_ok(), c.ok);
        if (c.ok)
            CHECK_EQ(r.unwrap(), 42);
        else
            CHECK(r.unwrap_err().kind() == c.kind);
    }
}

TEST_CASE(cvt_r_on_a_nonblocking_pipe) {
    int fds[2];
    CHECK_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    char byte;
    // The pipe is still empty and nobody else writes to it, so retrying on EAGAIN would spin
    // forever.
    auto r = unix_::cvt_r([&] { return ::read(fds[0], &byte, 1); });
    CHECK(r.unwrap_err().kind() == ErrorKind::WouldBlock);
    CHECK_EQ(::write(fds[1], "z", 1), 1);
    auto again = unix_::cvt_r([&] { return ::read(fds[0], &byte, 1); });
    CHECK_EQ(again.unwrap(), 1);
    CHECK_EQ(byte, 'z');
    ::close(fds[0]);
    ::close(fds[1]);
}

namespace {
// A type that a signal handler may write while the interrupted code reads it.
volatile sig_atomic_t g_alarms = 0;
void on_alarm(int) { g_alarms = g_alarms + 1; }
}  // namespace

// A blocking read interrupted by real signals (installed without SA_RESTART)
// is called again until the data arrives.
TEST_CASE(cvt_r_survives_real_interruptions) {
    int fds[2];
    CHECK_EQ(::pipe2(fds, O_CLOEXEC), 0);
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    CHECK_EQ(::sigaction(SIGALRM, &sa, nullptr), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // The child sleeps 60 ms undisturbed, because interval timers are not inherited across
        // fork.
        struct timespec pause = {0, 60 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        (void)!::write(fds[1], "k", 1);
        ::_exit(0);
    }
    // About twelve alarms fall into the child's 60 ms pause.
    struct itimerval every_5ms = {{0, 5000}, {0, 5000}};
    CHECK_EQ(::setitimer(ITIMER_REAL, &every_5ms, nullptr), 0);
    int calls = 0;
    char byte = 0;
    auto r = unix_::cvt_r([&] {
        ++calls;
        return ::read(fds[0], &byte, 1);
    });
    // A zero value disarms the timer. This comes before waitpid, which is not retried here and
    // could be interrupted itself.
    struct itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    int status = 0;
    ::waitpid(child, &status, 0);
    CHECK_EQ(r.unwrap(), 1);
    CHECK_EQ(byte, 'k');
    CHECK(g_alarms > 0);
    CHECK(calls > 1);
    // Restored only once the timer is off, since the default action of SIGALRM ends the process.
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGALRM, &sa, nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_CASE(cvt_nz_takes_a_returned_number) {
    CHECK(unix_::cvt_nz(0).is_ok());
    zeph::io::Result<void> r = unix_::cvt_nz(EINVAL);
    CHECK(r.unwrap_err().raw_os_error() == core::Some(EINVAL));
    // Any nonzero number is an error and is kept as it is, even a negative one.
    CHECK(unix_::cvt_nz(-7).unwrap_err().raw_os_error() == core::Some(-7));
}

TEST_CASE(last_os_error_reads_this_threads_errno) {
    unix_::os::set_errno(EACCES);
    CHECK_EQ(unix_::os::errno_(), EACCES);
    CHECK(zeph::io::Error::last_os_error().kind() == ErrorKind::PermissionDenied);
    CHECK_EQ(unix_::os::error_string(EACCES), "Permission denied");
    // This and the next two wordings are musl's; glibc, for example, says "Too many open files"
    // for 24.
    CHECK_EQ(unix_::os::error_string(24), "No file descriptors available");
    CHECK_EQ(unix_::os::error_string(40), "Symbolic link loop");
    CHECK_EQ(unix_::os::error_string(12345), "No error information");
}
