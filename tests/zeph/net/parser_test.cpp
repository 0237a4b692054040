// The address grammar: tables of accepted and rejected texts for each of
// the six types, the error kinds and texts, and a comparison with Python's
// ipaddress on mutated addresses (acceptance and value must agree).
#include "zeph/net/parser.hpp"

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
#include "zeph/net/ip_addr.hpp"
#include "zeph/net/socket_addr.hpp"

using alloc::fmt::format;
using core::Str;
using core::u16;
using core::u8;
using core::usize;
using zeph::net::AddrKind;
using zeph::net::AddrParseError;
using zeph::net::IpAddr;
using zeph::net::Ipv4Addr;
using zeph::net::Ipv6Addr;
using zeph::net::SocketAddr;
using zeph::net::SocketAddrV4;
using zeph::net::SocketAddrV6;

namespace {

// Expected groups are plain integers in reading order, compared one by one up to the first
// difference. The array reference fixes the length at eight, so a shorter table row type would not
// compile.
bool same_segments(const Ipv6Addr& a, const u16 (&s)[8]) {
    for (usize i = 0; i < 8; ++i)
        if (a.segment(i) != s[i]) return false;
    return true;
}

}  // namespace

TEST_CASE(ipv4_grammar) {
    struct Case {
        const char* text;
        bool ok;
        // Meaningful only when ok is true; rejected rows leave it as zeros, which are never meant
        // as an expected address.
        u8 o[4];
    };
    const Case cases[] = {
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"1.20.100.9", true, {1, 20, 100, 9}},
        {"256.0.0.1", false, {}},
        {"01.2.3.4", false, {}},
        {"1.2.3.00", false, {}},
        {"1.2.3", false, {}},
        {"1.2.3.4.", false, {}},
        {" 1.2.3.4", false, {}},
        {"1.2.3.4 ", false, {}},
        {"0x1.2.3.4", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..2.3", false, {}},
        {"", false, {}},
        {"1.2.3.-4", false, {}},
        {"1.2.3.4:80", false, {}},
        // Longer than 15 bytes: rejected before any parsing.
        {"001.002.003.004", false, {}},
        {"1.2.3.4         ", false, {}},
    };
    for (const Case& c : cases) {
        auto r = Ipv4Addr::from_str(Str::from_c_str(c.text));
        CHECK_EQ(r.is_ok(), c.ok);
        // The guards test r rather than c.ok, so a wrong verdict is reported by the check above
        // without unwrapping a side that is not there.
        if (r.is_ok()) CHECK(r.unwrap() == Ipv4Addr::from_octets(c.o));
        if (r.is_err()) CHECK(r.unwrap_err_unchecked().kind() == AddrKind::Ipv4);
    }
}

TEST_CASE(ipv6_grammar) {
    struct Case {
        const char* text;
        bool ok;
        u16 s[8];
    };
    const Case cases[] = {
        {"::", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"::1", true, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"1::", true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"1:2:3:4:5:6:7:8", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"::ffff:1.2.3.4", true, {0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}},
        {"64:ff9b::1.2.3.4", true, {0x64, 0xff9b, 0, 0, 0, 0, 0x0102, 0x0304}},
        {"1:2:3:4:5:6:1.2.3.4", true, {1, 2, 3, 4, 5, 6, 0x0102, 0x0304}},
        {"1:2:3:4:5:6:7::", true, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"::2:3:4:5:6:7:8", true, {0, 2, 3, 4, 5, 6, 7, 8}},
        {"ABCD:ef01::00Ff", true, {0xabcd, 0xef01, 0, 0, 0, 0, 0, 0xff}},
        {"0000:0:0::0001", true, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"1:2:3:4:5:6:7:8:9", false, {}},  // nine groups
        {"1::2::3", false, {}},            // two "::"
        {":1::", false, {}},               // a lone leading colon
        {"1::2:", false, {}},              // a lone trailing colon
        {"1.2.3.4::", false, {}},          // IPv4 before "::"
        {"12345::", false, {}},            // five hex digits
        {"1::2:3:4:5:6:7:8", false, {}},   // "::" must stand for a zero group
        {"1:2:3:4:5:6:7:1.2.3.4", false, {}},
        {"::1.2.3.4:5", false, {}},
        {"::01.2.3.4", false, {}},
        {"1.2.3.4", false, {}},
        {":::", false, {}},
        {"", false, {}},
        {"[::1]", false, {}},
        {"fe80::1%2", false, {}},  // the scope belongs to socket addresses
        {"g::", false, {}},
    };
    for (const Case& c : cases) {
        auto r = Ipv6Addr::from_str(Str::from_c_str(c.text));
        // The check below compares two booleans, so its failure alone would not tell which row was
        // wrong; the text is printed first.
        if (r.is_ok() != c.ok) ::printf("  ipv6 case: %s\n", c.text);
        CHECK_EQ(r.is_ok(), c.ok);
        if (r.is_ok()) CHECK(same_segments(r.unwrap(), c.s));
        if (r.is_err()) CHECK(r.unwrap_err_unchecked().kind() == AddrKind::Ipv6);
    }
}

