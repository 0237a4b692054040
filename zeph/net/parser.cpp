/*
 * Parses IP and socket address text with a cursor that moves over the caller's bytes. Each parse
 * function starts a cursor at the beginning, runs one reader and accepts the result only if the
 * whole input was used, so trailing bytes are an error. The readers build on one another: the
 * socket readers call the address readers and then read_port, and the IPv6 reader tries the IPv4
 * one for a dotted tail. An error records which kind of address was asked for, not where the text
 * went wrong.
 */
#include "zeph/net/parser.hpp"

#include "core/fmt/builders.hpp"
#include "zeph/net/ip_addr.hpp"
#include "zeph/net/socket_addr.hpp"

namespace zeph::net {

using core::u16;
using core::u32;
using core::u8;
using core::usize;

// The message depends only on the parse function that failed: bad text given to parse_ip reports
// an IP address, whichever family it resembled.
core::Str AddrParseError::description() const {
    switch (kind_) {
        case AddrKind::Ip: return "invalid IP address syntax";
        case AddrKind::Ipv4: return "invalid IPv4 address syntax";
        case AddrKind::Ipv6: return "invalid IPv6 address syntax";
        case AddrKind::Socket: return "invalid socket address syntax";
        case AddrKind::SocketV4: return "invalid IPv4 socket address syntax";
        case AddrKind::SocketV6: return "invalid IPv6 socket address syntax";
    }
    __builtin_unreachable();
}

namespace parser {
namespace {

// A cursor over the input. Each read_* either succeeds and moves past what
// it read, or fails and leaves the position where it was.
struct Parser {
    const u8* pos;
    const u8* end;

    bool at_end() const { return pos == end; }

    bool read_given(u8 c) {
        if (pos != end && *pos == c) {
            ++pos;
            return true;
        }
        return false;
    }

    // Digits of `radix` into T: at most `max_digits` of them (0: no limit),
    // failing on overflow, on no digit, and on a leading zero before
    // further digits unless `allow_leading_zero`.
    template <class T> bool read_number(u32 radix, usize max_digits, bool allow_leading_zero, T& out) {
        // Every failure below returns here, and `out` is written only on success.
        const u8* start = pos;
        const bool leading_zero = pos != end && *pos == '0';
        T result = 0;
        usize digits = 0;
        while (pos != end) {
            const u8 c = *pos;
            u32 d;
            // Setting bit 0x20 folds upper-case letters to lower case, so 'A' and 'a' both give
            // 10. Any other byte ends the number without failing; the caller decides whether it
            // may follow.
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (radix == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                d = (c | 0x20) - 'a' + 10;
            else
                break;
            ++digits;
            // One digit too many fails the whole number instead of ending it, so 12345 is not
            // taken as group 1234 followed by a 5.
            if (max_digits != 0 && digits > max_digits) {
                pos = start;
                return false;
            }
            // Overflow is judged in T. For a u16, 65536 reaches 6553, then 65530, and adding 6
            // fails.
            if (__builtin_mul_overflow(result, static_cast<T>(radix), &result) ||
                __builtin_add_overflow(result, static_cast<T>(d), &result)) {
                pos = start;
                return false;
            }
            ++pos;
        }
        if (digits == 0 || (!allow_leading_zero && leading_zero && digits > 1)) {
            pos = start;
            return false;
        }
        out = result;
        return true;
    }

    // Four decimal octets: the number rule (at most 3 digits, no leading
    // zero, at most 255) written out for radix 10, since this is the hot
    // path of every IPv4 text.
    bool read_ipv4(u8 (&octets)[4]) {
        core::u32 bits;
        if (!read_ipv4_bits(bits)) return false;
        octets[0] = static_cast<u8>(bits >> 24);
        octets[1] = static_cast<u8>(bits >> 16);
        octets[2] = static_cast<u8>(bits >> 8);
        octets[3] = static_cast<u8>(bits);
        return true;
    }

    // The address as a number, first octet highest (kept in a register).
    bool read_ipv4_bits(u32& bits) {
        // Works on a copy of the position, so the early returns need no rewind.
        const u8* p = pos;
        const u8* const e = end;
        u32 acc = 0;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                if (p == e || *p != '.') return false;
                ++p;
            }
            if (p == e) return false;
            // The subtraction is unsigned, so a byte below '0' wraps to a huge value and one
            // comparison rejects both sides of the digit range.
            const u32 d0 = static_cast<u32>(*p) - '0';
            if (d0 > 9) return false;
            ++p;
            u32 v = d0;
            if (p != e && static_cast<u32>(*p) - '0' <= 9) {
                if (d0 == 0) return false;  // a leading zero
                v = v * 10 + (static_cast<u32>(*p++) - '0');
                if (p != e && static_cast<u32>(*p) - '0' <= 9) {
                    v = v * 10 + (static_cast<u32>(*p++) - '0');
                    // Only a third digit can take the value past 255, so shorter octets skip the
                    // test.
                    if (v > 255) return false;
                    if (p != e && static_cast<u32>(*p) - '0' <= 9) return false;  // a fourth digit
                }
            }
            acc = (acc << 8) | v;
        }
        pos = p;
        bits = acc;
        return true;
    }

