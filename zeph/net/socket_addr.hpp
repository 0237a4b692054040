// zeph::net::SocketAddrV4, SocketAddrV6 and SocketAddr: an IP address with a
// port, and their conversions to and from the kernel's sockaddr_in and
// sockaddr_in6.
//
//     SocketAddr a = SocketAddr::from_str("[::1%3]:8080").unwrap();  // scope id 3
//     SocketAddr b(IpAddr(IPV4_LOCALHOST), 80);                      // 127.0.0.1:80
//     b.set_ip(IpAddr(IPV6_LOCALHOST));                              // [::1]:80, flowinfo and scope 0
//
// Display: "1.2.3.4:80", "[::1]:80", "[::1%3]:80" (the scope id only when it
// is not 0; the flowinfo never); Debug is the same. Ports are held in host
// order; the kernel forms carry them in network order. SocketAddrV4 orders
// by address then port; SocketAddrV6 by segments, port, flowinfo, scope id;
// SocketAddr puts every V4 before every V6.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "zeph/net/ip_addr.hpp"
#include "zeph/net/parser.hpp"

// Declared at global scope so that this header needs no system include. Code that calls into_inner
// or the in_addr helpers must include netinet/in.h itself, since a call needs the complete type.
struct sockaddr_in;
struct sockaddr_in6;
struct in_addr;
struct in6_addr;

namespace zeph::net {

class SocketAddrV4 {
public:
    // Not explicit, and the port is taken in host order: pass 80, not an already swapped value.
    constexpr SocketAddrV4(Ipv4Addr ip, core::u16 port) : ip_(ip), port_(port) {}

    // Both parse functions end in the same parser: from_str only views its text as bytes first.
    // Trailing characters make the parse fail, and the error holds just the AddrKind.
    static core::Result<SocketAddrV4, AddrParseError> parse_ascii(core::Slice<const core::u8> text) {
        return parser::parse_socket_v4(text);
    }
    static core::Result<SocketAddrV4, AddrParseError> from_str(core::Str text) {
        return parser::parse_socket_v4(text.as_bytes());
    }

    // Refers to the stored address, so it sees a later set_ip and must not outlive this object.
    constexpr const Ipv4Addr& ip() const { return ip_; }
    constexpr void set_ip(Ipv4Addr ip) { ip_ = ip; }
    constexpr core::u16 port() const { return port_; }
    constexpr void set_port(core::u16 port) { port_ = port; }

    // The kernel form: AF_INET, the port in network order, sin_zero zero.
    ZEPH_EXPORT ::sockaddr_in into_inner() const;
    // Inverse of into_inner for address and port; the family field is ignored, so check it before
    // calling.
    ZEPH_EXPORT static SocketAddrV4 from_inner(const ::sockaddr_in& addr);

    friend constexpr bool operator==(const SocketAddrV4& a, const SocketAddrV4& b) {
        return a.ip_ == b.ip_ && a.port_ == b.port_;
    }
    friend constexpr bool operator!=(const SocketAddrV4& a, const SocketAddrV4& b) { return !(a == b); }
    friend constexpr bool operator<(const SocketAddrV4& a, const SocketAddrV4& b) {
        return a.ip_ != b.ip_ ? a.ip_ < b.ip_ : a.port_ < b.port_;
    }
    friend constexpr bool operator>(const SocketAddrV4& a, const SocketAddrV4& b) { return b < a; }
    friend constexpr bool operator<=(const SocketAddrV4& a, const SocketAddrV4& b) { return !(b < a); }
    friend constexpr bool operator>=(const SocketAddrV4& a, const SocketAddrV4& b) { return !(a < b); }

private:
    Ipv4Addr ip_;
    core::u16 port_;
};

class SocketAddrV6 {
public:
    // No argument has a default: a caller with no flowinfo or scope id passes 0 for each, as
    // SocketAddr does when built from an IpAddr.
    constexpr SocketAddrV6(Ipv6Addr ip, core::u16 port, core::u32 flowinfo, core::u32 scope_id)
        : ip_(ip), port_(port), flowinfo_(flowinfo), scope_id_(scope_id) {}

    static core::Result<SocketAddrV6, AddrParseError> parse_ascii(core::Slice<const core::u8> text) {
        return parser::parse_socket_v6(text);
    }
    static core::Result<SocketAddrV6, AddrParseError> from_str(core::Str text) {
        return parser::parse_socket_v6(text.as_bytes());
    }

    constexpr const Ipv6Addr& ip() const { return ip_; }
    // Replaces the address alone. The scope id stays, so a scope set for the old address also
    // applies to the new one until set_scope_id changes it.
    constexpr void set_ip(Ipv6Addr ip) { ip_ = ip; }
    constexpr core::u16 port() const { return port_; }
    constexpr void set_port(core::u16 port) { port_ = port; }
    constexpr core::u32 flowinfo() const { return flowinfo_; }
    constexpr void set_flowinfo(core::u32 flowinfo) { flowinfo_ = flowinfo; }
    constexpr core::u32 scope_id() const { return scope_id_; }
    constexpr void set_scope_id(core::u32 scope_id) { scope_id_ = scope_id; }

