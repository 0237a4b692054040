// Spawning children and collecting their output: zeph::process against the
// C library's posix_spawnp + waitpid (and a C poll loop), in one process.
//
// 1. Spawn + wait of /bin/true, one reused Command against a bare
//    posix_spawnp + waitpid: from this small parent, then again with 1 GiB
//    of touched memory resident. At 1 GiB the fork path (forced with a
//    pre-exec closure) is shown beside them: fork copies the page tables,
//    which the default posix_spawnp path (a vfork-style clone) never does.
// 2. output() of a child writing 64 MiB to stdout and to stderr at once,
//    against posix_spawnp with two pipes drained by a C poll loop into
//    realloc-grown buffers.
//
// Ratios are C / zeph: at least 0.9 (zeph within 1.1x) is the goal.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/harness/bench.hpp"
#include "zeph/process.hpp"
#include "zeph/rt/entry.hpp"

extern "C" char** environ;

namespace {

using core::usize;

void c_spawn_wait(const char* program, char* const* argv) {
    pid_t pid;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) ::abort();
    int status;
    ::waitpid(pid, &status, 0);
    zb::do_not_optimize(status);
}

void spawn_pair(const char* name) {
    const char* argv[] = {"/bin/true", nullptr};
    zeph::process::Command cmd("/bin/true");
    zb::compare(
        name, "zeph", [&] { zb::do_not_optimize(cmd.status().unwrap().into_raw()); }, "posix_spawnp",
        [&] { c_spawn_wait("/bin/true", const_cast<char* const*>(argv)); });
}

constexpr char BOTH_STREAMS[] = "head -c 67108864 /dev/zero >&2 & head -c 67108864 /dev/zero; wait";

// The C loop: both pipes non-blocking, polled, read into doubling buffers.
struct Buf {
    char* data = nullptr;
    usize len = 0, cap = 0;
    ~Buf() { ::free(data); }
    // Reads what is there; false at the end.
    bool fill(int fd) {
        for (;;) {
            if (cap - len < 65536) {
                cap = cap < 65536 ? 65536 : cap * 2;
                data = static_cast<char*>(::realloc(data, cap));
            }
            ssize_t n = ::read(fd, data + len, cap - len);
            if (n > 0) {
                len += static_cast<usize>(n);
                continue;
            }
            return n != 0;  // -1: EAGAIN (or an error), 0: the end
        }
    }
};

usize c_output() {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) ::abort();
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    const char* argv[] = {"/bin/sh", "-c", BOTH_STREAMS, nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "/bin/sh", &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) ::abort();
    ::posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    Buf a, b;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        ::poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (!(i == 0 ? a : b).fill(fds[i].fd)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status;
    ::waitpid(pid, &status, 0);
    return a.len + b.len;
}

usize zeph_output() {
    zeph::process::Command cmd("/bin/sh");
    cmd.args({"-c", BOTH_STREAMS});
    zeph::process::Output out = cmd.output().unwrap();
    return out.stdout_.len() + out.stderr_.len();
}

}  // namespace

int zeph_main() {
    spawn_pair("spawn+wait /bin/true, small parent");

    const usize GIB = usize{1} << 30;
    void* big = ::mmap(nullptr, GIB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (big == MAP_FAILED) {
        ::fprintf(stderr, "no 1 GiB to map: the resident runs are skipped\n");
    } else {
        ::memset(big, 1, GIB);
        spawn_pair("spawn+wait /bin/true, 1 GiB resident");
        zeph::process::Command forked("/bin/true");
        forked.pre_exec([]() -> zeph::io::Result<void> { return core::Ok(); });
        zb::run("  fork path (pre-exec closure), 1 GiB resident",
                [&] { zb::do_not_optimize(forked.status().unwrap().into_raw()); });
        ::munmap(big, GIB);
    }

    if (c_output() != 2 * 67108864 || zeph_output() != 2 * 67108864) ::abort();
    zb::compare(
        "output() of 64 MiB on stdout and stderr", "zeph", [] { zb::do_not_optimize(zeph_output()); }, "poll loop",
        [] { zb::do_not_optimize(c_output()); });
    return 0;
}