    // Up to `limit` groups into `groups`; the count, and whether the last
    // two came from an embedded IPv4 address.
    usize read_groups(u16* groups, usize limit, bool& ipv4_seen) {
        ipv4_seen = false;
        for (usize i = 0; i < limit; ++i) {
            if (i + 1 < limit) {
                const u8* start = pos;
                u8 o[4];
                if ((i == 0 || read_given(':')) && read_ipv4(o)) {
                    groups[i] = static_cast<u16>((o[0] << 8) | o[1]);
                    groups[i + 1] = static_cast<u16>((o[2] << 8) | o[3]);
                    ipv4_seen = true;
                    return i + 2;
                }
                // The colon may already have been read, and the hex attempt below needs to see it
                // again.
                pos = start;
            }
            const u8* start = pos;
            u16 group;
            if ((i > 0 && !read_given(':')) || !read_number<u16>(16, 4, true, group)) {
                // Giving back the colon matters to read_ipv6: after 2001:db8 in 2001:db8::1 the
                // position must be at both colons.
                pos = start;
                return i;
            }
            groups[i] = group;
        }
        return limit;
    }

    // Reads the groups before "::" from the front and those after it into the back, leaving zeros
    // between. For 2001:db8::1 the head fills segments 0 and 1, and the single tail group goes to
    // 8 - 1 + 0 = 7.
    bool read_ipv6(u16 (&segments)[8]) {
        const u8* start = pos;
        u16 head[8];
        bool ipv4_seen;
        const usize head_count = read_groups(head, 8, ipv4_seen);
        for (usize i = 0; i < 8; ++i) segments[i] = 0;
        for (usize i = 0; i < head_count; ++i) segments[i] = head[i];
        if (head_count == 8) return true;
        if (ipv4_seen || end - pos < 2 || pos[0] != ':' || pos[1] != ':') {
            pos = start;
            return false;
        }
        pos += 2;
        u16 tail[7];
        // With this limit "::" stands for at least one zero group. After seven head groups the
        // limit is 0, so 1:2:3:4:5:6:7::8 leaves the 8 unread and parse_ipv6 rejects it.
        const usize tail_count = read_groups(tail, 7 - head_count, ipv4_seen);
        for (usize i = 0; i < tail_count; ++i) segments[8 - tail_count + i] = tail[i];
        return true;
    }

    // Only overflow limits the digits, and leading zeros are allowed: ":00080" gives 80, ":65536"
    // fails.
    bool read_port(u16& port) {
        const u8* start = pos;
        if (read_given(':') && read_number<u16>(10, 0, true, port)) return true;
        pos = start;
        return false;
    }

    bool read_socket_v4(SocketAddrV4& out) {
        const u8* start = pos;
        u8 o[4];
        u16 port;
        if (read_ipv4(o) && read_port(port)) {
            out = SocketAddrV4(Ipv4Addr::from_octets(o), port);
            return true;
        }
        pos = start;
        return false;
    }

