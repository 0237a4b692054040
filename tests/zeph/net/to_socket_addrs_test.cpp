// Address resolution: the forms that need no lookup, the host:port split
// and its errors, lookups of localhost, a resolver failure (a name too long
// to look up, refused before any query leaves the machine) and an interior
// NUL.
#include "zeph/net/to_socket_addrs.hpp"

#include <string.h>

#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/net/net_test_support.hpp"
#include "zeph/sys_common/net.hpp"

using core::Str;
using zeph::io::ErrorKind;
using zeph::net::IpAddr;
using zeph::net::SocketAddr;
using zeph::net::SocketAddrs;
using zeph::net::to_socket_addrs;

namespace {

// The one address of a list of exactly one.
SocketAddr only(zeph::io::Result<SocketAddrs> r) {
    SocketAddrs list = core::move(r).unwrap();
    CHECK_EQ(list.len(), 1u);
    return list.next().unwrap();
}

}  // namespace

TEST_CASE(forms_without_lookup) {
    CHECK_TEXT("127.0.0.1:80", alloc::fmt::format<"{}">(only(to_socket_addrs("127.0.0.1:80"))));
    CHECK_TEXT("[::1]:80", alloc::fmt::format<"{}">(only(to_socket_addrs("::1", 80))));
    CHECK_TEXT("[::1]:80", alloc::fmt::format<"{}">(only(to_socket_addrs(IpAddr(zeph::net::IPV6_LOCALHOST), 80))));
    CHECK_TEXT("10.0.0.1:7", alloc::fmt::format<"{}">(only(to_socket_addrs("10.0.0.1", 7))));
    CHECK_TEXT("[::1%3]:9", alloc::fmt::format<"{}">(only(to_socket_addrs("[::1%3]:9"))));
    const SocketAddr list[] = {SocketAddr::from_str("1.1.1.1:1").unwrap(), SocketAddr::from_str("[::2]:2").unwrap()};
    SocketAddrs all = to_socket_addrs(core::Slice<const SocketAddr>(list)).unwrap();
    CHECK_EQ(all.len(), 2u);
    CHECK(all.next().unwrap() == list[0]);
    CHECK(all.next().unwrap() == list[1]);
    CHECK(all.next().is_none());
}

TEST_CASE(host_port_split_errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"localhost", "invalid socket address"},
        {"localhost:99999", "invalid port value"},
        {"localhost:", "invalid port value"},
        {"localhost:-1", "invalid port value"},
    };
    for (const Case& c : cases) {
        auto r = to_socket_addrs(c.text);
        CHECK(r.is_err());
        if (r.is_err()) {
            CHECK(r.unwrap_err_unchecked().kind() == ErrorKind::InvalidInput);
            CHECK_TEXT(c.message, alloc::fmt::format<"{}">(r.unwrap_err_unchecked()));
        }
    }
}

TEST_CASE(lookups) {
    // localhost comes from the hosts file: every result is a loopback
    // address with the requested port.
    SocketAddrs local = to_socket_addrs("localhost:80").unwrap();
    CHECK(!local.is_empty());
    while (auto a = local.next()) CHECK(a.unwrap().ip().is_loopback() && a.unwrap().port() == 80);
    // The last ':' separates: the host may hold colons of its own.
    SocketAddrs mapped = to_socket_addrs("::1:443").unwrap();
    CHECK(mapped.next().unwrap() == SocketAddr::from_str("[::1]:443").unwrap());

    // A scoped address is not in the address grammar: the resolver reads it.
    auto scoped = to_socket_addrs("fe80::1%2", 80);
    if (scoped.is_ok()) {
        SocketAddrs s = core::move(scoped).unwrap();
        CHECK(s.next().unwrap().port() == 80);
    }

    // A name longer than DNS allows fails inside the resolver.
    char name[301];
    ::memset(name, 'a', 300);
    name[300] = '\0';
    auto failed = to_socket_addrs(name, 80);
    CHECK(failed.is_err());
    if (failed.is_err()) {
        CHECK(failed.unwrap_err_unchecked().kind() == ErrorKind::Uncategorized);
        const alloc::string::String text = alloc::fmt::format<"{}">(failed.unwrap_err_unchecked());
        CHECK(text.as_str().len() > 38 && Str(text.as_str().data(), 38) == "failed to lookup address information: ");
    }

    auto nul = to_socket_addrs(Str("local\0host", 10), 80);
    CHECK(nul.is_err());
    CHECK_TEXT("data provided contains a nul byte", alloc::fmt::format<"{}">(nul.unwrap_err()));

    // LookupHost directly: the port is applied to every node.
    zeph::sys_common::net::LookupHost hosts = zeph::sys_common::net::LookupHost::from_str("localhost:1234").unwrap();
    CHECK_EQ(hosts.port(), 1234);
    CHECK_EQ(hosts.next().unwrap().port(), 1234);
}
