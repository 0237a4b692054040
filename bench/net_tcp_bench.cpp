// TCP over loopback, this library's streams against raw send/recv in C on
// the same machine in the same run:
// - bulk: 1 GiB sent in 64 KiB writes (write_all against a send loop) and
//   received with 64 KiB reads (read against recv) on another thread; with
//   ZEPH_BENCH_MS set, ZEPH_BENCH_MS x 2 MiB (at least 64 MiB, at most 1 GiB);
// - request/response: 10^5 round trips of one byte each way with
//   TCP_NODELAY (ZEPH_BENCH_MS x 300 of them when it is set, at most 10^5).
// Rounds alternate between the two sides; the medians of 5 rounds and their
// ratio are printed (above 1: this library is faster). Each round uses a
// fresh connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "bench/harness/bench.hpp"
#include "zeph/net/tcp.hpp"
#include "zeph/rt/entry.hpp"

using core::u64;
using core::u8;
using core::usize;
using zeph::net::TcpAccept;
using zeph::net::TcpListener;
using zeph::net::TcpStream;

namespace {

constexpr usize CHUNK = 64 * 1024;
// Odd, so that the median is a single middle element, v[2] after sorting.
constexpr int ROUNDS = 5;
alignas(64) u8 g_send_buf[CHUNK];

// Returns -1 when the variable is unset or empty, and zeph_main treats any negative value as
// unset. Text that is not a number gives 0, which counts as set and selects the smallest workload.
long bench_ms() {
    const char* text = ::getenv("ZEPH_BENCH_MS");
    return text != nullptr && *text != '\0' ? ::strtol(text, nullptr, 10) : -1;
}

// ------------------------------------------------------------- raw C side

struct CPair {
    int client, server;
};

// Builds a connected loopback pair on one thread. This works because the kernel completes the
// handshake into the listen backlog, so connect returns before accept4 is called. The caller owns
// both descriptors; the listener is closed here.
CPair c_pair() {
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0 so the kernel picks a free one. getsockname then writes the chosen
    // port back into this struct, which connect uses as its target.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0) ::abort();
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::abort();
    const int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(l);
    return CPair{c, s};
}

void* c_drain(void* p) {
    const int fd = *static_cast<int*>(p);
    // Static to keep 64 KiB off the thread's stack. Sharing it is fine because each round joins
    // its drain thread before the next one starts.
    static u8 buf[CHUNK];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is the end of the stream, which arrives after the sender's shutdown. An error ends the
        // thread too.
        if (n <= 0) return nullptr;
    }
}

// Time runs until the receiver has seen the end of the stream, not just until the last send
// returns, as the final bytes may then still sit in socket buffers. Total must be a multiple of
// CHUNK, or more than total would be sent.
double c_bulk(u64 total) {
    CPair p = c_pair();
    pthread_t t;
    ::pthread_create(&t, nullptr, c_drain, &p.server);
    const double start = zb::wall_ns();
    for (u64 sent = 0; sent < total; sent += CHUNK) {
        usize off = 0;
        while (off < CHUNK) {
            // send may accept only part of a chunk, so the loop resumes at off. MSG_NOSIGNAL turns
            // a broken connection into an error return instead of a SIGPIPE.
            const ssize_t n = ::send(p.client, g_send_buf + off, CHUNK - off, MSG_NOSIGNAL);
            if (n <= 0) ::abort();
            off += static_cast<usize>(n);
        }
    }
    ::shutdown(p.client, SHUT_WR);
    ::pthread_join(t, nullptr);
    const double took = zb::wall_ns() - start;
    ::close(p.client);
    ::close(p.server);
    return took;
}

// Sends each byte back until the client shuts down its writing side, which makes recv return 0 and
// lets c_ping join this thread.
void* c_echo(void* p) {
    const int fd = *static_cast<int*>(p);
    u8 b;
    while (::recv(fd, &b, 1, 0) == 1)
        if (::send(fd, &b, 1, MSG_NOSIGNAL) != 1) break;
    return nullptr;
}

