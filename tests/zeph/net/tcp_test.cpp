// TCP over loopback: a connection both ways (IPv4 and IPv6), Python's socket
// as client and server, connect_timeout (zero time-out, refusal), options
// and time-outs (linger and ttl saturation and refusal), shutdown, peek,
// writes to a closed peer with SIGPIPE at its default (plain and vectored),
// bind falling back to the next address, accept across a signal, Debug.
#include "zeph/net/tcp.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/python.hpp"
#include "tests/zeph/net/net_test_support.hpp"
#include "zeph/fs.hpp"
#include "zeph/io/copy.hpp"

using core::Str;
using core::u8;
using core::usize;
using core::time::Duration;
using net_test::bytes;
using zeph::io::ErrorKind;
using zeph::net::IpAddr;
using zeph::net::Ipv4Addr;
using zeph::net::Shutdown;
using zeph::net::SocketAddr;
using zeph::net::TcpAccept;
using zeph::net::TcpListener;
using zeph::net::TcpStream;

namespace {

struct Pair {
    TcpListener listener;
    TcpStream client;
    TcpStream server;
};

Pair connected(const char* bind_addr = "127.0.0.1:0") {
    TcpListener l = TcpListener::bind(bind_addr).unwrap();
    TcpStream c = TcpStream::connect(l.local_addr().unwrap()).unwrap();
    TcpAccept a = l.accept().unwrap();
    return Pair{core::move(l), core::move(c), core::move(a.stream)};
}

// A port on which nothing listens (bound, then released).
SocketAddr closed_port() {
    TcpListener l = TcpListener::bind("127.0.0.1:0").unwrap();
    return l.local_addr().unwrap();
}

}  // namespace

TEST_CASE(loopback_connection_both_families) {
    for (const char* where : {"127.0.0.1:0", "[::1]:0"}) {
        auto l = TcpListener::bind(where);
        if (l.is_err()) continue;  // no IPv6 on this machine
        const SocketAddr addr = l.unwrap().local_addr().unwrap();
        CHECK(addr.port() != 0);
        TcpStream c = TcpStream::connect(addr).unwrap();
        TcpAccept a = l.unwrap().accept().unwrap();
        CHECK(a.addr == c.local_addr().unwrap());
        CHECK(c.peer_addr().unwrap() == addr);
        CHECK(a.stream.local_addr().unwrap() == addr);

        c.write_all(bytes("hello, world")).unwrap();
        u8 buf[16];
        // peek leaves the bytes queued for the next read.
        usize n = a.stream.peek(core::Slice<u8>(buf, 5)).unwrap();
        CHECK_EQ(n, 5u);
        a.stream.read_exact(core::Slice<u8>(buf, 12)).unwrap();
        CHECK(::memcmp(buf, "hello, world", 12) == 0);

        // Vectored write through sendmsg, vectored read through readv.
        zeph::io::IoSlice out[] = {zeph::io::IoSlice(bytes("ab")), zeph::io::IoSlice(bytes("cde"))};
        CHECK_EQ(a.stream.write_vectored(out).unwrap(), 5u);
        u8 x[2], y[3];
        zeph::io::IoSliceMut in[] = {zeph::io::IoSliceMut(core::Slice<u8>(x)),
                                     zeph::io::IoSliceMut(core::Slice<u8>(y))};
        usize got = 0;
        for (int i = 0; i < 10 && got < 5; ++i) got += c.read_vectored(core::Slice<zeph::io::IoSliceMut>(in)).unwrap();
        CHECK_EQ(got, 5u);
        CHECK(::memcmp(x, "ab", 2) == 0 && ::memcmp(y, "cde", 3) == 0);

        // shutdown(Write): the peer reads the end of the stream.
        c.shutdown(Shutdown::Write).unwrap();
        alloc::vec::Vec<u8> rest;
        CHECK_EQ(a.stream.read_to_end(rest).unwrap(), 0u);
    }
}