    // The kernel form: AF_INET6, the port in network order, flowinfo and
    // scope id as stored.
    ZEPH_EXPORT ::sockaddr_in6 into_inner() const;
    ZEPH_EXPORT static SocketAddrV6 from_inner(const ::sockaddr_in6& addr);

    // Compares flowinfo too, which Display leaves out, so two addresses that print the same text
    // can still be unequal.
    friend constexpr bool operator==(const SocketAddrV6& a, const SocketAddrV6& b) {
        return a.ip_ == b.ip_ && a.port_ == b.port_ && a.flowinfo_ == b.flowinfo_ && a.scope_id_ == b.scope_id_;
    }
    friend constexpr bool operator!=(const SocketAddrV6& a, const SocketAddrV6& b) { return !(a == b); }
    // Reads the same four fields as operator==, so two values are equal exactly when neither is
    // less than the other. A new field must go into both.
    friend constexpr bool operator<(const SocketAddrV6& a, const SocketAddrV6& b) {
        if (a.ip_ != b.ip_) return a.ip_ < b.ip_;
        if (a.port_ != b.port_) return a.port_ < b.port_;
        if (a.flowinfo_ != b.flowinfo_) return a.flowinfo_ < b.flowinfo_;
        return a.scope_id_ < b.scope_id_;
    }
    friend constexpr bool operator>(const SocketAddrV6& a, const SocketAddrV6& b) { return b < a; }
    friend constexpr bool operator<=(const SocketAddrV6& a, const SocketAddrV6& b) { return !(b < a); }
    friend constexpr bool operator>=(const SocketAddrV6& a, const SocketAddrV6& b) { return !(a < b); }

private:
    Ipv6Addr ip_;
    core::u16 port_;
    // Passed to and from sin6_flowinfo without a byte swap, unlike the port, so it is held in
    // whatever byte order the caller or kernel gave it.
    core::u32 flowinfo_;
    // 0 means no scope: the text form then drops the "%" part altogether.
    core::u32 scope_id_;
};

// A tagged union of the two address types. is_v6_ names the live member, so every change of family
// must set the flag and the member together.
class SocketAddr {
public:
    // These two constructors are implicit, so a SocketAddrV4 or SocketAddrV6 can be passed
    // wherever a SocketAddr is expected.
    constexpr SocketAddr(SocketAddrV4 v4) : is_v6_(false), v4_(v4) {}
    constexpr SocketAddr(SocketAddrV6 v6) : is_v6_(true), v6_(v6) {}
    // V4 for an IPv4 ip; V6 with flowinfo and scope id 0 otherwise.
    constexpr SocketAddr(IpAddr ip, core::u16 port) : is_v6_(false), v4_(IPV4_UNSPECIFIED, 0) {
        // The initializer list has made v4_ live with a placeholder. For an IPv6 address the flag
        // flips and the assignment makes v6_ the live member instead.
        if (ip.is_ipv6()) {
            is_v6_ = true;
            v6_ = SocketAddrV6(ip.v6_unchecked(), port, 0, 0);
        } else {
            v4_ = SocketAddrV4(ip.v4_unchecked(), port);
        }
    }
    static constexpr SocketAddr new_(IpAddr ip, core::u16 port) { return SocketAddr(ip, port); }

    static core::Result<SocketAddr, AddrParseError> parse_ascii(core::Slice<const core::u8> text) {
        return parser::parse_socket(text);
    }
    static core::Result<SocketAddr, AddrParseError> from_str(core::Str text) {
        return parser::parse_socket(text.as_bytes());
    }

    constexpr bool is_ipv4() const { return !is_v6_; }
    constexpr bool is_ipv6() const { return is_v6_; }
    // Neither accessor checks the flag, so call is_ipv4 or is_ipv6 first. The reference points
    // into the union and is stale once set_ip switches the family.
    constexpr const SocketAddrV4& v4_unchecked() const { return v4_; }
    constexpr const SocketAddrV6& v6_unchecked() const { return v6_; }

