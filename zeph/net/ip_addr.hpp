// zeph::net::Ipv4Addr, Ipv6Addr and IpAddr: IP addresses as plain values,
// with their text forms, ordering and the IANA classification queries.
//
//     Ipv4Addr a = Ipv4Addr::from_str("192.0.2.1").unwrap();
//     Ipv6Addr b(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1);     // 2001:db8::1
//     IpAddr any = IpAddr(a);                            // either family
//     bool doc = a.is_documentation() && b.is_documentation();
//
// Display of an IPv6 address is the RFC 5952 text (lower-case hex, the
// longest run of two or more zero segments, the leftmost on a tie, as "::")
// except that an address whose first five segments are zero and whose sixth
// is 0 or ffff is shown with a dotted IPv4 tail: ::1.2.3.4 and
// ::ffff:1.2.3.4 (:: and ::1 stay as they are). Debug is the same text.
// Without width and precision the text is written straight to the sink;
// with either, the whole text is padded (and truncated) as one field.
// Addresses are stored in network order: octets() is the wire form.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "zeph/net/parser.hpp"

namespace zeph::net {

// The scopes of an IPv6 multicast address (RFC 7346).
enum class Ipv6MulticastScope : core::u8 {
    InterfaceLocal,
    LinkLocal,
    RealmLocal,
    AdminLocal,
    SiteLocal,
    OrganizationLocal,
    Global,
};

class Ipv6Addr;
class IpAddr;

// The octets of an address, by value (N is 4 or 16).
template <core::usize N> struct Octets {
    core::u8 values[N];
    constexpr core::u8 operator[](core::usize i) const { return values[i]; }
    constexpr const core::u8* data() const { return values; }
};

// The four octets are held as one 32-bit word whose bytes in memory are the
// octets in network order, so an address moves in one register.
class Ipv4Addr {
public:
    constexpr Ipv4Addr(core::u8 a, core::u8 b, core::u8 c, core::u8 d)
        : wire_(core::u32{a} | (core::u32{b} << 8) | (core::u32{c} << 16) | (core::u32{d} << 24)) {}
    static constexpr Ipv4Addr from_octets(const core::u8 (&o)[4]) { return Ipv4Addr(o[0], o[1], o[2], o[3]); }
    // The address as a 32-bit number, first octet highest.
    static constexpr Ipv4Addr from_bits(core::u32 bits) { return Ipv4Addr(Wire{}, __builtin_bswap32(bits)); }
    constexpr core::u32 to_bits() const { return __builtin_bswap32(wire_); }
    constexpr Octets<4> octets() const {
        return Octets<4>{{static_cast<core::u8>(wire_), static_cast<core::u8>(wire_ >> 8),
                          static_cast<core::u8>(wire_ >> 16), static_cast<core::u8>(wire_ >> 24)}};
    }

    static core::Result<Ipv4Addr, AddrParseError> parse_ascii(core::Slice<const core::u8> text) {
        return parser::parse_ipv4(text);
    }
    static core::Result<Ipv4Addr, AddrParseError> from_str(core::Str text) {
        return parser::parse_ipv4(text.as_bytes());
    }

