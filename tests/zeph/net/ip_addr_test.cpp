// The address values: Display (RFC 5952 compression, the dotted forms for
// IPv4-compatible and -mapped addresses, padding as one field), ordering,
// conversions and classification; and 100 000 random addresses printed and
// parsed both ways against Python's ipaddress.
#include "zeph/net/ip_addr.hpp"

#include <stdio.h>
#include <string.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/python.hpp"
#include "tests/support/rng.hpp"
#include "tests/zeph/net/net_test_support.hpp"

using alloc::fmt::format;
using core::Str;
using core::u16;
using core::u8;
using core::usize;
using zeph::net::IpAddr;
using zeph::net::Ipv4Addr;
using zeph::net::Ipv6Addr;
using zeph::net::Ipv6MulticastScope;

namespace {

// The result is unwrapped with no check of its own, so every literal handed to v6 or v4 must be a
// valid address of that family.
Ipv6Addr v6(const char* text) { return Ipv6Addr::from_str(Str::from_c_str(text)).unwrap(); }
Ipv4Addr v4(const char* text) { return Ipv4Addr::from_str(Str::from_c_str(text)).unwrap(); }

}  // namespace

// Each row starts from raw segments, so the expected text does not depend on the parser. The same
// text is then parsed and compared, which ties printing and parsing together.
TEST_CASE(ipv6_display_forms) {
    struct Case {
        u16 s[8];
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        {{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, "::ffff:1.2.3.4"},
        {{0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, "::1.2.3.4"},
        {{0, 0, 0, 0, 0, 0, 0, 2}, "::0.0.0.2"},
        {{0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304}, "::fffe:102:304"},
        {{0, 0, 0, 0, 1, 0xffff, 0x0102, 0x0304}, "::1:ffff:102:304"},
        {{0x64, 0xff9b, 0, 0, 0, 0, 0x0102, 0x0304}, "64:ff9b::102:304"},
        {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
        {{1, 0, 0, 2, 0, 0, 3, 4}, "1::2:0:0:3:4"},     // the first of two equal runs
        {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},  // a single zero stays
        {{0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a}, "2001:db8::8:800:200c:417a"},
        {{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {{0, 1, 0, 0, 0, 0, 0, 0}, "0:1::"},
        {{0xabc, 0, 0, 0, 0, 0, 0, 0xd}, "abc::d"},
    };
    for (const Case& c : cases) {
        const Ipv6Addr a = Ipv6Addr::from_segments(c.s);
        CHECK_TEXT(c.text, format<"{}">(a));
        // Debug output must equal Display output, with no quotes or type name around it.
        CHECK_TEXT(c.text, format<"{:?}">(a));
        // The printed text parses back to the same address.
        CHECK(Ipv6Addr::from_str(Str::from_c_str(c.text)).unwrap() == a);
    }
}

// Width, fill and precision act on the finished text as on a string, not on single octets or
// segments. With no alignment given the text goes to the left: seven characters and 13 spaces fill
// a width of 20.
TEST_CASE(padding_applies_to_the_whole_text) {
    const Ipv4Addr a(1, 2, 3, 4);
    CHECK_TEXT("1.2.3.4             |", format<"{:20}|">(a));
    CHECK_TEXT("     1.2.3.4", format<"{:>12}">(a));
    // Width 11 less seven characters leaves four fill characters, two on each side.
    CHECK_TEXT("**1.2.3.4**", format<"{:*^11}">(a));
    // Precision cuts the text at that many characters, even where the remainder is no longer an
    // address.
    CHECK_TEXT("1.2", format<"{:.3}">(a));
    CHECK_TEXT("   ::1", format<"{:>6}">(v6("::1")));
    CHECK_TEXT("::ffff", format<"{:.6}">(v6("::ffff:1.2.3.4")));
    // IpAddr has to hand the format options on to the address it holds: three characters and 13
    // spaces make 16.
    CHECK_TEXT("1::             |", format<"{:<16}|">(IpAddr(v6("1::"))));
    CHECK_TEXT("1.2.3.4", format<"{}">(IpAddr(a)));
    CHECK_TEXT("1.2.3.4", format<"{:?}">(IpAddr(a)));
}

TEST_CASE(ordering_and_conversions) {
    CHECK(v4("1.2.3.4") < v4("1.2.3.5"));
    CHECK(v4("9.0.0.0") < v4("10.0.0.0"));  // as numbers, not as text
    // Numeric order again: ::1:0 is 65536 and so above 2, although its text would sort before
    // "::2".
    CHECK(v6("::2") < v6("::1:0"));
    // Across families every IPv4 address sorts before every IPv6 one. The highest IPv4 and the
    // lowest IPv6 address show that the family decides before the value does.
    CHECK(IpAddr(v4("255.255.255.255")) < IpAddr(v6("::")));
    CHECK(!(IpAddr(v6("::")) < IpAddr(v4("0.0.0.0"))));
    // Equality also respects the family: an IPv4 address and its mapped IPv6 form are different
    // values until to_canonical is applied.
    CHECK(IpAddr(v4("1.2.3.4")) != IpAddr(v4("1.2.3.4").to_ipv6_mapped()));

    CHECK_EQ(v4("1.2.3.4").to_bits(), 0x01020304u);
    CHECK(Ipv4Addr::from_bits(0xc0000201) == v4("192.0.2.1"));
    CHECK(Ipv6Addr::from_bits(v6("2001:db8::1").to_bits()) == v6("2001:db8::1"));
    CHECK(v4("1.2.3.4").to_ipv6_mapped() == v6("::ffff:1.2.3.4"));
    CHECK(v4("1.2.3.4").to_ipv6_compatible() == v6("::1.2.3.4"));
    CHECK(v6("::ffff:1.2.3.4").to_ipv4_mapped().unwrap() == v4("1.2.3.4"));
    CHECK(v6("::1.2.3.4").to_ipv4_mapped().is_none());
    CHECK(v6("::1.2.3.4").to_ipv4().unwrap() == v4("1.2.3.4"));
    CHECK(v6("::1").to_ipv4().unwrap() == v4("0.0.0.1"));
    CHECK(v6("1::1.2.3.4").to_ipv4().is_none());
    // to_canonical unwraps mapped addresses only, so ::1 stays IPv6 here, unlike with to_ipv4.
    CHECK(v6("::ffff:1.2.3.4").to_canonical() == IpAddr(v4("1.2.3.4")));
    CHECK(IpAddr(v6("::1")).to_canonical() == IpAddr(v6("::1")));
    // A mapped address has ten zero bytes first, so index 10 is the first byte of ffff.
    CHECK_EQ(v6("::ffff:1.2.3.4").octets()[10], 0xff);
    CHECK_EQ(v6("1:2:3:4:5:6:7:8").segments()[7], 8);
}

TEST_CASE(classification) {
    // Rows are filled by position, so the order of these flags must match the columns of the table
    // below.
    struct V4Case {
        const char* text;
        bool loopback, private_, link_local, multicast, broadcast, documentation, global;
    };
    const V4Case v4_cases[] = {
        {"127.0.0.1", true, false, false, false, false, false, false},
        {"10.1.2.3", false, true, false, false, false, false, false},
        {"172.16.0.1", false, true, false, false, false, false, false},
        {"172.32.0.1", false, false, false, false, false, false, true},
        {"192.168.9.9", false, true, false, false, false, false, false},
        {"169.254.1.1", false, false, true, false, false, false, false},
        {"224.0.0.1", false, false, false, true, false, false, true},
        {"255.255.255.255", false, false, false, false, true, false, false},
        {"203.0.113.7", false, false, false, false, false, true, false},
        {"198.51.100.1", false, false, false, false, false, true, false},
        {"8.8.8.8", false, false, false, false, false, false, true},
        {"100.64.0.1", false, false, false, false, false, false, false},  // shared
        {"198.19.0.1", false, false, false, false, false, false, false},  // benchmarking
        {"240.0.0.1", false, false, false, false, false, false, false},   // reserved
        {"192.0.0.9", false, false, false, false, false, false, true},    // anycast
        {"192.0.0.8", false, false, false, false, false, false, false},
        {"0.1.2.3", false, false, false, false, false, false, false},
    };
    for (const V4Case& c : v4_cases) {
        const Ipv4Addr a = v4(c.text);
        // The check below receives only two booleans, so the address is printed here to identify
        // the row.
        if (a.is_global() != c.global) ::printf("  is_global %s\n", c.text);
        CHECK_EQ(a.is_loopback(), c.loopback);
        CHECK_EQ(a.is_private(), c.private_);
        CHECK_EQ(a.is_link_local(), c.link_local);
        CHECK_EQ(a.is_multicast(), c.multicast);
        CHECK_EQ(a.is_broadcast(), c.broadcast);
        CHECK_EQ(a.is_documentation(), c.documentation);
        CHECK_EQ(a.is_global(), c.global);
    }
    CHECK(v4("0.0.0.0").is_unspecified());
    CHECK(v4("198.18.0.0").is_benchmarking() && !v4("198.20.0.0").is_benchmarking());
    // The broadcast address lies in the reserved top block by number but is kept out of
    // is_reserved.
    CHECK(v4("255.0.0.1").is_reserved() && !v4("255.255.255.255").is_reserved());

    struct V6Case {
        const char* text;
        bool global;
    };
    // An embedded global IPv4 address does not make a mapped address global. 2001:1::1 and
    // 2001:20::1 are exceptions inside a range that is otherwise not global, and for multicast the
    // scope decides: ff0e is global, ff02 is not.
    const V6Case v6_cases[] = {
        {"2606:4700::1111", true}, {"::1", false},       {"::", false},           {"::ffff:8.8.8.8", false},
        {"fe80::1", false},        {"fd00::1", false},   {"2001:db8::1", false},  {"2001:2::1", false},
        {"2001:1::1", true},       {"2001:20::1", true}, {"2001::1", false},      {"100::1", false},
        {"ff0e::1", true},         {"ff02::1", false},   {"64:ff9b:1::1", false}, {"3fff::1", false},
    };
    for (const V6Case& c : v6_cases) {
        if (v6(c.text).is_global() != c.global) ::printf("  is_global %s\n", c.text);
        CHECK_EQ(v6(c.text).is_global(), c.global);
    }
    // fe80::/10 ends at febf, so fec0 is the first prefix outside it. In the same way fc00::/7
    // spans fc00 to fdff and leaves out fe00.
    CHECK(v6("fe80::1").is_unicast_link_local() && !v6("fec0::1").is_unicast_link_local());
    CHECK(v6("fc00::1").is_unique_local() && v6("fdff::1").is_unique_local() && !v6("fe00::1").is_unique_local());
    CHECK(v6("2001:2::1").is_benchmarking() && v6("2001:db8:1::").is_documentation());
    // The scope is the low four bits of the first segment: 2, e and 8 in these rows. Value 0 names
    // no scope and gives none, as does an address that is not multicast.
    CHECK(v6("ff02::1").multicast_scope().unwrap() == Ipv6MulticastScope::LinkLocal);
    CHECK(v6("ff0e::1").multicast_scope().unwrap() == Ipv6MulticastScope::Global);
    CHECK(v6("ff08::1").multicast_scope().unwrap() == Ipv6MulticastScope::OrganizationLocal);
    CHECK(v6("ff00::1").multicast_scope().is_none());
    CHECK(v6("fe80::1").multicast_scope().is_none());
    CHECK_TEXT("RealmLocal", format<"{:?}">(Ipv6MulticastScope::RealmLocal));
    CHECK(IpAddr(v6("::1")).is_loopback() && IpAddr(v4("127.9.9.9")).is_loopback());
}

// The text forms of RFC 4291 (section 2.2) and the recommendations of
// RFC 5952 (sections 4 and 5): this library's text, and Python's for the
// same address. They agree except where this library shows an IPv4 tail
// (the last rows), which Python 3.11 writes in hex.
TEST_CASE(rfc_forms_agree_with_python) {
    struct Case {
        const char* input;
        const char* ours;
        const char* python;
    };
    const Case cases[] = {
        {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789",
         "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
        {"2001:DB8:0:0:8:800:200C:417A", "2001:db8::8:800:200c:417a", "2001:db8::8:800:200c:417a"},
        {"FF01:0:0:0:0:0:0:101", "ff01::101", "ff01::101"},
        {"0:0:0:0:0:0:0:1", "::1", "::1"},
        {"0:0:0:0:0:0:0:0", "::", "::"},
        {"2001:0db8::0001", "2001:db8::1", "2001:db8::1"},
        {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1", "2001:db8::2:1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1", "2001:0:0:1::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:db8::aaaa:0:0:1", "2001:db8::aaaa:0:0:1", "2001:db8::aaaa:0:0:1"},
        {"1:0:0:0:0:0:0:0", "1::", "1::"},
        {"0:0:0:0:0:1:0:0", "::1:0:0", "::1:0:0"},
        {"64:ff9b::192.0.2.33", "64:ff9b::c000:221", "64:ff9b::c000:221"},
        {"::13.1.68.3", "::13.1.68.3", "::d01:4403"},
        {"::FFFF:129.144.52.38", "::ffff:129.144.52.38", "::ffff:8190:3426"},
        {"0:0:0:0:0:ffff:0:0", "::ffff:0.0.0.0", "::ffff:0:0"},
        {"::2", "::0.0.0.2", "::2"},
    };
    alloc::vec::Vec<u8> input;
    for (const Case& c : cases) {
        input.extend_from_slice(Str::from_c_str(c.input).as_bytes());
        input.push('\n');
    }
    zt_support::PyChild py = zt_support::spawn_python(
        "import sys, ipaddress\n"
        "for line in sys.stdin.read().split()[:]:\n"
        "    print(ipaddress.IPv6Address(line))\n");
    // The script's read() returns only at end of input, so the input must be closed before the
    // first read_line, or both sides would wait. Replies come in input order, which lets the loop
    // below pair them with the rows.
    CHECK(py.write_all_and_close(input.as_slice()));
    for (const Case& c : cases) {
        const Ipv6Addr a = v6(c.input);
        CHECK_TEXT(c.ours, format<"{}">(a));
        // A full IPv6 address in hex is 39 characters long, so a reply fits with room to spare.
        char line[64];
        CHECK(py.read_line(line, sizeof line));
        CHECK_EQ(Str::from_c_str(line), c.python);
        // Python's text reads back as the same address here too.
        CHECK(Ipv6Addr::from_str(Str::from_c_str(line)).unwrap() == a);
    }
    // An address Python rejects raises an exception, which ends the script with a nonzero status.
    CHECK_EQ(py.finish(), 0);
}

// Random addresses (IPv6 ones rich in zero runs and in the IPv4-compatible
// and -mapped prefixes): this library's text must be what Python prints,
// except that where the first five segments are zero and the sixth is 0 or
// ffff this library shows the dotted IPv4 tail (other than for :: and ::1);
// Python must read this library's text back as the same address, and this
// library must read Python's text (hex tail included) back the same way.
TEST_CASE(random_addresses_agree_with_python) {
    constexpr int COUNT = 100000;
    // The seed is fixed, so each run tests the same addresses and a mismatch can be reproduced.
    zt_support::Rng rng(0x1b2c3d4e5f607182ull);
    alloc::vec::Vec<IpAddr> addrs;
    alloc::vec::Vec<u8> input;
    for (int i = 0; i < COUNT; ++i) {
        // One address in five is IPv4: 20 000 of them against 80 000 IPv6.
        if (i % 5 == 0) {
            addrs.push(IpAddr(Ipv4Addr::from_bits(static_cast<core::u32>(rng.next()))));
        } else {
            u16 s[8];
            const u16 kind = static_cast<u16>(rng.below(8));
            for (int k = 0; k < 8; ++k) {
                // Half of the draws give zero and a quarter give a value below 16, so runs of
                // zeros, ties between runs and short segments are frequent. Uniform 16-bit
                // segments would hardly ever produce them.
                switch (rng.below(4)) {
                    case 0:
                    case 1: s[k] = 0; break;
                    case 2: s[k] = static_cast<u16>(rng.below(16)); break;
                    default: s[k] = static_cast<u16>(rng.next());
                }
            }
            // Two kinds out of eight, about a quarter of the IPv6 addresses, get an IPv4 prefix.
            // It is written over the segments already drawn, and the last two keep their random
            // values as the IPv4 tail.
            if (kind == 0 || kind == 1) {  // compatible or mapped prefix
                for (int k = 0; k < 5; ++k) s[k] = 0;
                s[5] = kind == 0 ? 0 : 0xffff;
            }
            addrs.push(IpAddr(Ipv6Addr::from_segments(s)));
        }
        // Each address is one line, in the order of addrs; the comparison loop relies on that
        // order alone to match replies with addresses.
        const alloc::string::String text = format<"{}\n">(addrs[addrs.len() - 1]);
        input.extend_from_slice(text.as_bytes());
    }
    // Per line: Python's str() of the address read from our text, then its
    // expectation of our form.
    const char* script =
        "import sys, ipaddress\n"
        "out = []\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    a = ipaddress.ip_address(line)\n"
        "    text = str(a)\n"
        "    p = a.packed\n"
        "    if len(p) == 16 and p[:10] == bytes(10) and p[10:12] in (b'\\0\\0', b'\\xff\\xff') and int(a) > 1:\n"
        "        ours = '::' + ('ffff:' if p[10] else '') + '.'.join(str(x) for x in p[12:])\n"
        "    else:\n"
        "        ours = text\n"
        "    out.append(text + ' ' + ours)\n"
        "sys.stdout.write('\\n'.join(out) + '\\n')\n";
    zt_support::PyChild py = zt_support::spawn_python(script);
    // Writing everything before reading works because the script collects its replies and prints
    // them only after it has read all input. If it replied line by line, its output could fill up
    // while this side was still writing.
    CHECK(py.write_all_and_close(input.as_slice()));
    alloc::vec::Vec<u8> output;
    CHECK(py.read_all(output));
    CHECK_EQ(py.finish(), 0);

    const char* p = reinterpret_cast<const char*>(output.as_ptr());
    const char* end = p + output.len();
    usize index = 0, mismatches = 0;
    // The output is not zero-terminated, so every search is bounded by end or by the newline
    // found. A malformed line ends the loop early.
    while (p < end && index < addrs.len()) {
        const char* nl = static_cast<const char*>(::memchr(p, '\n', static_cast<usize>(end - p)));
        if (nl == nullptr) break;
        const char* sp = static_cast<const char*>(::memchr(p, ' ', static_cast<usize>(nl - p)));
        if (sp == nullptr) break;
        const Str python_text(p, static_cast<usize>(sp - p));
        const Str expected(sp + 1, static_cast<usize>(nl - sp - 1));
        const IpAddr& a = addrs[index++];
        const alloc::string::String ours = format<"{}">(a);
        auto back = IpAddr::from_str(python_text);
        // is_err is tested before unwrap, so a parse failure counts as a mismatch. The counter is
        // reached only for a mismatch; it counts them all, while just the first ten are printed.
        if ((ours.as_str() != expected || back.is_err() || !(back.unwrap() == a)) && mismatches++ < 10)
            ::printf("  ours %.*s, python %.*s\n", static_cast<int>(ours.len()), ours.as_str().data(),
                     static_cast<int>(python_text.len()), python_text.data());
        p = nl + 1;
    }
    // Without this count, empty or truncated output would leave mismatches at zero and pass.
    CHECK_EQ(index, static_cast<usize>(COUNT));
    CHECK_EQ(mismatches, 0u);
}