TEST_CASE(ip_and_socket_grammar) {
    CHECK(IpAddr::from_str("1.2.3.4").unwrap() == IpAddr(Ipv4Addr(1, 2, 3, 4)));
    CHECK(IpAddr::from_str("::1").unwrap() == IpAddr(zeph::net::IPV6_LOCALHOST));
    // The error names the type that was asked for. The text resembles IPv4, yet parsing it as an
    // IpAddr must report Ip and not Ipv4.
    CHECK(IpAddr::from_str("1.2.3").unwrap_err() == AddrParseError(AddrKind::Ip));

    struct Case {
        const char* text;
        // No row sets both flags: an IPv6 socket address needs brackets and an IPv4 one must not
        // have them.
        bool v4_ok, v6_ok;
    };
    // Limits are tested on both sides: port 65535 passes and 65536 fails, scope id 4294967295 (the
    // largest 32-bit value) passes and 4294967296 fails.
    const Case cases[] = {
        {"1.2.3.4:80", true, false},
        {"1.2.3.4:080", true, false},  // leading zeros are fine in a port
        {"1.2.3.4:65535", true, false},
        {"1.2.3.4:65536", false, false},  // port overflow
        {"1.2.3.4:", false, false},
        {"1.2.3.4", false, false},
        {"001.2.3.4:80", false, false},
        {"[::1]:8080", false, true},
        {"[::1%3]:8080", false, true},
        {"[::1%4294967295]:1", false, true},
        {"[::1%4294967296]:1", false, false},
        {"[::1%]:1", false, false},
        {"[::1%eth0]:1", false, false},
        {"[::1]", false, false},
        {"::1:80", false, false},
        {"[1.2.3.4]:80", false, false},
        {"[::ffff:1.2.3.4]:0", false, true},
    };
    for (const Case& c : cases) {
        const Str t = Str::from_c_str(c.text);
        auto v4 = SocketAddrV4::from_str(t);
        auto v6 = SocketAddrV6::from_str(t);
        // The same text goes through all three parsers, so a row also proves that the
        // family-neutral one accepts what either specific one accepts and nothing more.
        auto any = SocketAddr::from_str(t);
        CHECK_EQ(v4.is_ok(), c.v4_ok);
        CHECK_EQ(v6.is_ok(), c.v6_ok);
        CHECK_EQ(any.is_ok(), c.v4_ok || c.v6_ok);
        if (v4.is_err()) CHECK(v4.unwrap_err_unchecked().kind() == AddrKind::SocketV4);
        if (v6.is_err()) CHECK(v6.unwrap_err_unchecked().kind() == AddrKind::SocketV6);
        if (any.is_err()) CHECK(any.unwrap_err_unchecked().kind() == AddrKind::Socket);
    }
    // The leading zero does not switch to octal: "080" is decimal 80.
    CHECK_EQ(SocketAddrV4::from_str("1.2.3.4:080").unwrap().port(), 80);
    SocketAddrV6 s = SocketAddrV6::from_str("[::1%3]:8080").unwrap();
    CHECK_EQ(s.scope_id(), 3u);
    CHECK_EQ(s.port(), 8080);
    // The text form has no place for a flowinfo, so a parsed address has zero there.
    CHECK_EQ(s.flowinfo(), 0u);
    // parse_ascii takes bytes that need not be UTF-8 (and rejects them here).
    const u8 bytes[] = {'1', '.', '2', '.', '3', '.', 0xff};
    // The array has no terminator; its length comes from its type. Seven bytes are within the
    // length limit, so the rejection is due to 0xff standing where the fourth octet's digit
    // belongs.
    CHECK(Ipv4Addr::parse_ascii(bytes).is_err());
}