    // 0.0.0.0
    constexpr bool is_unspecified() const { return to_bits() == 0; }
    // 127.0.0.0/8
    constexpr bool is_loopback() const { return octet(0) == 127; }
    // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 (RFC 1918)
    constexpr bool is_private() const {
        return octet(0) == 10 || (octet(0) == 172 && (octet(1) & 0xf0) == 16) || (octet(0) == 192 && octet(1) == 168);
    }
    // 169.254.0.0/16
    constexpr bool is_link_local() const { return octet(0) == 169 && octet(1) == 254; }
    // 100.64.0.0/10 (RFC 6598)
    constexpr bool is_shared() const { return octet(0) == 100 && (octet(1) & 0xc0) == 64; }
    // 198.18.0.0/15 (RFC 2544)
    constexpr bool is_benchmarking() const { return octet(0) == 198 && (octet(1) & 0xfe) == 18; }
    // 240.0.0.0/4 except the broadcast address
    constexpr bool is_reserved() const { return (octet(0) & 0xf0) == 240 && !is_broadcast(); }
    // 224.0.0.0/4
    constexpr bool is_multicast() const { return (octet(0) & 0xf0) == 224; }
    // 255.255.255.255
    constexpr bool is_broadcast() const { return to_bits() == 0xffff'ffff; }
    // 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24 (RFC 5737)
    constexpr bool is_documentation() const {
        const core::u32 net24 = to_bits() >> 8;
        return net24 == 0xc00002 || net24 == 0xc63364 || net24 == 0xcb0071;
    }
    // Reachable on the public internet by the IANA special-purpose registry:
    // none of 0.0.0.0/8, the private, shared, loopback, link-local,
    // documentation, benchmarking and reserved ranges, the broadcast
    // address, or 192.0.0.0/24 other than its two anycast addresses
    // 192.0.0.9 and 192.0.0.10.
    constexpr bool is_global() const {
        const bool protocol_assignment = octet(0) == 192 && octet(1) == 0 && octet(2) == 0;
        const bool anycast = protocol_assignment && (octet(3) == 9 || octet(3) == 10);
        return !(octet(0) == 0 || is_private() || is_shared() || is_loopback() || is_link_local() ||
                 (protocol_assignment && !anycast) || is_documentation() || is_benchmarking() || is_reserved() ||
                 is_broadcast());
    }

    // ::a.b.c.d and ::ffff:a.b.c.d
    constexpr Ipv6Addr to_ipv6_compatible() const;
    constexpr Ipv6Addr to_ipv6_mapped() const;

    friend constexpr bool operator==(Ipv4Addr a, Ipv4Addr b) { return a.to_bits() == b.to_bits(); }
    friend constexpr bool operator!=(Ipv4Addr a, Ipv4Addr b) { return a.to_bits() != b.to_bits(); }
    friend constexpr bool operator<(Ipv4Addr a, Ipv4Addr b) { return a.to_bits() < b.to_bits(); }
    friend constexpr bool operator>(Ipv4Addr a, Ipv4Addr b) { return b < a; }
    friend constexpr bool operator<=(Ipv4Addr a, Ipv4Addr b) { return !(b < a); }
    friend constexpr bool operator>=(Ipv4Addr a, Ipv4Addr b) { return !(a < b); }

private:
    struct Wire {};
    constexpr Ipv4Addr(Wire, core::u32 wire) : wire_(wire) {}
    constexpr core::u8 octet(int i) const { return static_cast<core::u8>(wire_ >> (8 * i)); }
    core::u32 wire_;
};

inline constexpr Ipv4Addr IPV4_LOCALHOST(127, 0, 0, 1);
inline constexpr Ipv4Addr IPV4_UNSPECIFIED(0, 0, 0, 0);
inline constexpr Ipv4Addr IPV4_BROADCAST(255, 255, 255, 255);

// Eight big-endian 16-bit segments, as Ipv6Addr::segments gives them.
struct Ipv6Segments {
    core::u16 values[8];
    constexpr core::u16 operator[](core::usize i) const { return values[i]; }
};

class Ipv6Addr {
public:
    constexpr Ipv6Addr(core::u16 a, core::u16 b, core::u16 c, core::u16 d, core::u16 e, core::u16 f, core::u16 g,
                       core::u16 h)
        : octets_{} {
        const core::u16 s[8] = {a, b, c, d, e, f, g, h};
        for (int i = 0; i < 8; ++i) {
            octets_[2 * i] = static_cast<core::u8>(s[i] >> 8);
            octets_[2 * i + 1] = static_cast<core::u8>(s[i]);
        }
    }
    static constexpr Ipv6Addr from_octets(const core::u8 (&o)[16]) {
        Ipv6Addr a(0, 0, 0, 0, 0, 0, 0, 0);
        for (int i = 0; i < 16; ++i) a.octets_[i] = o[i];
        return a;
    }
    static constexpr Ipv6Addr from_segments(const core::u16 (&s)[8]) {
        return Ipv6Addr(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    }
    static constexpr Ipv6Addr from_bits(core::u128 bits) {
        Ipv6Addr a(0, 0, 0, 0, 0, 0, 0, 0);
        for (int i = 15; i >= 0; --i, bits >>= 8) a.octets_[i] = static_cast<core::u8>(bits);
        return a;
    }
    constexpr core::u128 to_bits() const {
        core::u128 bits = 0;
        for (int i = 0; i < 16; ++i) bits = (bits << 8) | octets_[i];
        return bits;
    }
    constexpr Octets<16> octets() const {
        Octets<16> o{};
        for (int i = 0; i < 16; ++i) o.values[i] = octets_[i];
        return o;
    }
    constexpr core::u16 segment(core::usize i) const {
        return static_cast<core::u16>((core::u16{octets_[2 * i]} << 8) | octets_[2 * i + 1]);
    }
    constexpr Ipv6Segments segments() const {
        Ipv6Segments s{};
        for (core::usize i = 0; i < 8; ++i) s.values[i] = segment(i);
        return s;
    }

    static core::Result<Ipv6Addr, AddrParseError> parse_ascii(core::Slice<const core::u8> text) {
        return parser::parse_ipv6(text);
    }
    static core::Result<Ipv6Addr, AddrParseError> from_str(core::Str text) {
        return parser::parse_ipv6(text.as_bytes());
    }

    // ::
    constexpr bool is_unspecified() const { return to_bits() == 0; }
    // ::1
    constexpr bool is_loopback() const { return to_bits() == 1; }
    // ff00::/8
    constexpr bool is_multicast() const { return octets_[0] == 0xff; }
    // fc00::/7 (RFC 4193)
    constexpr bool is_unique_local() const { return (octets_[0] & 0xfe) == 0xfc; }
    // fe80::/10
    constexpr bool is_unicast_link_local() const { return octets_[0] == 0xfe && (octets_[1] & 0xc0) == 0x80; }
    // 2001:db8::/32 (RFC 3849)
    constexpr bool is_documentation() const { return segment(0) == 0x2001 && segment(1) == 0xdb8; }
    // 2001:2::/48 (RFC 5180)
    constexpr bool is_benchmarking() const { return segment(0) == 0x2001 && segment(1) == 2 && segment(2) == 0; }
    // Not multicast, and reachable by the IANA special-purpose registry;
    // multicast addresses are global when their scope is.
    ZEPH_EXPORT bool is_global() const;
    // The scope of a multicast address with a defined scope value.
    ZEPH_EXPORT core::Option<Ipv6MulticastScope> multicast_scope() const;

    // The IPv4 address of an IPv4-mapped (::ffff:a.b.c.d) or -compatible
    // (::a.b.c.d, which includes :: and ::1) address.
    constexpr core::Option<Ipv4Addr> to_ipv4() const {
        for (int i = 0; i < 10; ++i)
            if (octets_[i] != 0) return core::None;
        if ((octets_[10] == 0 && octets_[11] == 0) || (octets_[10] == 0xff && octets_[11] == 0xff))
            return Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]);
        return core::None;
    }
    // The IPv4 address of an IPv4-mapped address only.
    constexpr core::Option<Ipv4Addr> to_ipv4_mapped() const {
        for (int i = 0; i < 10; ++i)
            if (octets_[i] != 0) return core::None;
        if (octets_[10] == 0xff && octets_[11] == 0xff)
            return Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]);
        return core::None;
    }

    constexpr IpAddr to_canonical() const;

    friend constexpr bool operator==(const Ipv6Addr& a, const Ipv6Addr& b) { return a.to_bits() == b.to_bits(); }
    friend constexpr bool operator!=(const Ipv6Addr& a, const Ipv6Addr& b) { return a.to_bits() != b.to_bits(); }
    friend constexpr bool operator<(const Ipv6Addr& a, const Ipv6Addr& b) { return a.to_bits() < b.to_bits(); }
    friend constexpr bool operator>(const Ipv6Addr& a, const Ipv6Addr& b) { return b < a; }
    friend constexpr bool operator<=(const Ipv6Addr& a, const Ipv6Addr& b) { return !(b < a); }
    friend constexpr bool operator>=(const Ipv6Addr& a, const Ipv6Addr& b) { return !(a < b); }