double c_ping(u64 count) {
    CPair p = c_pair();
    const int on = 1;
    ::setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(p.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pthread_t t;
    ::pthread_create(&t, nullptr, c_echo, &p.server);
    const double start = zb::wall_ns();
    u8 b = 'x';
    // Only one byte is in flight at a time, so the loop measures latency, not throughput.
    for (u64 i = 0; i < count; ++i) {
        if (::send(p.client, &b, 1, MSG_NOSIGNAL) != 1 || ::recv(p.client, &b, 1, 0) != 1) ::abort();
    }
    // Taken before the shutdown and join, so tearing down the connection is not charged to the
    // round trips.
    const double took = zb::wall_ns() - start;
    ::shutdown(p.client, SHUT_WR);
    ::pthread_join(t, nullptr);
    ::close(p.client);
    ::close(p.server);
    return took / static_cast<double>(count);
}

// ------------------------------------------------------------- this library

struct ZPair {
    TcpStream client;
    TcpStream server;
};

// Same sequence as c_pair, with port 0 resolved through local_addr. The streams are moved out to
// the caller, and the listener goes away on return.
ZPair z_pair() {
    TcpListener l = TcpListener::bind("127.0.0.1:0").unwrap();
    TcpStream c = TcpStream::connect(l.local_addr().unwrap()).unwrap();
    TcpAccept a = l.accept().unwrap();
    return ZPair{core::move(c), core::move(a.stream)};
}

// Counterpart of c_drain with the same buffer size. The error test comes first because
// unwrap_unchecked is valid only on a success.
void* z_drain(void* p) {
    TcpStream& s = *static_cast<TcpStream*>(p);
    static u8 buf[CHUNK];
    for (;;) {
        zeph::io::Result<usize> n = s.read(buf);
        if (n.is_err() || n.unwrap_unchecked() == 0) return nullptr;
    }
}

double z_bulk(u64 total) {
    ZPair p = z_pair();
    pthread_t t;
    ::pthread_create(&t, nullptr, z_drain, &p.server);
    const double start = zb::wall_ns();
    for (u64 sent = 0; sent < total; sent += CHUNK)
        if (p.client.write_all(core::Slice<const u8>(g_send_buf, CHUNK)).is_err()) ::abort();
    // Ends the stream so that z_drain reads 0 and returns. Without it the join below would block
    // forever.
    p.client.shutdown(zeph::net::Shutdown::Write).unwrap();
    ::pthread_join(t, nullptr);
    // The elapsed time is computed before the pair is destroyed, so closing the sockets is left
    // out, as in c_bulk.
    return zb::wall_ns() - start;
}

void* z_echo(void* p) {
    TcpStream& s = *static_cast<TcpStream*>(p);
    u8 b;
    for (;;) {
        zeph::io::Result<usize> n = s.read(core::Slice<u8>(&b, 1));
        if (n.is_err() || n.unwrap_unchecked() != 1) return nullptr;
        zeph::io::Result<usize> w = s.write(core::Slice<const u8>(&b, 1));
        if (w.is_err()) return nullptr;
    }
}

// The echo thread works on a pointer to p.server in this frame, so it has to be joined before p is
// destroyed.
double z_ping(u64 count) {
    ZPair p = z_pair();
    p.client.set_nodelay(true).unwrap();
    p.server.set_nodelay(true).unwrap();
    pthread_t t;
    ::pthread_create(&t, nullptr, z_echo, &p.server);
    const double start = zb::wall_ns();
    u8 b = 'x';
    for (u64 i = 0; i < count; ++i) {
        zeph::io::Result<usize> w = p.client.write(core::Slice<const u8>(&b, 1));
        zeph::io::Result<usize> r = p.client.read(core::Slice<u8>(&b, 1));
        if (w.is_err() || r.is_err() || r.unwrap_unchecked() != 1) ::abort();
    }
    const double took = zb::wall_ns() - start;
    p.client.shutdown(zeph::net::Shutdown::Write).unwrap();
    ::pthread_join(t, nullptr);
    return took / static_cast<double>(count);
}

// Returns a sign instead of the difference, which as an int would truncate 0.4 to 0 and make
// unequal values compare equal.
int compare_doubles(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Sorts the caller's array in place and expects exactly ROUNDS elements, so the order of the
// rounds is lost.
double median(double* v) {
    ::qsort(v, ROUNDS, sizeof v[0], compare_doubles);
    return v[ROUNDS / 2];
}

}  // namespace

int zeph_main() {
    const long ms = bench_ms();
    constexpr u64 GIB = u64{1} << 30;
    u64 total = GIB;
    if (ms >= 0) {
        // 2 MiB per millisecond, kept between 64 MiB and 1 GiB: 10 gives 20 MiB and is raised to
        // 64, 100 gives 200 MiB, and 1000 is cut to 1 GiB.
        total = static_cast<u64>(ms) * 2 * 1024 * 1024;
        if (total < 64 * 1024 * 1024) total = 64 * 1024 * 1024;
        if (total > GIB) total = GIB;
    }
    // Keeps total a whole number of chunks, which both bulk loops rely on to send exactly that
    // many bytes.
    total -= total % CHUNK;
    for (usize i = 0; i < CHUNK; ++i) g_send_buf[i] = static_cast<u8>(i * 7);

    double z[ROUNDS], c[ROUNDS];
    for (int r = 0; r < ROUNDS; ++r) {
        z[r] = z_bulk(total);
        c[r] = c_bulk(total);
    }
    // Medians are nanoseconds per round. Dividing by 1e9 below gives seconds for the MiB/s
    // figures, and the ratio is C time over zeph time.
    const double zb = median(z), cb = median(c);
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
    ::printf("%-34s zeph %8.0f MiB/s   send/recv %8.0f MiB/s   ratio %6.2fx\n", "TCP bulk, 64 KiB writes",
             mib / (zb / 1e9), mib / (cb / 1e9), cb / zb);
    ::printf("  (%.0f MiB per round)\n", mib);
    ::fflush(stdout);

    u64 count = 100000;
    // The added 1000 keeps the count above zero, since the ping functions divide by it: 0 gives
    // 1000 round trips and 10 gives 4000.
    if (ms >= 0 && static_cast<u64>(ms) * 300 < count) count = static_cast<u64>(ms) * 300 + 1000;
    for (int r = 0; r < ROUNDS; ++r) {
        z[r] = z_ping(count);
        c[r] = c_ping(count);
    }
    const double zp = median(z), cp = median(c);
    ::printf("%-34s zeph %8.0f ns/rt    send/recv %8.0f ns/rt    ratio %6.2fx\n", "TCP 1-byte request/response", zp, cp,
             cp / zp);
    ::printf("  (%llu round trips per round)\n", static_cast<unsigned long long>(count));
    return 0;
}
