// Python as a reference peer and oracle for tests: a child python3 whose
// standard input and output are pipes, with bounded waits everywhere.
//
//     zt_support::PyChild py = zt_support::spawn_python("print(input()[::-1])");
//     py.write_line("abc");
//     char line[64];
//     CHECK(py.read_line(line, sizeof line) && strcmp(line, "cba") == 0);
//     CHECK_EQ(py.finish(), 0);
//
// Every read waits at most `timeout_ms` (default 10 s) and finish() kills a
// child that has not exited by then, so a broken peer fails the test
// instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"

namespace zt_support {

inline long monotonic_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

struct PyChild {
    pid_t pid = -1;
    int to_child = -1;    // the child's standard input
    int from_child = -1;  // the child's standard output

    void write_line(const char* text) const {
        const size_t len = ::strlen(text);
        if (::write(to_child, text, len) != static_cast<ssize_t>(len) || ::write(to_child, "\n", 1) != 1)
            ::perror("python helper: write");
    }

    // Writes all of `data` to the child's input and closes it (for a child
    // that reads its whole input before it writes).
    bool write_all_and_close(core::Slice<const core::u8> data) {
        core::usize written = 0;
        while (written < data.len()) {
            const ssize_t n = ::write(to_child, data.data() + written, data.len() - written);
            if (n <= 0) break;
            written += static_cast<core::usize>(n);
        }
        ::close(to_child);
        to_child = -1;
        return written == data.len();
    }

    // One line of output without its newline, NUL-terminated.
    bool read_line(char* buf, size_t cap, int timeout_ms = 10000) const {
        size_t used = 0;
        const long deadline = monotonic_ms() + timeout_ms;
        while (used + 1 < cap) {
            struct pollfd p = {from_child, POLLIN, 0};
            const long left = deadline - monotonic_ms();
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char c;
            if (::read(from_child, &c, 1) != 1) break;
            if (c == '\n') {
                buf[used] = '\0';
                return true;
            }
            buf[used++] = c;
        }
        buf[used] = '\0';
        return false;
    }

    // Everything the child writes until it closes its output.
    bool read_all(alloc::vec::Vec<core::u8>& out, int timeout_ms = 60000) const {
        const long deadline = monotonic_ms() + timeout_ms;
        for (;;) {
            struct pollfd p = {from_child, POLLIN, 0};
            const long left = deadline - monotonic_ms();
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char chunk[65536];
            const ssize_t n = ::read(from_child, chunk, sizeof chunk);
            if (n < 0) return false;
            if (n == 0) return true;
            out.extend_from_slice(
                core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(chunk), static_cast<core::usize>(n)));
        }
    }

    // Closes the pipes and waits for the exit status (killing the child
    // after `timeout_ms`); -1 when it did not exit normally.
    int finish(int timeout_ms = 10000) {
        if (to_child >= 0) ::close(to_child);
        if (from_child >= 0) ::close(from_child);
        to_child = from_child = -1;
        const long deadline = monotonic_ms() + timeout_ms;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (r < 0) return -1;
            if (monotonic_ms() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            ::usleep(2000);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Runs `python3 -c script args...`; `args` ends with nullptr. Descriptors
// named in `keep` (ending with -1) stay open in the child under the same
// numbers.
inline PyChild spawn_python(const char* script, const char* const* args = nullptr, const int* keep = nullptr) {
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::perror("python helper: pipe");
        ::_exit(2);
    }
    const char* argv[32];
    int argc = 0;
    argv[argc++] = "python3";
    argv[argc++] = "-c";
    argv[argc++] = script;
    for (int i = 0; args != nullptr && args[i] != nullptr && argc < 31; ++i) argv[argc++] = args[i];
    argv[argc] = nullptr;
    ::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        for (int i = 0; keep != nullptr && keep[i] >= 0; ++i) {
            const int flags = ::fcntl(keep[i], F_GETFD);
            ::fcntl(keep[i], F_SETFD, flags & ~FD_CLOEXEC);
        }
        ::execvp("python3", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    return PyChild{pid, in_pipe[1], out_pipe[0]};
}

}  // namespace zt_support