private:
    core::u8 octets_[16];
};

inline constexpr Ipv6Addr IPV6_LOCALHOST(0, 0, 0, 0, 0, 0, 0, 1);
inline constexpr Ipv6Addr IPV6_UNSPECIFIED(0, 0, 0, 0, 0, 0, 0, 0);

constexpr Ipv6Addr Ipv4Addr::to_ipv6_compatible() const {
    return Ipv6Addr(0, 0, 0, 0, 0, 0, static_cast<core::u16>(to_bits() >> 16), static_cast<core::u16>(to_bits()));
}
constexpr Ipv6Addr Ipv4Addr::to_ipv6_mapped() const {
    return Ipv6Addr(0, 0, 0, 0, 0, 0xffff, static_cast<core::u16>(to_bits() >> 16), static_cast<core::u16>(to_bits()));
}

// Either family. IPv4 addresses order before IPv6 ones.
class IpAddr {
public:
    constexpr IpAddr(Ipv4Addr v4) : is_v6_(false), v4_(v4) {}
    constexpr IpAddr(Ipv6Addr v6) : is_v6_(true), v6_(v6) {}
    // From the octets of either length.
    constexpr IpAddr(const core::u8 (&o)[4]) : IpAddr(Ipv4Addr::from_octets(o)) {}
    constexpr IpAddr(const core::u8 (&o)[16]) : IpAddr(Ipv6Addr::from_octets(o)) {}

    static core::Result<IpAddr, AddrParseError> parse_ascii(core::Slice<const core::u8> text) {
        return parser::parse_ip(text);
    }
    static core::Result<IpAddr, AddrParseError> from_str(core::Str text) { return parser::parse_ip(text.as_bytes()); }

