// UDP over loopback: send_to/recv_from and peek_from between two sockets,
// connect with send/recv, a Python peer, the empty address list, option
// round trips (including the refusal of values above the kernel's int),
// multicast membership on loopback, Debug.
#include "zeph/net/udp.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/harness/harness.hpp"
#include "tests/support/python.hpp"
#include "tests/zeph/net/net_test_support.hpp"

using core::Str;
using core::u8;
using core::usize;
using core::time::Duration;
using net_test::bytes;
using zeph::io::ErrorKind;
using zeph::net::Ipv4Addr;
using zeph::net::RecvFrom;
using zeph::net::SocketAddr;
using zeph::net::UdpSocket;

// Runs the same exchange over IPv4 and, where the host has it, IPv6. Binding port 0 lets the
// kernel pick a free port, so both addresses are read back before they can serve as a destination
// or an expected sender.
TEST_CASE(datagrams_between_two_sockets) {
    for (const char* where : {"127.0.0.1:0", "[::1]:0"}) {
        auto ar = UdpSocket::bind(where);
        if (ar.is_err()) continue;  // no IPv6 here
        UdpSocket a = core::move(ar).unwrap();
        // The first bind has shown that the address family works, so a failure here is a real
        // error and is unwrapped.
        UdpSocket b = UdpSocket::bind(where).unwrap();
        const SocketAddr a_addr = a.local_addr().unwrap();
        const SocketAddr b_addr = b.local_addr().unwrap();
        // Turns a datagram that does not arrive into a failed unwrap instead of a hang.
        b.set_read_timeout(Duration::from_secs(5)).unwrap();

        CHECK_EQ(a.send_to(bytes("first"), b_addr).unwrap(), 5u);
        u8 buf[16];
        // Peeking leaves the datagram queued. If it were consumed here, the recv_from below would
        // find nothing and time out.
        RecvFrom peeked = b.peek_from(buf).unwrap();
        CHECK(peeked.len == 5 && peeked.addr == a_addr);
        RecvFrom got = b.recv_from(buf).unwrap();
        CHECK(got.len == 5 && got.addr == a_addr && ::memcmp(buf, "first", 5) == 0);

        // A datagram longer than the buffer is cut to it.
        a.send_to(bytes("0123456789"), b_addr).unwrap();
        // Offers 4 of the 10 bytes; the other six are dropped with the datagram. Were they kept,
        // the receive after connect would also return 6, for "456789", which is why the contents
        // are compared there as well as the length.
        CHECK_EQ(b.recv_from(core::Slice<u8>(buf, 4)).unwrap().len, 4u);

        // Connecting a UDP socket sends nothing. It fixes the destination that send, which takes
        // no address, relies on.
        a.connect(b_addr).unwrap();
        CHECK(a.peer_addr().unwrap() == b_addr);
        a.send(bytes("second")).unwrap();
        CHECK_EQ(b.peek(buf).unwrap(), 6u);
        CHECK_EQ(b.recv(buf).unwrap(), 6u);
        CHECK(::memcmp(buf, "second", 6) == 0);
    }
}

TEST_CASE(python_peer) {
    // Bound before Python starts, so the script's first datagram finds the port open.
    UdpSocket s = UdpSocket::bind("127.0.0.1:0").unwrap();
    s.set_read_timeout(Duration::from_secs(10)).unwrap();
    char port[16];
    ::snprintf(port, sizeof port, "%u", s.local_addr().unwrap().port());
    const char* args[] = {port, nullptr};
    // Python sends one datagram and echoes back the reply reversed.
    zt_support::PyChild py = zt_support::spawn_python(
        "import socket, sys\n"
        "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.settimeout(10)\n"
        "u.sendto(b'from python', ('127.0.0.1', int(sys.argv[1])))\n"
        "data, addr = u.recvfrom(100)\n"
        "u.sendto(data[::-1], addr)\n",
        args);
    u8 buf[64];
    RecvFrom got = s.recv_from(buf).unwrap();
    CHECK(got.len == 11 && ::memcmp(buf, "from python", 11) == 0);
    // The script's port is picked by its own kernel call, so just the IP can be predicted. The
    // full address in got.addr is what the reply needs.
    CHECK(got.addr.ip() == zeph::net::IpAddr(zeph::net::IPV4_LOCALHOST));
    // The script reverses "olleh", so reading "hello" shows that the reply went through Python.
    s.send_to(bytes("olleh"), got.addr).unwrap();
    RecvFrom back = s.recv_from(buf).unwrap();
    CHECK(back.len == 5 && ::memcmp(buf, "hello", 5) == 0);
    CHECK_EQ(py.finish(), 0);
}

