// zeph::net::to_socket_addrs: how every connect, bind and send_to accepts
// its address, and SocketAddrs, the finite list it yields.
//
//     TcpStream::connect(SocketAddr(IpAddr(IPV4_LOCALHOST), 80));   // no lookup
//     TcpStream::connect("127.0.0.1:80");                           // parsed, no lookup
//     TcpStream::connect("localhost:80");                           // getaddrinfo("localhost")
//     TcpStream::connect("localhost", 80);                          // the same, host and port apart
//     TcpStream::connect(IpAddr(IPV6_LOCALHOST), 80);               // [::1]:80
//
// The accepted forms are the overloads of to_socket_addrs below; the
// ToSocketAddrs concept names "arguments that to_socket_addrs takes":
// - a SocketAddr, SocketAddrV4 or SocketAddrV6, or an IP address with a
//   port: exactly that address (SocketAddrs holds one inline: no allocation);
// - a slice of SocketAddr: its elements, copied;
// - a string: the socket-address text (zeph/net/parser.hpp), else a lookup of
//   "host:port" (split at the last ':'; no ':' is InvalidInput "invalid
//   socket address", a bad port InvalidInput "invalid port value");
// - a host string and a port: an IPv4 or IPv6 address text with the port,
//   else a lookup of the host.
// A failed lookup is an error; an empty result is an empty list.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/net/ip_addr.hpp"
#include "zeph/net/socket_addr.hpp"

namespace zeph::net {

// The addresses a to_socket_addrs call produced, consumed front to back.
class SocketAddrs {
public:
    SocketAddrs() : one_(), pos_(0) {}
    explicit SocketAddrs(SocketAddr one) : one_(one), pos_(0) {}
    explicit SocketAddrs(::alloc::vec::Vec<SocketAddr>&& many) : one_(), many_(core::move(many)), pos_(0) {}

    core::Option<SocketAddr> next() {
        if (one_.is_some()) {
            core::Option<SocketAddr> r = one_;
            one_ = core::None;
            return r;
        }
        if (pos_ < many_.len()) return many_[pos_++];
        return core::None;
    }
    // How many are left.
    core::usize len() const { return (one_.is_some() ? 1 : 0) + (many_.len() - pos_); }
    bool is_empty() const { return len() == 0; }
    // The addresses not yet taken.
    core::Slice<const SocketAddr> remaining() const {
        if (one_.is_some()) return core::Slice<const SocketAddr>(&one_.unwrap_unchecked(), 1);
        return core::Slice<const SocketAddr>(many_.as_ptr() + pos_, many_.len() - pos_);
    }

private:
    core::Option<SocketAddr> one_;
    ::alloc::vec::Vec<SocketAddr> many_;
    core::usize pos_;
};

inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddr& a) { return core::Ok(SocketAddrs(a)); }
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV4& a) { return core::Ok(SocketAddrs(SocketAddr(a))); }
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV6& a) { return core::Ok(SocketAddrs(SocketAddr(a))); }
inline io::Result<SocketAddrs> to_socket_addrs(const IpAddr& ip, core::u16 port) {
    return core::Ok(SocketAddrs(SocketAddr(ip, port)));
}
inline io::Result<SocketAddrs> to_socket_addrs(const Ipv4Addr& ip, core::u16 port) {
    return core::Ok(SocketAddrs(SocketAddr(SocketAddrV4(ip, port))));
}
inline io::Result<SocketAddrs> to_socket_addrs(const Ipv6Addr& ip, core::u16 port) {
    return core::Ok(SocketAddrs(SocketAddr(SocketAddrV6(ip, port, 0, 0))));
}
ZEPH_EXPORT io::Result<SocketAddrs> to_socket_addrs(core::Slice<const SocketAddr> list);
ZEPH_EXPORT io::Result<SocketAddrs> to_socket_addrs(core::Str text);
ZEPH_EXPORT io::Result<SocketAddrs> to_socket_addrs(core::Str host, core::u16 port);
inline io::Result<SocketAddrs> to_socket_addrs(const char* text) {
    return to_socket_addrs(core::Str::from_c_str(text));
}
inline io::Result<SocketAddrs> to_socket_addrs(const char* host, core::u16 port) {
    return to_socket_addrs(core::Str::from_c_str(host), port);
}
inline io::Result<SocketAddrs> to_socket_addrs(const ::alloc::string::String& text) {
    return to_socket_addrs(text.as_str());
}
inline io::Result<SocketAddrs> to_socket_addrs(const ::alloc::string::String& host, core::u16 port) {
    return to_socket_addrs(host.as_str(), port);
}

template <class... A>
concept ToSocketAddrs = requires(const A&... a) {
    { to_socket_addrs(a...) } -> core::same_as<io::Result<SocketAddrs>>;
};

}  // namespace zeph::net

// Debug: the addresses not yet taken, as a list.
template <> struct core::fmt::Debug<zeph::net::SocketAddrs> {
    static Result fmt(const zeph::net::SocketAddrs& a, Formatter& f) {
        const core::Slice<const zeph::net::SocketAddr> rest = a.remaining();
        return f.debug_list().entries(rest.begin(), rest.end()).finish();
    }
};