    constexpr bool is_ipv4() const { return !is_v6_; }
    constexpr bool is_ipv6() const { return is_v6_; }
    constexpr core::Option<Ipv4Addr> as_v4() const { return is_v6_ ? core::Option<Ipv4Addr>() : v4_; }
    constexpr core::Option<Ipv6Addr> as_v6() const { return is_v6_ ? core::Option<Ipv6Addr>(v6_) : core::None; }
    // The held address; only for the matching family.
    constexpr const Ipv4Addr& v4_unchecked() const { return v4_; }
    constexpr const Ipv6Addr& v6_unchecked() const { return v6_; }

    constexpr bool is_unspecified() const { return is_v6_ ? v6_.is_unspecified() : v4_.is_unspecified(); }
    constexpr bool is_loopback() const { return is_v6_ ? v6_.is_loopback() : v4_.is_loopback(); }
    constexpr bool is_multicast() const { return is_v6_ ? v6_.is_multicast() : v4_.is_multicast(); }
    constexpr bool is_documentation() const { return is_v6_ ? v6_.is_documentation() : v4_.is_documentation(); }
    constexpr bool is_benchmarking() const { return is_v6_ ? v6_.is_benchmarking() : v4_.is_benchmarking(); }
    bool is_global() const { return is_v6_ ? v6_.is_global() : v4_.is_global(); }
    // An IPv4-mapped IPv6 address becomes its IPv4 address.
    constexpr IpAddr to_canonical() const {
        if (is_v6_) return v6_.to_canonical();
        return *this;
    }

    friend constexpr bool operator==(const IpAddr& a, const IpAddr& b) {
        if (a.is_v6_ != b.is_v6_) return false;
        return a.is_v6_ ? a.v6_ == b.v6_ : a.v4_ == b.v4_;
    }
    friend constexpr bool operator!=(const IpAddr& a, const IpAddr& b) { return !(a == b); }
    friend constexpr bool operator<(const IpAddr& a, const IpAddr& b) {
        if (a.is_v6_ != b.is_v6_) return b.is_v6_;
        return a.is_v6_ ? a.v6_ < b.v6_ : a.v4_ < b.v4_;
    }
    friend constexpr bool operator>(const IpAddr& a, const IpAddr& b) { return b < a; }
    friend constexpr bool operator<=(const IpAddr& a, const IpAddr& b) { return !(b < a); }
    friend constexpr bool operator>=(const IpAddr& a, const IpAddr& b) { return !(a < b); }

private:
    bool is_v6_;
    union {
        Ipv4Addr v4_;
        Ipv6Addr v6_;
    };
};

// An IPv4-mapped address as its IPv4 address; any other as it is.
constexpr IpAddr Ipv6Addr::to_canonical() const {
    core::Option<Ipv4Addr> m = to_ipv4_mapped();
    if (m.is_some()) return IpAddr(m.unwrap_unchecked());
    return IpAddr(*this);
}

namespace internal {

// The longest texts, and the writers behind Display: each fills `out` and
// returns the byte count.
inline constexpr core::usize IPV4_TEXT_MAX = 15;
inline constexpr core::usize IPV6_TEXT_MAX = 39;
ZEPH_EXPORT core::usize write_ipv4(char* out, Ipv4Addr a);
ZEPH_EXPORT core::usize write_ipv6(char* out, const Ipv6Addr& a);
// Decimal digits of `n`; returns the count (at most 10).
ZEPH_EXPORT core::usize write_u32(char* out, core::u32 n);

}  // namespace internal

}  // namespace zeph::net

template <> struct core::fmt::Display<zeph::net::Ipv4Addr> {
    ZEPH_EXPORT static Result fmt(zeph::net::Ipv4Addr a, Formatter& f);
};
template <> struct core::fmt::Display<zeph::net::Ipv6Addr> {
    ZEPH_EXPORT static Result fmt(const zeph::net::Ipv6Addr& a, Formatter& f);
};
template <> struct core::fmt::Display<zeph::net::IpAddr> {
    static Result fmt(const zeph::net::IpAddr& a, Formatter& f) {
        return a.is_ipv6() ? Display<zeph::net::Ipv6Addr>::fmt(a.v6_unchecked(), f)
                           : Display<zeph::net::Ipv4Addr>::fmt(a.v4_unchecked(), f);
    }
};
template <> struct core::fmt::Debug<zeph::net::Ipv4Addr> : core::fmt::Display<zeph::net::Ipv4Addr> {};
template <> struct core::fmt::Debug<zeph::net::Ipv6Addr> : core::fmt::Display<zeph::net::Ipv6Addr> {};
template <> struct core::fmt::Debug<zeph::net::IpAddr> : core::fmt::Display<zeph::net::IpAddr> {};
template <> struct core::fmt::Debug<zeph::net::Ipv6MulticastScope> {
    ZEPH_EXPORT static Result fmt(zeph::net::Ipv6MulticastScope scope, Formatter& f);
};