TEST_CASE(python_client_and_server) {
    // Python connects to us, sends a line and reads our reply to its end.
    TcpListener l = TcpListener::bind("127.0.0.1:0").unwrap();
    char port[16];
    ::snprintf(port, sizeof port, "%u", l.local_addr().unwrap().port());
    const char* args[] = {port, nullptr};
    zt_support::PyChild client = zt_support::spawn_python(
        "import socket, sys\n"
        "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)\n"
        "s.sendall(b'ping from python\\n')\n"
        "data = b''\n"
        "while True:\n"
        "    chunk = s.recv(65536)\n"
        "    if not chunk: break\n"
        "    data += chunk\n"
        "print(len(data), data[:4].decode(), data[-4:].decode())\n",
        args);
    TcpAccept a = l.accept().unwrap();
    a.stream.set_read_timeout(Duration::from_secs(10)).unwrap();
    u8 line[17];
    a.stream.read_exact(core::Slice<u8>(line)).unwrap();
    CHECK(::memcmp(line, "ping from python\n", 17) == 0);
    // 1 MiB in one write_all: many sends, all of it delivered.
    alloc::vec::Vec<u8> big;
    for (usize i = 0; i < (1u << 20); ++i) big.push(static_cast<u8>('a' + i % 26));
    big[0] = 'H';
    big[big.len() - 1] = 'Z';
    a.stream.write_all(big.as_slice()).unwrap();
    a.stream.shutdown(Shutdown::Both).unwrap();
    char out[128];
    CHECK(client.read_line(out, sizeof out));
    const Str tail(reinterpret_cast<const char*>(big.as_ptr()) + big.len() - 4, 4);
    CHECK_TEXT(Str::from_c_str(out), alloc::fmt::format<"1048576 Hbcd {}">(tail));
    CHECK_EQ(client.finish(), 0);

    // A Python server: we connect and exchange a line each way.
    zt_support::PyChild server = zt_support::spawn_python(
        "import socket\n"
        "l = socket.socket(socket.AF_INET6 if False else socket.AF_INET)\n"
        "l.bind(('127.0.0.1', 0)); l.listen(1)\n"
        "print(l.getsockname()[1], flush=True)\n"
        "c, _ = l.accept(); c.settimeout(10)\n"
        "got = c.recv(100)\n"
        "c.sendall(got.upper())\n"
        "c.close()\n");
    char port_line[32];
    CHECK(server.read_line(port_line, sizeof port_line));
    TcpStream s = TcpStream::connect("127.0.0.1", static_cast<core::u16>(::atoi(port_line))).unwrap();
    s.write_all(bytes("shout")).unwrap();
    alloc::vec::Vec<u8> reply;
    s.set_read_timeout(Duration::from_secs(10)).unwrap();
    s.read_to_end(reply).unwrap();
    CHECK_EQ(Str(reinterpret_cast<const char*>(reply.as_ptr()), reply.len()), "SHOUT");
    CHECK_EQ(server.finish(), 0);
}

TEST_CASE(connect_timeout_outcomes) {
    TcpListener l = TcpListener::bind("127.0.0.1:0").unwrap();
    // The non-blocking connect starts (loopback reports EINPROGRESS), then the
    // zero time-out is refused.
    auto zero = TcpStream::connect_timeout(l.local_addr().unwrap(), Duration());
    CHECK(zero.is_err());
    if (zero.is_err()) {
        CHECK(zero.unwrap_err_unchecked().kind() == ErrorKind::InvalidInput);
        CHECK_TEXT("cannot set a 0 duration timeout", alloc::fmt::format<"{}">(zero.unwrap_err_unchecked()));
    }
    // A refused port: the refusal (POLLHUP and SO_ERROR), not a time-out.
    auto refused = TcpStream::connect_timeout(closed_port(), Duration::from_secs(5));
    CHECK(refused.is_err() && refused.unwrap_err_unchecked().kind() == ErrorKind::ConnectionRefused);
    // Success leaves the socket blocking.
    TcpStream ok = TcpStream::connect_timeout(l.local_addr().unwrap(), Duration::from_secs(5)).unwrap();
    CHECK((::fcntl(ok.as_raw_fd(), F_GETFL) & O_NONBLOCK) == 0);
    CHECK((::fcntl(ok.as_raw_fd(), F_GETFD) & FD_CLOEXEC) != 0);
    // Plain connect to the refused port.
    auto plain = TcpStream::connect(closed_port());
    CHECK(plain.is_err() && plain.unwrap_err_unchecked().kind() == ErrorKind::ConnectionRefused);
}