TEST_CASE(error_texts_and_debug) {
    struct Case {
        AddrKind kind;
        const char* text;
        const char* debug;
    };
    const Case cases[] = {
        {AddrKind::Ip, "invalid IP address syntax", "AddrParseError(Ip)"},
        {AddrKind::Ipv4, "invalid IPv4 address syntax", "AddrParseError(Ipv4)"},
        {AddrKind::Ipv6, "invalid IPv6 address syntax", "AddrParseError(Ipv6)"},
        {AddrKind::Socket, "invalid socket address syntax", "AddrParseError(Socket)"},
        {AddrKind::SocketV4, "invalid IPv4 socket address syntax", "AddrParseError(SocketV4)"},
        {AddrKind::SocketV6, "invalid IPv6 socket address syntax", "AddrParseError(SocketV6)"},
    };
    for (const Case& c : cases) {
        AddrParseError e(c.kind);
        // The bare description is the reference: Display must give exactly this text, while Debug
        // gives the kind's name inside the type's name.
        CHECK_EQ(e.description(), c.text);
        CHECK_TEXT(c.text, format<"{}">(e));
        // Display writes the text as it is: no padding.
        CHECK_TEXT(c.text, format<"{:>40}">(e));
        CHECK_TEXT(c.debug, format<"{:?}">(e));
    }
}

