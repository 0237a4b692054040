// zeph::net::parser: the strict text forms of the address types, and their
// error AddrParseError.
//
//     auto ip = zeph::net::Ipv4Addr::from_str("10.0.0.1");          // Ok
//     auto sa = zeph::net::SocketAddr::parse_ascii(bytes);           // on raw bytes
//     auto bad = zeph::net::Ipv6Addr::from_str("1::2::3");           // Err(Ipv6)
//
// The grammar is deliberately narrow: IPv4 is exactly four decimal octets
// without leading zeros (no hex, octal or short forms); IPv6 is the RFC 4291
// text form with at most one "::" and an optional trailing dotted IPv4 part;
// socket addresses are "ip:port" and "[ipv6%scope]:port". Every sub-parser
// is atomic (it consumes nothing when it fails), a parse succeeds only when
// the whole input is used, and an error carries only the kind of the type
// that was being parsed, never a position. Nothing here allocates or panics.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace zeph::net {

class Ipv4Addr;
class Ipv6Addr;
class IpAddr;
class SocketAddrV4;
class SocketAddrV6;
class SocketAddr;

// Which type a failed parse was for.
enum class AddrKind : core::u8 { Ip, Ipv4, Ipv6, Socket, SocketV4, SocketV6 };

class AddrParseError {
public:
    constexpr explicit AddrParseError(AddrKind kind) : kind_(kind) {}
    constexpr AddrKind kind() const { return kind_; }
    // The fixed text of the kind ("invalid IPv4 address syntax", ...).
    ZEPH_EXPORT core::Str description() const;

    friend constexpr bool operator==(AddrParseError a, AddrParseError b) { return a.kind_ == b.kind_; }

private:
    AddrKind kind_;
};

namespace parser {

// The parsers behind each type's parse_ascii and from_str.
ZEPH_EXPORT core::Result<Ipv4Addr, AddrParseError> parse_ipv4(core::Slice<const core::u8> text);
ZEPH_EXPORT core::Result<Ipv6Addr, AddrParseError> parse_ipv6(core::Slice<const core::u8> text);
ZEPH_EXPORT core::Result<IpAddr, AddrParseError> parse_ip(core::Slice<const core::u8> text);
ZEPH_EXPORT core::Result<SocketAddrV4, AddrParseError> parse_socket_v4(core::Slice<const core::u8> text);
ZEPH_EXPORT core::Result<SocketAddrV6, AddrParseError> parse_socket_v6(core::Slice<const core::u8> text);
ZEPH_EXPORT core::Result<SocketAddr, AddrParseError> parse_socket(core::Slice<const core::u8> text);

}  // namespace parser

}  // namespace zeph::net

template <> struct core::fmt::Debug<zeph::net::AddrKind> {
    ZEPH_EXPORT static Result fmt(zeph::net::AddrKind kind, Formatter& f);
};
// The text itself, without padding.
template <> struct core::fmt::Display<zeph::net::AddrParseError> {
    static Result fmt(zeph::net::AddrParseError e, Formatter& f) { return f.write_str(e.description()); }
};
template <> struct core::fmt::Debug<zeph::net::AddrParseError> {
    ZEPH_EXPORT static Result fmt(zeph::net::AddrParseError e, Formatter& f);
};
