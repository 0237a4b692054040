// Printing short lines through standard output: zeph::io::println against
// one raw write(2) of the finished line per call (the floor: a line-buffered
// stream must make that call anyway) and against musl's line-buffered
// printf, with descriptor 1 on /dev/null and on a pipe drained by a child
// process. First it checks that every line costs exactly one write, on a
// SOCK_SEQPACKET socket, which keeps writes apart as records.
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/harness/bench.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/rt/entry.hpp"

using core::u64;

namespace {

int g_report_fd = -1;

// Points descriptor 1 at `fd` for the measurement; report() puts the
// original back first, since the harness reports through musl's stdout.
void redirect_stdout(int fd) {
    ::fflush(stdout);
    ::dup2(fd, 1);
}
void restore_stdout() {
    ::fflush(stdout);
    ::dup2(g_report_fd, 1);
}

template <class F, class G>
void compare_on(int fd, const char* name, const char* first_name, F first, const char* second_name, G second) {
    redirect_stdout(fd);
    zb::Comparison c = zb::compare_raw(&zb::run_batch<F>, &first, &zb::run_batch<G>, &second);
    restore_stdout();
    zb::report(name, first_name, second_name, c);
}

// The number of writes that `lines` printed lines took.
u64 writes_for(u64 lines) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return 0;
    int size = 1 << 20;
    ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    redirect_stdout(sv[1]);
    for (u64 i = 0; i < lines; ++i) zeph::io::println<"line {}: {}">(i, "text");
    restore_stdout();
    u64 records = 0;
    char buf[256];
    while (::recv(sv[0], buf, sizeof buf, MSG_DONTWAIT) > 0) ++records;
    ::close(sv[0]);
    ::close(sv[1]);
    return records;
}

void run_all(int fd, const char* where) {
    ::printf("-- descriptor 1 on %s\n", where);
    compare_on(
        fd, "constant line (13 bytes)", "raw write", [] { zb::do_not_optimize(::write(1, "hello, world\n", 13)); },
        "println", [] { zeph::io::println<"hello, world">(); });
    u64 n = 0;
    compare_on(
        fd, "\"x = {}\" (8 bytes)", "raw write", [] { zb::do_not_optimize(::write(1, "x = 123\n", 8)); }, "println",
        [&] { zeph::io::println<"x = {}">(100 + (++n & 511)); });
    compare_on(
        fd, "\"x = {}\" (8 bytes)", "raw write", [] { zb::do_not_optimize(::write(1, "x = 123\n", 8)); },
        "printf _IOLBF", [&] { zb::do_not_optimize(::printf("x = %d\n", static_cast<int>(100 + (++n & 511)))); });
    compare_on(
        fd, "\"x = {}\" (8 bytes)", "println", [&] { zeph::io::println<"x = {}">(100 + (++n & 511)); }, "printf _IOLBF",
        [&] { zb::do_not_optimize(::printf("x = %d\n", static_cast<int>(100 + (++n & 511)))); });
}

}  // namespace

int zeph_main() {
    g_report_fd = ::dup(1);
    // musl buffers stdout fully when it is not a terminal; the comparison
    // is with line buffering, what a terminal gets.
    static char musl_buf[1024];
    ::setvbuf(stdout, musl_buf, _IOLBF, sizeof musl_buf);

    ::printf("writes per printed line: %.3f\n", static_cast<double>(writes_for(1000)) / 1000.0);

    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    run_all(null, "/dev/null");

    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return 1;
    // A large pipe, so that the writer rarely waits for the drain.
    (void)::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
    pid_t drain = ::fork();
    if (drain == 0) {
        ::close(p[1]);
        static char buf[1 << 16];
        while (::read(p[0], buf, sizeof buf) > 0) {
        }
        ::_exit(0);
    }
    ::close(p[0]);
    run_all(p[1], "a pipe");
    ::close(p[1]);
    ::waitpid(drain, nullptr, 0);
    zeph::io::cleanup();
    return 0;
}
