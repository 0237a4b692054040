// Socket addresses: Display with and without the scope id and with padding,
// accessors and set_ip across families, ordering, and the kernel forms
// (byte for byte, network order, zeroed padding).
#include "zeph/net/socket_addr.hpp"

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "alloc/fmt.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/net/net_test_support.hpp"

using alloc::fmt::format;
using core::Str;
using zeph::net::IpAddr;
using zeph::net::Ipv4Addr;
using zeph::net::Ipv6Addr;
using zeph::net::SocketAddr;
using zeph::net::SocketAddrV4;
using zeph::net::SocketAddrV6;

namespace {

// Takes either family. The text must be valid, since the result is unwrapped without a check.
SocketAddr sa(const char* text) { return SocketAddr::from_str(Str::from_c_str(text)).unwrap(); }

}  // namespace

TEST_CASE(display_forms) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Rows whose two texts differ show what is normalised: a port loses leading zeros, scope id 0
    // is left out, and zero groups are shortened with a mapped IPv4 tail kept dotted.
    const Case cases[] = {
        {"1.2.3.4:80", "1.2.3.4:80"},
        {"1.2.3.4:080", "1.2.3.4:80"},
        {"255.255.255.255:65535", "255.255.255.255:65535"},
        {"[::1]:8080", "[::1]:8080"},
        {"[::1%3]:8080", "[::1%3]:8080"},
        {"[::1%0]:1", "[::1]:1"},
        {"[0:0:0:0:0:ffff:1.2.3.4%4294967295]:65535", "[::ffff:1.2.3.4%4294967295]:65535"},
    };
    for (const Case& c : cases) {
        CHECK_TEXT(c.shown, format<"{}">(sa(c.text)));
        CHECK_TEXT(c.shown, format<"{:?}">(sa(c.text)));
    }
    // The flowinfo is never shown.
    CHECK_TEXT("[::1]:1", format<"{}">(SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 77, 0)));
    // Width applies to the whole text, not to the address alone: nine characters in a width of 14
    // get five spaces.
    CHECK_TEXT("     1.2.3.4:5", format<"{:>14}">(sa("1.2.3.4:5")));
    CHECK_TEXT("[::]:0------", format<"{:-<12}">(sa("[::]:0")));
    // Precision cuts the finished text after four characters, even inside the brackets.
    CHECK_TEXT("[::1", format<"{:.4}">(sa("[::1]:80")));
}

TEST_CASE(accessors_and_set_ip) {
    SocketAddr a(IpAddr(Ipv4Addr(127, 0, 0, 1)), 80);
    CHECK(a.is_ipv4() && a.port() == 80);
    a.set_port(81);
    a.set_ip(IpAddr(Ipv4Addr(10, 0, 0, 1)));
    CHECK_TEXT("10.0.0.1:81", format<"{}">(a));
    // Changing the family replaces the address form, but the port set earlier, 81, must carry
    // over.
    a.set_ip(IpAddr(zeph::net::IPV6_LOCALHOST));
    CHECK(a.is_ipv6());
    CHECK_TEXT("[::1]:81", format<"{}">(a));

    // Same family keeps flowinfo and scope id; the other family drops them.
    SocketAddr b(SocketAddrV6(zeph::net::IPV6_LOCALHOST, 9, 5, 6));
    // The starting value has port 9, flowinfo 5 and scope id 6.
    b.set_ip(IpAddr(zeph::net::IPV6_UNSPECIFIED));
    CHECK(b.v6_unchecked().flowinfo() == 5 && b.v6_unchecked().scope_id() == 6);
    // The detour through IPv4 is the point: that form cannot hold flowinfo or scope id, so
    // returning to IPv6 finds them zero, while port 9 survives.
    b.set_ip(IpAddr(Ipv4Addr(1, 1, 1, 1)));
    b.set_ip(IpAddr(zeph::net::IPV6_UNSPECIFIED));
    CHECK(b.v6_unchecked().flowinfo() == 0 && b.v6_unchecked().scope_id() == 0 && b.port() == 9);
    CHECK(SocketAddr::new_(IpAddr(zeph::net::IPV6_LOCALHOST), 3) ==
          SocketAddr(SocketAddrV6(zeph::net::IPV6_LOCALHOST, 3, 0, 0)));
}

TEST_CASE(ordering) {
    CHECK(sa("1.2.3.4:9") < sa("1.2.3.5:1"));  // address first
    CHECK(sa("1.2.3.4:1") < sa("1.2.3.4:2"));
    // The highest IPv4 value against the lowest IPv6 one: the family decides before address or
    // port.
    CHECK(sa("255.255.255.255:65535") < sa("[::]:0"));
    // Flowinfo ranks above scope id: 1 against 2 decides, although the scope ids 9 and 0 point the
    // other way.
    CHECK(SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 1, 9) < SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 2, 0));
    CHECK(SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 1, 1) < SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 1, 2));
    CHECK(SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 0, 0) != SocketAddrV6(zeph::net::IPV6_LOCALHOST, 1, 0, 1));
    // Equality is on parsed values, so different spellings of address and port do not matter.
    CHECK(sa("[::1]:80") == sa("[0::1]:080"));
}

TEST_CASE(kernel_forms) {
    const sockaddr_in in = SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 0x1234).into_inner();
    // The family is in host order, here little-endian, and the port is in network order, high byte
    // first. The last eight bytes are padding, which the comparison includes, so they must be
    // zeroed.
    const unsigned char want_in[16] = {2, 0, 0x12, 0x34, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    CHECK(::memcmp(&in, want_in, 16) == 0);
    CHECK(SocketAddrV4::from_inner(in) == SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 0x1234));

    const SocketAddrV6 v6(Ipv6Addr(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1), 443, 0x01020304, 7);
    const sockaddr_in6 in6 = v6.into_inner();
    CHECK_EQ(in6.sin6_family, AF_INET6);
    CHECK_EQ(in6.sin6_port, htons(443));
    // Flowinfo and scope id are stored as given, without the byte swap the port gets.
    CHECK_EQ(in6.sin6_flowinfo, 0x01020304u);
    CHECK_EQ(in6.sin6_scope_id, 7u);
    CHECK_EQ(in6.sin6_addr.s6_addr[0], 0x20);
    CHECK_EQ(in6.sin6_addr.s6_addr[15], 1);
    CHECK(SocketAddrV6::from_inner(in6) == v6);

    in_addr ia;
    ia.s_addr = htonl(0x7f000001);
    CHECK(zeph::net::ipv4_from_in_addr(ia) == zeph::net::IPV4_LOCALHOST);
    CHECK(zeph::net::ipv6_from_in6_addr(zeph::net::ipv6_to_in6_addr(v6.ip())) == v6.ip());
}
