// What another thread of this process is doing, as the kernel reports it:
// for tests that must act only once a thread is blocked in a system call.
//
//     const pid_t reader = zt_support::current_tid();
//     ... on another thread:
//     CHECK(zt_support::eventually([&] { return zt_support::in_syscall(reader, SYS_read); }));
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zt_support {

inline pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether thread `tid` is blocked in system call `number` (and, when
// `first_arg` is not -1, with that first argument), from
// /proc/self/task/TID/syscall: "NUMBER ARG1 ARG2 ...", "running" or -1.
inline bool in_syscall(pid_t tid, long number, long first_arg = -1) {
    char path[64];
    ::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[128] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0 || buf[0] < '0' || buf[0] > '9') return false;
    char* rest = nullptr;
    if (::strtol(buf, &rest, 10) != number) return false;
    return first_arg == -1 || ::strtol(rest, nullptr, 16) == first_arg;
}

}  // namespace zt_support