TEST_CASE(options_and_timeouts) {
    Pair p = connected();
    TcpStream& s = p.client;

    s.set_linger(Duration::new_(1, 500'000'000)).unwrap();
    CHECK(s.linger().unwrap().unwrap() == Duration::from_secs(1));
    // Seconds beyond the kernel's int saturate instead of wrapping.
    s.set_linger(Duration::from_secs(0x1'0000'0001ull)).unwrap();
    CHECK(s.linger().unwrap().unwrap() == Duration::from_secs(0x7fff'ffff));
    s.set_linger(core::None).unwrap();
    CHECK(s.linger().unwrap().is_none());

    s.set_ttl(77).unwrap();
    CHECK_EQ(s.ttl().unwrap(), 77u);
    // A value the kernel's int cannot hold is refused, not truncated.
    auto big = s.set_ttl(0x8000'0040u);
    CHECK(big.is_err() && big.unwrap_err_unchecked().kind() == ErrorKind::InvalidInput);
    CHECK_EQ(s.ttl().unwrap(), 77u);
    CHECK(p.listener.set_ttl(0xffff'ffffu).is_err());

    s.set_nodelay(true).unwrap();
    CHECK(s.nodelay().unwrap());
    s.set_nodelay(false).unwrap();
    CHECK(!s.nodelay().unwrap());
    s.set_quickack(true).unwrap();
    CHECK(s.quickack().unwrap());

    // 500 ns is passed as 1 us (the kernel rounds it up to its tick), not as
    // zero, which would mean none; None reads back as None; zero is refused.
    s.set_read_timeout(Duration::from_nanos(500)).unwrap();
    CHECK(s.read_timeout().unwrap().is_some_and([](Duration d) { return d <= Duration::from_millis(20); }));
    s.set_write_timeout(Duration::from_millis(1500)).unwrap();
    CHECK(s.write_timeout().unwrap().unwrap() == Duration::from_millis(1500));
    s.set_read_timeout(core::None).unwrap();
    CHECK(s.read_timeout().unwrap().is_none());
    auto zero = s.set_write_timeout(Duration());
    CHECK(zero.is_err());
    CHECK_TEXT("cannot set a 0 duration timeout", alloc::fmt::format<"{}">(zero.unwrap_err()));

    // A read time-out ends a read with WouldBlock; non-blocking does too.
    s.set_read_timeout(Duration::from_millis(20)).unwrap();
    u8 b[4];
    CHECK(s.read(b).unwrap_err().kind() == ErrorKind::WouldBlock);
    s.set_read_timeout(core::None).unwrap();
    s.set_nonblocking(true).unwrap();
    CHECK(s.read(b).unwrap_err().kind() == ErrorKind::WouldBlock);
    s.set_nonblocking(false).unwrap();
    CHECK(s.take_error().unwrap().is_none());

    // try_clone: a second close-on-exec descriptor of the same connection.
    TcpStream c = s.try_clone().unwrap();
    CHECK(c.as_raw_fd() >= 3 && c.as_raw_fd() != s.as_raw_fd());
    CHECK((::fcntl(c.as_raw_fd(), F_GETFD) & FD_CLOEXEC) != 0);
    c.write_all(bytes("x")).unwrap();
    CHECK_EQ(p.server.read(b).unwrap(), 1u);

    auto l6 = TcpListener::bind("[::1]:0");
    if (l6.is_ok()) {
        CHECK(l6.unwrap().only_v6().is_ok());
        // Linux fixes the option at bind time.
        CHECK(l6.unwrap().set_only_v6(true).unwrap_err().kind() == ErrorKind::InvalidInput);
    }
}

// With SIGPIPE at its default action, a write to a connection whose peer
// has gone must fail with BrokenPipe (or a reset) and the process live on.
TEST_CASE(writes_to_a_closed_peer_never_raise_sigpipe) {
    for (int vectored = 0; vectored < 2; ++vectored) {
        zt::ChildResult r = zt::run_in_child([vectored] {
            ::signal(SIGPIPE, SIG_DFL);
            Pair p = connected();
            { TcpStream gone = core::move(p.server); }
            ErrorKind kind = ErrorKind::Other;
            u8 chunk[4096] = {};
            for (int i = 0; i < 200; ++i) {
                zeph::io::IoSlice slices[] = {zeph::io::IoSlice(core::Slice<const u8>(chunk))};
                auto w = vectored ? p.client.write_vectored(slices) : p.client.write(chunk);
                if (w.is_err()) {
                    kind = w.unwrap_err_unchecked().kind();
                    break;
                }
                ::usleep(1000);
            }
            ::printf("%s\n", kind == ErrorKind::BrokenPipe        ? "pipe"
                             : kind == ErrorKind::ConnectionReset ? "reset"
                                                                  : "other");
        });
        CHECK(r.exited);
        CHECK_EQ(r.status, 0);
        CHECK(r.out_str() == "pipe\n" || r.out_str() == "reset\n");
    }
}

TEST_CASE(bind_falls_back_and_empty_lists) {
    TcpListener taken = TcpListener::bind("127.0.0.1:0").unwrap();
    const SocketAddr list[] = {taken.local_addr().unwrap(), SocketAddr::from_str("127.0.0.1:0").unwrap()};
    TcpListener second = TcpListener::bind(core::Slice<const SocketAddr>(list)).unwrap();
    CHECK(second.local_addr().unwrap() != taken.local_addr().unwrap());

    auto none = TcpListener::bind(core::Slice<const SocketAddr>());
    CHECK(none.is_err());
    CHECK_TEXT("could not resolve to any addresses", alloc::fmt::format<"{}">(none.unwrap_err()));
    // Every address failing: the last error.
    const SocketAddr both_taken[] = {taken.local_addr().unwrap(), taken.local_addr().unwrap()};
    CHECK(TcpListener::bind(core::Slice<const SocketAddr>(both_taken)).unwrap_err().kind() == ErrorKind::AddrInUse);
}

namespace {

void on_alarm(int) {}

struct Connector {
    SocketAddr addr;
    static void* run(void* p) {
        ::usleep(100000);  // after the alarm has interrupted accept
        auto* self = static_cast<Connector*>(p);
        TcpStream s = TcpStream::connect(self->addr).unwrap();
        s.write_all(bytes("late")).unwrap();
        return nullptr;
    }
};

}  // namespace

TEST_CASE(accept_retries_after_a_signal_and_incoming) {
    zt::ChildResult r = zt::run_in_child([] {
        struct sigaction sa = {};
        sa.sa_handler = on_alarm;  // no SA_RESTART: accept4 sees EINTR
        ::sigaction(SIGALRM, &sa, nullptr);
        TcpListener l = TcpListener::bind("127.0.0.1:0").unwrap();
        Connector c{l.local_addr().unwrap()};
        pthread_t t;
        ::pthread_create(&t, nullptr, &Connector::run, &c);
        itimerval it = {};
        it.it_value.tv_usec = 30000;
        ::setitimer(ITIMER_REAL, &it, nullptr);
        TcpAccept a = l.accept().unwrap();
        u8 buf[4];
        a.stream.read_exact(buf).unwrap();
        ::pthread_join(t, nullptr);
        ::printf("%.4s\n", reinterpret_cast<const char*>(buf));
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "late\n");

    TcpListener l = TcpListener::bind("127.0.0.1:0").unwrap();
    TcpStream c1 = TcpStream::connect(l.local_addr().unwrap()).unwrap();
    TcpStream c2 = TcpStream::connect(l.local_addr().unwrap()).unwrap();
    zeph::net::Incoming in = l.incoming();
    for (int i = 0; i < 2; ++i) {
        auto s = in.next();
        CHECK(s.is_some() && s.unwrap().is_ok());
    }
}

// io::copy from a file into a stream (sendfile), and from the stream into
// a file on the other side (the buffered loop): every byte arrives.
TEST_CASE(io_copy_through_a_stream) {
    char path[] = "/tmp/zeph_tcp_copy_XXXXXX";
    const int fd = ::mkstemp(path);
    alloc::vec::Vec<u8> data;
    for (usize i = 0; i < 300000; ++i) data.push(static_cast<u8>(i * 31 + (i >> 9)));
    CHECK(::write(fd, data.as_ptr(), data.len()) == static_cast<ssize_t>(data.len()));
    ::close(fd);
    Pair p = connected();
    zeph::fs::File in = zeph::fs::File::open(zeph::path::Path(Str::from_c_str(path))).unwrap();
    CHECK_EQ(zeph::io::copy(in, p.client).unwrap(), data.len());
    p.client.shutdown(Shutdown::Write).unwrap();
    alloc::vec::Vec<u8> got;
    p.server.read_to_end(got).unwrap();
    CHECK(got.len() == data.len() && ::memcmp(got.as_ptr(), data.as_ptr(), data.len()) == 0);
    ::unlink(path);

    // Stream to stream: the buffered loop.
    Pair q = connected();
    Pair r = connected();
    q.client.write_all(bytes("relayed")).unwrap();
    q.client.shutdown(Shutdown::Write).unwrap();
    CHECK_EQ(zeph::io::copy(q.server, r.client).unwrap(), 7u);
    r.client.shutdown(Shutdown::Write).unwrap();
    alloc::vec::Vec<u8> relayed;
    r.server.read_to_end(relayed).unwrap();
    CHECK_EQ(Str(reinterpret_cast<const char*>(relayed.as_ptr()), relayed.len()), "relayed");
}

TEST_CASE(debug_forms) {
    Pair p = connected();
    const SocketAddr local = p.client.local_addr().unwrap();
    const SocketAddr peer = p.client.peer_addr().unwrap();
    CHECK_TEXT(alloc::fmt::format<"TcpStream {{ addr: {}, peer: {}, fd: {} }}">(local, peer, p.client.as_raw_fd()),
               alloc::fmt::format<"{:?}">(p.client));
    CHECK_TEXT(alloc::fmt::format<"TcpListener {{ addr: {}, fd: {} }}">(p.listener.local_addr().unwrap(),
                                                                        p.listener.as_raw_fd()),
               alloc::fmt::format<"{:?}">(p.listener));
    CHECK_TEXT("Both", alloc::fmt::format<"{:?}">(Shutdown::Both));
    CHECK_TEXT(alloc::fmt::format<"Incoming {{ listener: {:?} }}">(p.listener),
               alloc::fmt::format<"{:?}">(p.listener.incoming()));
    // into_incoming owns the listener and still accepts.
    const SocketAddr where = p.listener.local_addr().unwrap();
    zeph::net::IntoIncoming owned = core::move(p.listener).into_incoming();
    TcpStream c = TcpStream::connect(where).unwrap();
    CHECK(owned.next().unwrap().is_ok());
    CHECK(alloc::fmt::format<"{:?}">(owned).as_str().len() > 0);
}