TEST_CASE(errors_and_options) {
    UdpSocket s = UdpSocket::bind("127.0.0.1:0").unwrap();
    // With an empty list there is no send to attempt and so no system error to pass on; a fixed
    // message is expected instead.
    auto none = s.send_to(bytes("x"), core::Slice<const SocketAddr>());
    CHECK(none.is_err());
    CHECK_TEXT("no addresses to send data to", alloc::fmt::format<"{}">(none.unwrap_err()));

    s.set_broadcast(true).unwrap();
    CHECK(s.broadcast().unwrap());
    // Linux has multicast loopback on by default, so reading back false shows that the setter took
    // effect.
    s.set_multicast_loop_v4(false).unwrap();
    CHECK(!s.multicast_loop_v4().unwrap());
    s.set_multicast_ttl_v4(9).unwrap();
    CHECK_EQ(s.multicast_ttl_v4().unwrap(), 9u);
    // 0x80000000 is one more than the largest int, 2147483647. The next check confirms that the
    // refusal left the earlier 9 in place.
    CHECK(s.set_multicast_ttl_v4(0x8000'0000u).unwrap_err().kind() == ErrorKind::InvalidInput);
    CHECK_EQ(s.multicast_ttl_v4().unwrap(), 9u);
    s.set_ttl(3).unwrap();
    CHECK_EQ(s.ttl().unwrap(), 3u);
    // Converted to int this would be -1, which Linux accepts as a request for the default TTL, so
    // the value has to be refused before the conversion.
    CHECK(s.set_ttl(0xffff'ffffu).unwrap_err().kind() == ErrorKind::InvalidInput);
    s.set_write_timeout(Duration::from_secs(2)).unwrap();
    CHECK(s.write_timeout().unwrap().unwrap() == Duration::from_secs(2));
    CHECK(s.take_error().unwrap().is_none());

    // No read timeout is set on s and nothing is queued, so a blocking recv would wait forever
    // here.
    s.set_nonblocking(true).unwrap();
    u8 buf[4];
    CHECK(s.recv(buf).unwrap_err().kind() == ErrorKind::WouldBlock);

    // Membership of a multicast group on the loopback interface, where the
    // kernel offers it; a join that works must also be undone.
    const Ipv4Addr group(239, 255, 77, 1);
    if (s.join_multicast_v4(group, zeph::net::IPV4_LOCALHOST).is_ok())
        CHECK(s.leave_multicast_v4(group, zeph::net::IPV4_LOCALHOST).is_ok());
    auto s6 = UdpSocket::bind("[::1]:0");
    if (s6.is_ok()) {
        s6.unwrap().set_multicast_loop_v6(false).unwrap();
        CHECK(!s6.unwrap().multicast_loop_v6().unwrap());
        // ff02 groups have link-local scope, so the join has to name an interface; index 1 is
        // normally the loopback on Linux.
        const zeph::net::Ipv6Addr group6(0xff02, 0, 0, 0, 0, 0, 0, 0x1234);
        if (s6.unwrap().join_multicast_v6(group6, 1).is_ok()) CHECK(s6.unwrap().leave_multicast_v6(group6, 1).is_ok());
    }

    UdpSocket c = s.try_clone().unwrap();
    CHECK(c.local_addr().unwrap() == s.local_addr().unwrap());
    // The port and descriptor vary between runs, so the expected text is built from the live
    // socket. Doubled braces in the format stand for literal ones.
    CHECK_TEXT(alloc::fmt::format<"UdpSocket {{ addr: {}, fd: {} }}">(s.local_addr().unwrap(), s.as_raw_fd()),
               alloc::fmt::format<"{:?}">(s));
}
