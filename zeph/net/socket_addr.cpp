/*
 * Moves addresses between the zeph types and the kernel's structs, and renders them as text. The
 * socket conversions take the address bytes from the in_addr and in6_addr helpers and swap the
 * port themselves. Display builds the whole text in a stack buffer through the internal writers,
 * then hands it to the formatter.
 */
#include "zeph/net/socket_addr.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

namespace zeph::net {

using core::u8;
using core::usize;

Ipv4Addr ipv4_from_in_addr(const ::in_addr& a) {
    u8 o[4];
    // s_addr lies in memory in network order, so its bytes are already the octets from left to
    // right and need no swap.
    __builtin_memcpy(o, &a.s_addr, 4);
    return Ipv4Addr::from_octets(o);
}

::in_addr ipv4_to_in_addr(Ipv4Addr a) {
    ::in_addr r;
    __builtin_memcpy(&r.s_addr, a.octets().data(), 4);
    return r;
}

Ipv6Addr ipv6_from_in6_addr(const ::in6_addr& a) {
    u8 o[16];
    __builtin_memcpy(o, &a, 16);
    return Ipv6Addr::from_octets(o);
}

::in6_addr ipv6_to_in6_addr(const Ipv6Addr& a) {
    ::in6_addr r;
    __builtin_memcpy(&r, a.octets().data(), 16);
    return r;
}

::sockaddr_in SocketAddrV4::into_inner() const {
    ::sockaddr_in s{};
    s.sin_family = AF_INET;
    // Port 8080 is 0x1F90; swapped to 0x901F, a little-endian host stores it as the bytes 1F 90,
    // which is network order.
    s.sin_port = __builtin_bswap16(port_);
    s.sin_addr = ipv4_to_in_addr(ip_);
    return s;
}

// sin_family is not read, so the caller must already know that addr holds an AF_INET address.
SocketAddrV4 SocketAddrV4::from_inner(const ::sockaddr_in& addr) {
    return SocketAddrV4(ipv4_from_in_addr(addr.sin_addr), __builtin_bswap16(addr.sin_port));
}

::sockaddr_in6 SocketAddrV6::into_inner() const {
    ::sockaddr_in6 s{};
    s.sin6_family = AF_INET6;
    s.sin6_port = __builtin_bswap16(port_);
    s.sin6_flowinfo = flowinfo_;
    s.sin6_addr = ipv6_to_in6_addr(ip_);
    s.sin6_scope_id = scope_id_;
    return s;
}

SocketAddrV6 SocketAddrV6::from_inner(const ::sockaddr_in6& addr) {
    return SocketAddrV6(ipv6_from_in6_addr(addr.sin6_addr), __builtin_bswap16(addr.sin6_port), addr.sin6_flowinfo,
                        addr.sin6_scope_id);
}

namespace internal {

usize write_socket_v4(char* out, const SocketAddrV4& a) {
    usize n = write_ipv4(out, a.ip());
    out[n++] = ':';
    return n + write_u32(out + n, a.port());
}

usize write_socket_v6(char* out, const SocketAddrV6& a) {
    usize n = 0;
    out[n++] = '[';
    n += write_ipv6(out + n, a.ip());
    if (a.scope_id() != 0) {
        out[n++] = '%';
        n += write_u32(out + n, a.scope_id());
    }
    out[n++] = ']';
    out[n++] = ':';
    return n + write_u32(out + n, a.port());
}

}  // namespace internal

}  // namespace zeph::net

core::fmt::Result core::fmt::Display<zeph::net::SocketAddrV4>::fmt(const zeph::net::SocketAddrV4& a, Formatter& f) {
    char buf[zeph::net::internal::SOCKET_V4_TEXT_MAX];
    const core::Str text(buf, zeph::net::internal::write_socket_v4(buf, a));
    // With neither width nor precision set there is nothing to pad, so the text goes out directly.
    if (f.width().is_none() && f.precision().is_none()) return f.write_str(text);
    return f.pad(text);
}

core::fmt::Result core::fmt::Display<zeph::net::SocketAddrV6>::fmt(const zeph::net::SocketAddrV6& a, Formatter& f) {
    char buf[zeph::net::internal::SOCKET_V6_TEXT_MAX];
    const core::Str text(buf, zeph::net::internal::write_socket_v6(buf, a));
    if (f.width().is_none() && f.precision().is_none()) return f.write_str(text);
    return f.pad(text);
}