    // Returns a new IpAddr by value, because the stored address is an Ipv4Addr or an Ipv6Addr and
    // there is no IpAddr inside to refer to.
    constexpr IpAddr ip() const { return is_v6_ ? IpAddr(v6_.ip()) : IpAddr(v4_.ip()); }
    // Same family: only the ip changes. Other family: the whole value becomes
    // SocketAddr(ip, port()), losing flowinfo and scope id.
    constexpr void set_ip(IpAddr ip) {
        // The family switch builds a complete temporary, reading port() from the old member,
        // before *this is overwritten. That order is what carries the port across.
        if (ip.is_ipv6() && is_v6_)
            v6_.set_ip(ip.v6_unchecked());
        else if (ip.is_ipv4() && !is_v6_)
            v4_.set_ip(ip.v4_unchecked());
        else
            *this = SocketAddr(ip, port());
    }
    constexpr core::u16 port() const { return is_v6_ ? v6_.port() : v4_.port(); }
    constexpr void set_port(core::u16 port) {
        if (is_v6_)
            v6_.set_port(port);
        else
            v4_.set_port(port);
    }

    friend constexpr bool operator==(const SocketAddr& a, const SocketAddr& b) {
        // Must come first: past this line both sides have the same live member, so one flag picks
        // it for both. An IPv4 address never equals its IPv4-mapped IPv6 form.
        if (a.is_v6_ != b.is_v6_) return false;
        return a.is_v6_ ? a.v6_ == b.v6_ : a.v4_ == b.v4_;
    }
    friend constexpr bool operator!=(const SocketAddr& a, const SocketAddr& b) { return !(a == b); }
    friend constexpr bool operator<(const SocketAddr& a, const SocketAddr& b) {
        // With different families, b being V6 means a is V4 and sorts first; if b is V4 the result
        // is false.
        if (a.is_v6_ != b.is_v6_) return b.is_v6_;
        return a.is_v6_ ? a.v6_ < b.v6_ : a.v4_ < b.v4_;
    }
    friend constexpr bool operator>(const SocketAddr& a, const SocketAddr& b) { return b < a; }
    friend constexpr bool operator<=(const SocketAddr& a, const SocketAddr& b) { return !(b < a); }
    friend constexpr bool operator>=(const SocketAddr& a, const SocketAddr& b) { return !(a < b); }

private:
    // Set by each constructor and changed only through set_ip or assignment of a whole SocketAddr.
    bool is_v6_;
    union {
        SocketAddrV4 v4_;
        SocketAddrV6 v6_;
    };
};

// The kernel's in_addr / in6_addr, octet for octet.
ZEPH_EXPORT Ipv4Addr ipv4_from_in_addr(const ::in_addr& a);
// The octets are copied as they stand, already in network order, so the result can go into
// sin_addr without htonl.
ZEPH_EXPORT ::in_addr ipv4_to_in_addr(Ipv4Addr a);
ZEPH_EXPORT Ipv6Addr ipv6_from_in6_addr(const ::in6_addr& a);
ZEPH_EXPORT ::in6_addr ipv6_to_in6_addr(const Ipv6Addr& a);

namespace internal {

inline constexpr core::usize SOCKET_V4_TEXT_MAX = 21;
// Brackets, "%" and ":" take 4, eight full hex groups 39, a scope id up to 10 digits and a port 5:
// 4 + 39 + 10 + 5 = 58.
inline constexpr core::usize SOCKET_V6_TEXT_MAX = 58;
// Both writers trust out to hold the matching TEXT_MAX chars and do no bounds check. They return
// the count written, which the caller needs because the text is not terminated.
ZEPH_EXPORT core::usize write_socket_v4(char* out, const SocketAddrV4& a);
ZEPH_EXPORT core::usize write_socket_v6(char* out, const SocketAddrV6& a);

}  // namespace internal

}  // namespace zeph::net

template <> struct core::fmt::Display<zeph::net::SocketAddrV4> {
    ZEPH_EXPORT static Result fmt(const zeph::net::SocketAddrV4& a, Formatter& f);
};
template <> struct core::fmt::Display<zeph::net::SocketAddrV6> {
    ZEPH_EXPORT static Result fmt(const zeph::net::SocketAddrV6& a, Formatter& f);
};
// Picks the formatter by the flag, which makes the unchecked access valid; width and precision are
// handled there.
template <> struct core::fmt::Display<zeph::net::SocketAddr> {
    static Result fmt(const zeph::net::SocketAddr& a, Formatter& f) {
        return a.is_ipv6() ? Display<zeph::net::SocketAddrV6>::fmt(a.v6_unchecked(), f)
                           : Display<zeph::net::SocketAddrV4>::fmt(a.v4_unchecked(), f);
    }
};
// The Debug forms inherit fmt, so a change to a Display text also changes the Debug output of
// types that hold an address, such as TcpStream.
template <> struct core::fmt::Debug<zeph::net::SocketAddrV4> : core::fmt::Display<zeph::net::SocketAddrV4> {};
template <> struct core::fmt::Debug<zeph::net::SocketAddrV6> : core::fmt::Display<zeph::net::SocketAddrV6> {};
template <> struct core::fmt::Debug<zeph::net::SocketAddr> : core::fmt::Display<zeph::net::SocketAddr> {};
