// The echo examples against each other over loopback: the server reports
// its port, the client's messages come back line for line, both exit 0;
// and the client alone against a closed port fails with the refusal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/support/python.hpp"

namespace {

// Runs `argv` with its standard output (and error) to a pipe; returns the pid.
pid_t spawn(const char* const* argv, int& out) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) ::_exit(2);
    ::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(p[1]);
    out = p[0];
    return pid;
}

// All output until the pipe closes, waiting at most 20 s.
size_t read_all(int fd, char* buf, size_t cap) {
    size_t used = 0;
    const long deadline = zt_support::monotonic_ms() + 20000;
    while (used + 1 < cap) {
        pollfd p = {fd, POLLIN, 0};
        const long left = deadline - zt_support::monotonic_ms();
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::read(fd, buf + used, cap - 1 - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    buf[used] = '\0';
    return used;
}

// The exit status, killing the child after 20 s.
int wait_for(pid_t pid) {
    const long deadline = zt_support::monotonic_ms() + 20000;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (zt_support::monotonic_ms() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_CASE(server_and_client_echo) {
    const char* server_argv[] = {ZEPH_ECHO_SERVER, "127.0.0.1:0", "1", nullptr};
    int server_out;
    const pid_t server = spawn(server_argv, server_out);
    // "listening on 127.0.0.1:PORT\n"
    char line[128];
    size_t used = 0;
    const long deadline = zt_support::monotonic_ms() + 20000;
    while (used + 1 < sizeof line && zt_support::monotonic_ms() < deadline) {
        pollfd p = {server_out, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        if (::read(server_out, line + used, 1) != 1) break;
        if (line[used] == '\n') break;
        ++used;
    }
    line[used] = '\0';
    const char* prefix = "listening on ";
    CHECK(::strncmp(line, prefix, ::strlen(prefix)) == 0);
    const char* addr = line + ::strlen(prefix);

    const char* client_argv[] = {ZEPH_ECHO_CLIENT, addr, "hello", "echo world", nullptr};
    int client_out;
    const pid_t client = spawn(client_argv, client_out);
    char echoed[256];
    read_all(client_out, echoed, sizeof echoed);
    CHECK_EQ(wait_for(client), 0);
    CHECK_EQ(core::Str::from_c_str(echoed), "hello\necho world\n");
    char rest[256];
    read_all(server_out, rest, sizeof rest);
    CHECK(::strncmp(rest, "connection from 127.0.0.1:", 26) == 0);
    CHECK_EQ(wait_for(server), 0);
    ::close(server_out);
    ::close(client_out);
}

TEST_CASE(client_reports_a_refused_connection) {
    // A loopback port that was just bound and released: nothing listens.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    char addr[32];
    ::snprintf(addr, sizeof addr, "127.0.0.1:%u", ntohs(a.sin_port));
    const char* client_argv[] = {ZEPH_ECHO_CLIENT, addr, "x", nullptr};
    int out;
    const pid_t client = spawn(client_argv, out);
    char text[512];
    read_all(out, text, sizeof text);
    CHECK_EQ(wait_for(client), 1);
    CHECK(zt::contains(core::Str::from_c_str(text), "Error: "));
    CHECK(zt::contains(core::Str::from_c_str(text), "ConnectionRefused"));
    ::close(out);
}