    bool read_socket_v6(SocketAddrV6& out) {
        const u8* start = pos;
        u16 s[8];
        u32 scope_id = 0;
        u16 port;
        if (read_given('[') && read_ipv6(s)) {
            const u8* before_scope = pos;
            // A '%' without a valid decimal number is given back, so the test for ']' meets it and
            // the read fails. With no '%' at all scope_id stays 0; "[fe80::1%3]:80" gives 3.
            if (read_given('%') && !read_number<u32>(10, 0, true, scope_id)) pos = before_scope;
            if (read_given(']') && read_port(port)) {
                out = SocketAddrV6(Ipv6Addr::from_segments(s), port, 0, scope_id);
                return true;
            }
        }
        pos = start;
        return false;
    }
};

// The cursor borrows the bytes, so `text` must outlive it.
Parser parser_over(core::Slice<const u8> text) { return Parser{text.data(), text.data() + text.len()}; }

}  // namespace

core::Result<Ipv4Addr, AddrParseError> parse_ipv4(core::Slice<const u8> text) {
    Parser p = parser_over(text);
    u8 o[4];
    if (text.len() <= internal::IPV4_TEXT_MAX && p.read_ipv4(o) && p.at_end())
        return core::Ok(Ipv4Addr::from_octets(o));
    return core::Err(AddrParseError(AddrKind::Ipv4));
}

core::Result<Ipv6Addr, AddrParseError> parse_ipv6(core::Slice<const u8> text) {
    Parser p = parser_over(text);
    u16 s[8];
    // There is no length test here, because IPV6_TEXT_MAX limits what is written, not what is
    // accepted: six four-digit groups and a full dotted tail take 45 bytes.
    if (p.read_ipv6(s) && p.at_end()) return core::Ok(Ipv6Addr::from_segments(s));
    return core::Err(AddrParseError(AddrKind::Ipv6));
}

core::Result<IpAddr, AddrParseError> parse_ip(core::Slice<const u8> text) {
    {
        Parser p = parser_over(text);
        u8 o[4];
        if (p.read_ipv4(o) && p.at_end()) return core::Ok(IpAddr(Ipv4Addr::from_octets(o)));
    }
    // Starts again from the beginning, since the first attempt may have read an IPv4 prefix. No
    // text passes both attempts: a bare dotted address fills just two groups and has no "::".
    Parser p = parser_over(text);
    u16 s[8];
    if (p.read_ipv6(s) && p.at_end()) return core::Ok(IpAddr(Ipv6Addr::from_segments(s)));
    return core::Err(AddrParseError(AddrKind::Ip));
}

core::Result<SocketAddrV4, AddrParseError> parse_socket_v4(core::Slice<const u8> text) {
    Parser p = parser_over(text);
    // The starting value is a placeholder that the reader overwrites on success; it is not
    // returned on failure.
    SocketAddrV4 a(IPV4_UNSPECIFIED, 0);
    if (p.read_socket_v4(a) && p.at_end()) return core::Ok(a);
    return core::Err(AddrParseError(AddrKind::SocketV4));
}

core::Result<SocketAddrV6, AddrParseError> parse_socket_v6(core::Slice<const u8> text) {
    Parser p = parser_over(text);
    SocketAddrV6 a(IPV6_UNSPECIFIED, 0, 0, 0);
    if (p.read_socket_v6(a) && p.at_end()) return core::Ok(a);
    return core::Err(AddrParseError(AddrKind::SocketV6));
}

core::Result<SocketAddr, AddrParseError> parse_socket(core::Slice<const u8> text) {
    {
        Parser p = parser_over(text);
        SocketAddrV4 a(IPV4_UNSPECIFIED, 0);
        if (p.read_socket_v4(a) && p.at_end()) return core::Ok(SocketAddr(a));
    }
    // An IPv6 socket address must open with '[', which no IPv4 one can, so the order of the
    // attempts does not change the result.
    Parser p = parser_over(text);
    SocketAddrV6 a(IPV6_UNSPECIFIED, 0, 0, 0);
    if (p.read_socket_v6(a) && p.at_end()) return core::Ok(SocketAddr(a));
    return core::Err(AddrParseError(AddrKind::Socket));
}

}  // namespace parser
}  // namespace zeph::net

core::fmt::Result core::fmt::Debug<zeph::net::AddrKind>::fmt(zeph::net::AddrKind kind, Formatter& f) {
    using zeph::net::AddrKind;
    switch (kind) {
        case AddrKind::Ip: return f.write_str("Ip");
        case AddrKind::Ipv4: return f.write_str("Ipv4");
        case AddrKind::Ipv6: return f.write_str("Ipv6");
        case AddrKind::Socket: return f.write_str("Socket");
        case AddrKind::SocketV4: return f.write_str("SocketV4");
        case AddrKind::SocketV6: return f.write_str("SocketV6");
    }
    // As in description(), a new kind needs its own case before this point.
    __builtin_unreachable();
}

core::fmt::Result core::fmt::Debug<zeph::net::AddrParseError>::fmt(zeph::net::AddrParseError e, Formatter& f) {
    // The kind is the only field shown; the sentence from description() is not part of the Debug
    // text.
    const zeph::net::AddrKind kind = e.kind();
    return f.debug_tuple_field1_finish("AddrParseError", kind);
}
