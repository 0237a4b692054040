/*
 * Turns IP addresses into text and answers the IPv6 questions that are too long for the header.
 * The writers fill a caller's buffer, add no terminating null and return the byte count, so each
 * piece is appended at the offset the pieces before it add up to. The Display functions run a
 * writer over a stack buffer and hand the finished text to the formatter.
 */
#include "zeph/net/ip_addr.hpp"

namespace zeph::net {

using core::u16;
using core::u32;
using core::u8;
using core::usize;

namespace internal {

// Digits come out lowest first, so they are gathered in tmp and copied back reversed: 305 fills
// tmp with 5, 0, 3. Ten places hold the largest value, 4294967295, and testing after the first
// digit makes 0 print as "0".
usize write_u32(char* out, u32 n) {
    char tmp[10];
    usize len = 0;
    do {
        tmp[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (usize i = 0; i < len; ++i) out[i] = tmp[len - 1 - i];
    return len;
}

namespace {

inline usize write_octet(char* out, u8 v) {
    // Once there is a hundreds digit, the tens digit must be written even when zero: 207 gives h =
    // 2 and r = 7, then '0' and '7'.
    if (v >= 100) {
        const u8 h = static_cast<u8>(v / 100);
        const u8 r = static_cast<u8>(v - h * 100);
        out[0] = static_cast<char>('0' + h);
        out[1] = static_cast<char>('0' + r / 10);
        out[2] = static_cast<char>('0' + r % 10);
        return 3;
    }
    if (v >= 10) {
        out[0] = static_cast<char>('0' + v / 10);
        out[1] = static_cast<char>('0' + v % 10);
        return 2;
    }
    out[0] = static_cast<char>('0' + v);
    return 1;
}

inline usize write_octets(char* out, const u8* o) {
    usize n = write_octet(out, o[0]);
    for (int i = 1; i < 4; ++i) {
        out[n++] = '.';
        n += write_octet(out + n, o[i]);
    }
    return n;
}

constexpr char HEX[] = "0123456789abcdef";

// Lower-case hex without leading zeros.
inline usize write_hex16(char* out, u16 v) {
    // Skips leading zero digits but stops at the last one, so 0 still gives "0". 0x0db8 drops to
    // shift 8 and gives "db8".
    int shift = 12;
    while (shift > 0 && (v >> shift) == 0) shift -= 4;
    usize n = 0;
    for (; shift >= 0; shift -= 4) out[n++] = HEX[(v >> shift) & 0xf];
    return n;
}

// The range is half-open, and an empty one writes nothing. That lets write_ipv6 put "::" at either
// end of an address.
inline usize write_segments(char* out, const Ipv6Segments& s, usize from, usize to) {
    usize n = 0;
    for (usize i = from; i < to; ++i) {
        if (i != from) out[n++] = ':';
        n += write_hex16(out + n, s[i]);
    }
    return n;
}

}  // namespace

usize write_ipv4(char* out, Ipv4Addr a) { return write_octets(out, a.octets().data()); }

usize write_ipv6(char* out, const Ipv6Addr& a) {
    const Ipv6Segments s = a.segments();
    const Octets<16> o = a.octets();
    // Dropping the low 32 bits leaves the first six segments as one number.
    const core::u128 high = a.to_bits() >> 32;
    if (high == 0 || high == 0xffff) {
        // First five segments zero, the sixth 0 or ffff.
        if (a.is_unspecified()) {
            out[0] = out[1] = ':';
            return 2;
        }
        // Like :: above, ::1 has to be caught before the dotted form, which would print it as
        // ::0.0.0.1.
        if (a.is_loopback()) {
            out[0] = out[1] = ':';
            out[2] = '1';
            return 3;
        }
        usize n = 2;
        out[0] = out[1] = ':';
        if (s[5] == 0xffff) {
            const char mapped[] = "ffff:";
            // Five characters, leaving out the array's terminating null.
            for (usize i = 0; i < 5; ++i) out[n++] = mapped[i];
        }
        return n + write_octets(out + n, o.data() + 12);
    }
    // The longest run of zero segments, the first of equal ones.
    usize best_start = 0, best_len = 0, run_start = 0, run_len = 0;
    for (usize i = 0; i < 8; ++i) {
        if (s[i] == 0) {
            if (run_len == 0) run_start = i;
            // In 2001:0:0:1:0:0:0:1 the run at 1 sets length 2, then the run at 4 replaces it on
            // reaching length 3.
            if (++run_len > best_len) {
                best_start = run_start;
                best_len = run_len;
            }
        } else {
            run_len = 0;
        }
    }
    // Also covers an address with no zero segment, where best_start means nothing.
    if (best_len < 2) return write_segments(out, s, 0, 8);
    usize n = write_segments(out, s, 0, best_start);
    out[n++] = ':';
    out[n++] = ':';
    return n + write_segments(out + n, s, best_start + best_len, 8);
}

}  // namespace internal

bool Ipv6Addr::is_global() const {
    if (is_multicast())
        return multicast_scope().is_some_and([](Ipv6MulticastScope s) { return s == Ipv6MulticastScope::Global; });
    const u16 s0 = segment(0), s1 = segment(1), s2 = segment(2);
    const bool ipv4_mapped = to_ipv4_mapped().is_some();
    const bool translation = s0 == 0x64 && s1 == 0xff9b && s2 == 1;             // 64:ff9b:1::/48
    const bool discard = s0 == 0x100 && s1 == 0 && s2 == 0 && segment(3) == 0;  // 100::/64
    // 2001::/23 is for IETF protocol assignments, of which a few are
    // globally reachable: 2001:1::1, 2001:1::2, 2001:3::/32, 2001:4:112::/48,
    // 2001:20::/28 and 2001:30::/28.
    bool protocol = s0 == 0x2001 && s1 < 0x200;
    // The /23 leaves nine free bits in the second segment, hence the bound 0x200. An exception
    // only clears this one flag; the other checks still apply.
    if (protocol) {
        const bool rest_zero = s2 == 0 && segment(3) == 0 && segment(4) == 0 && segment(5) == 0 && segment(6) == 0;
        const bool anycast = s1 == 1 && rest_zero && (segment(7) == 1 || segment(7) == 2);
        const bool amt = s1 == 3;
        const bool as112 = s1 == 4 && s2 == 0x112;
        // A /28 fixes the top twelve bits of the second segment, so the two tests accept 0x20 to
        // 0x2f and 0x30 to 0x3f.
        const bool orchid = (s1 & 0xfff0) == 0x20 || (s1 & 0xfff0) == 0x30;
        if (anycast || amt || as112 || orchid) protocol = false;
    }
    return !(is_unspecified() || is_loopback() || ipv4_mapped || translation || discard || protocol ||
             is_documentation() || (s0 & 0xfff0) == 0x3ff0 || is_unique_local() || is_unicast_link_local());
}

// The scope is the low half of the second octet. The high half is masked off, so ff02::1 and
// ff12::1 are both LinkLocal.
core::Option<Ipv6MulticastScope> Ipv6Addr::multicast_scope() const {
    if (!is_multicast()) return core::None;
    switch (octets_[1] & 0x0f) {
        case 1: return Ipv6MulticastScope::InterfaceLocal;
        case 2: return Ipv6MulticastScope::LinkLocal;
        case 3: return Ipv6MulticastScope::RealmLocal;
        case 4: return Ipv6MulticastScope::AdminLocal;
        case 5: return Ipv6MulticastScope::SiteLocal;
        case 8: return Ipv6MulticastScope::OrganizationLocal;
        case 14: return Ipv6MulticastScope::Global;
        default: return core::None;
    }
}

}  // namespace zeph::net

using zeph::net::internal::IPV4_TEXT_MAX;
using zeph::net::internal::IPV6_TEXT_MAX;

core::fmt::Result core::fmt::Display<zeph::net::Ipv4Addr>::fmt(zeph::net::Ipv4Addr a, Formatter& f) {
    char buf[IPV4_TEXT_MAX];
    // The Str points into buf and carries the length, so it must be used before this function
    // returns.
    const core::Str text(buf, zeph::net::internal::write_ipv4(buf, a));
    if (f.width().is_none() && f.precision().is_none()) return f.write_str(text);
    return f.pad(text);
}

core::fmt::Result core::fmt::Display<zeph::net::Ipv6Addr>::fmt(const zeph::net::Ipv6Addr& a, Formatter& f) {
    // The longest text is eight groups of four digits with seven colons, 39 bytes. The dotted form
    // needs at most 22.
    char buf[IPV6_TEXT_MAX];
    const core::Str text(buf, zeph::net::internal::write_ipv6(buf, a));
    if (f.width().is_none() && f.precision().is_none()) return f.write_str(text);
    return f.pad(text);
}

core::fmt::Result core::fmt::Debug<zeph::net::Ipv6MulticastScope>::fmt(zeph::net::Ipv6MulticastScope scope,
                                                                       Formatter& f) {
    using S = zeph::net::Ipv6MulticastScope;
    switch (scope) {
        case S::InterfaceLocal: return f.write_str("InterfaceLocal");
        case S::LinkLocal: return f.write_str("LinkLocal");
        case S::RealmLocal: return f.write_str("RealmLocal");
        case S::AdminLocal: return f.write_str("AdminLocal");
        case S::SiteLocal: return f.write_str("SiteLocal");
        case S::OrganizationLocal: return f.write_str("OrganizationLocal");
        case S::Global: return f.write_str("Global");
    }
    // Reached only by a value outside the enumerators, which is undefined behaviour, so a new
    // scope needs its own case above.
    __builtin_unreachable();
}