// Mutations of valid addresses (deleted, doubled, replaced and inserted
// bytes) parsed by both this parser and Python's ipaddress: each must
// accept the same texts with the same value.
TEST_CASE(mutated_addresses_agree_with_python) {
    // The seeds cover "::" at the start, middle and end, full addresses, dotted tails and plain
    // IPv4, so that a few edits land close to the borders of the grammar.
    static const char* const seeds[] = {
        "::",
        "::1",
        "1::",
        "1:2:3:4:5:6:7:8",
        "::ffff:1.2.3.4",
        "64:ff9b::1.2.3.4",
        "fe80::1:2",
        "2001:db8::8:800:200c:417a",
        "1:0:0:2:0:0:3:4",
        "ff02::2",
        "1.2.3.4",
        "255.0.10.199",
        "0.0.0.0",
        "10.200.30.4",
        "::1.2.3.4",
        "a:b:c:d::",
    };
    // The 'g' is a letter that is not a hex digit and '%' starts a scope. A newline must not be
    // added, because it separates the texts sent to Python. Uses take sizeof minus one to leave
    // out the terminating zero.
    const char alphabet[] = "0123456789abcdefABCDEFg:.%";
    // A fixed seed makes each run produce the same texts, so a disagreement can be reproduced.
    zt_support::Rng rng(0x5eed0001);
    // Both lists receive the same texts in the same order; the comparison relies on this to match
    // Python's answer lines to texts by position.
    alloc::vec::Vec<u8> input;
    alloc::vec::Vec<alloc::string::String> texts;
    for (int i = 0; i < 20000; ++i) {
        char t[64];
        const char* seed = seeds[rng.below(sizeof seeds / sizeof seeds[0])];
        // The terminator is not copied, so from here on t is valid only together with len.
        usize len = ::strlen(seed);
        ::memcpy(t, seed, len);
        const int edits = 1 + static_cast<int>(rng.below(3));
        // An edit adds at most one byte, so stopping at 60 keeps the text inside t. The longest
        // seed has 25 bytes and can reach 28; the bound matters if longer seeds or more edits are
        // added.
        for (int e = 0; e < edits && len < 60; ++e) {
            // The position may equal len, which lets an insertion append. The other three edits
            // have no byte there and do nothing, so a text can also stay a plain seed.
            const usize at = rng.below(len + 1);
            switch (rng.below(4)) {
                case 0:  // delete
                    // Closing the gap moves the bytes after the position: "::1" with at 0 moves
                    // two bytes and becomes ":1".
                    if (at < len) {
                        ::memmove(t + at, t + at + 1, len - at - 1);
                        --len;
                    }
                    break;
                case 1:  // double
                    // The tail moves up by one while the byte at the position stays, so it appears
                    // twice: "::1" with at 2 becomes "::11".
                    if (at < len) {
                        ::memmove(t + at + 1, t + at, len - at);
                        ++len;
                    }
                    break;
                case 2:  // replace
                    if (at < len) t[at] = alphabet[rng.below(sizeof alphabet - 1)];
                    break;
                default:  // insert
                    ::memmove(t + at + 1, t + at, len - at);
                    t[at] = alphabet[rng.below(sizeof alphabet - 1)];
                    ++len;
            }
        }
        // Two deletions can empty "::". The skip comes before both lists are extended, so they
        // stay in step.
        if (len == 0) continue;
        texts.push(alloc::string::String::from(Str(t, len)));
        input.extend_from_slice(Str(t, len).as_bytes());
        input.push('\n');
    }
    // Python prints, per line, "-" for a text it rejects (for the scope
    // suffix "%..." it accepts, it prints "%") or the exploded address.
    const char* script =
        "import sys, ipaddress\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    try:\n"
        "        a = ipaddress.ip_address(line)\n"
        "        print('%' if getattr(a, 'scope_id', None) else a.exploded)\n"
        "    except ValueError:\n"
        "        print('-')\n";
    // The script drops the empty piece after the last newline and prints one line per text, so the
    // number of answers equals the number of texts.
    zt_support::PyChild py = zt_support::spawn_python(script);
    // All input can be written before any output is read because the script reads to the end of
    // its input before printing. Closing the pipe is what ends that read; a script answering line
    // by line could block both sides on full pipes.
    CHECK(py.write_all_and_close(input.as_slice()));
    alloc::vec::Vec<u8> output;
    CHECK(py.read_all(output));
    CHECK_EQ(py.finish(), 0);

    usize line_start = 0, index = 0, mismatches = 0;
    for (usize i = 0; i < output.len() && index < texts.len(); ++i) {
        if (output[i] != '\n') continue;
        const Str expected(reinterpret_cast<const char*>(output.as_ptr()) + line_start, i - line_start);
        line_start = i + 1;
        // The index advances before the scoped case is skipped, so a skipped answer still uses up
        // its text and later pairs stay aligned.
        const Str text = texts[index++].as_str();
        if (expected == "%") continue;  // a scoped address: outside this grammar
        auto ours = IpAddr::from_str(text);
        bool agree;
        if (expected == "-") {
            agree = ours.is_err();
        } else if (ours.is_err()) {
            // Python accepted the text and this parser did not; there is no value to unwrap and
            // compare.
            agree = false;
        } else {
            const IpAddr a = ours.unwrap();
            // The exploded form: dotted for IPv4, eight 4-digit groups for IPv6.
            alloc::string::String exploded;
            if (a.is_ipv4()) {
                exploded = format<"{}">(a);
            } else {
                const Ipv6Addr& v6 = a.v6_unchecked();
                // Display would shorten the address, so the groups are written out by hand: ::1
                // becomes seven groups of 0000 and then 0001, in lower case as Python prints them.
                exploded = format<"{:04x}:{:04x}:{:04x}:{:04x}:{:04x}:{:04x}:{:04x}:{:04x}">(
                    v6.segment(0), v6.segment(1), v6.segment(2), v6.segment(3), v6.segment(4), v6.segment(5),
                    v6.segment(6), v6.segment(7));
            }
            agree = exploded.as_str() == expected;
        }
        // The counter moves only on a disagreement. The first ten are printed, and later ones are
        // still counted for the final check.
        if (!agree && mismatches++ < 10)
            ::printf("  disagree on '%.*s': python %.*s\n", static_cast<int>(text.len()), text.data(),
                     static_cast<int>(expected.len()), expected.data());
    }
    // Without this, output that ended early would leave the remaining texts uncompared and the
    // test could still pass.
    CHECK_EQ(index, texts.len());
    CHECK_EQ(mismatches, 0u);
}
