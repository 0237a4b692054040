// Address text: parsing against musl's inet_pton and printing (Display into
// a fixed buffer) against inet_ntop, for IPv4 and IPv6, over a rotating set
// of 64 addresses of mixed shapes generated once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/sinks.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/net/ip_addr.hpp"
#include "zeph/rt/entry.hpp"

using core::u16;
using core::u8;
using core::usize;
using zeph::net::Ipv4Addr;
using zeph::net::Ipv6Addr;

namespace {

constexpr usize N = 64;
char g_v4_text[N][16];
char g_v6_text[N][40];
usize g_v4_len[N], g_v6_len[N];
core::u32 g_v4_bits[N];
alignas(16) u8 g_v6_raw[N][16];

void setup() {
    zb::Rng rng{0x5eed};
    for (usize i = 0; i < N; ++i) {
        const core::u32 bits = static_cast<core::u32>(rng.next());
        // Every fourth address is masked to get short octets: 0xdeadbeef becomes 0x0a0000ef, that
        // is 10.0.0.239.
        g_v4_bits[i] = i % 4 == 0 ? bits & 0x0a0000ff : bits;
        g_v4_len[i] = zeph::net::internal::write_ipv4(g_v4_text[i], Ipv4Addr::from_bits(g_v4_bits[i]));
        // The zeph parsers take a length, but inet_pton reads up to a terminator, so both forms
        // are kept.
        g_v4_text[i][g_v4_len[i]] = '\0';
        u16 s[8];
        // About a third of the groups are zero, so runs of zeros of varying length and position
        // turn up.
        for (int k = 0; k < 8; ++k) s[k] = rng.next() % 3 == 0 ? 0 : static_cast<u16>(rng.next());
        // Every eighth address gets a fixed prefix followed by at least three zero groups, which
        // guarantees some with a long zero run.
        if (i % 8 == 0) s[0] = 0x2001, s[1] = 0xdb8, s[2] = s[3] = s[4] = 0;
        const Ipv6Addr a = Ipv6Addr::from_segments(s);
        __builtin_memcpy(g_v6_raw[i], a.octets().data(), 16);
        g_v6_len[i] = zeph::net::internal::write_ipv6(g_v6_text[i], a);
        g_v6_text[i][g_v6_len[i]] = '\0';
    }
}

}  // namespace

int zeph_main() {
    setup();
    // Each side has its own counter, since the harness need not call both equally often. Both walk
    // the same table in the same order, wrapping after 64, and are reset before each comparison.
    usize i = 0, j = 0;
    zb::compare(
        "parse IPv4", "zeph",
        [&] {
            const usize k = i++ % N;
            zb::do_not_optimize(
                Ipv4Addr::parse_ascii(core::Slice<const u8>(reinterpret_cast<const u8*>(g_v4_text[k]), g_v4_len[k])));
        },
        "inet_pton",
        [&] {
            in_addr out;
            zb::do_not_optimize(::inet_pton(AF_INET, g_v4_text[j++ % N], &out));
            // The parsed address is consumed as well as the return code, so the compiler cannot
            // discard the writes to out.
            zb::do_not_optimize(out);
        });
    i = j = 0;
    zb::compare(
        "parse IPv6", "zeph",
        [&] {
            const usize k = i++ % N;
            zb::do_not_optimize(
                Ipv6Addr::parse_ascii(core::Slice<const u8>(reinterpret_cast<const u8*>(g_v6_text[k]), g_v6_len[k])));
        },
        "inet_pton",
        [&] {
            in6_addr out;
            zb::do_not_optimize(::inet_pton(AF_INET6, g_v6_text[j++ % N], &out));
            zb::do_not_optimize(out);
        });
    zb::BufSink<64> sink;
    char out[64];
    i = j = 0;
    zb::compare(
        "print IPv4 (Display)", "zeph",
        [&] {
            // Rewinds the sink so that each address is printed from the start of the buffer.
            // Without this the text of successive iterations would pile up in its 64 bytes.
            sink.len = 0;
            (void)core::fmt::write<"{}">(sink, Ipv4Addr::from_bits(g_v4_bits[i++ % N]));
            zb::do_not_optimize(sink.buf);
        },
        "inet_ntop",
        [&] {
            in_addr a;
            // The table holds host-order values with the first octet in the top byte, while
            // in_addr wants network order.
            a.s_addr = htonl(g_v4_bits[j++ % N]);
            zb::do_not_optimize(::inet_ntop(AF_INET, &a, out, sizeof out));
        });
    i = j = 0;
    zb::compare(
        "print IPv6 (Display)", "zeph",
        [&] {
            // The raw octets are already in network order, so both sides read the same table
            // without conversion.
            sink.len = 0;
            (void)core::fmt::write<"{}">(sink, Ipv6Addr::from_octets(g_v6_raw[i++ % N]));
            zb::do_not_optimize(sink.buf);
        },
        "inet_ntop", [&] { zb::do_not_optimize(::inet_ntop(AF_INET6, g_v6_raw[j++ % N], out, sizeof out)); });
    return 0;
}
