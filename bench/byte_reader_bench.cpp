// LEB128 reading through core::bytes::Reader, bounds-checked with errors as
// values, against a bare pointer loop that trusts its input (no end, no
// length limit), the cheapest correct decoder there is. The C library has
// no LEB128 reader. Each operation decodes 4096 values of the shape DWARF
// and exception tables hold: mostly one byte, some two, a few three to five
// (and, for sleb, negative ones). The ratio is the loop's time over the
// reader's: 1 means the bounds checks cost nothing.
#include "bench/harness/bench.hpp"
#include "core/bytes/reader.hpp"
#include "zeph/rt/entry.hpp"

using core::i64;
using core::u64;
using core::u8;
using core::usize;

namespace {

constexpr usize COUNT = 4096;
u8 g_bytes[COUNT * 5];
usize g_len = 0;

void fill(bool is_signed) {
    zb::Rng rng{42};
    g_len = 0;
    for (usize i = 0; i < COUNT; ++i) {
        const u64 pick = rng.next() % 100;
        const unsigned bits = pick < 70 ? 6 : pick < 90 ? 13 : 6 + static_cast<unsigned>(rng.next() % 29);
        i64 v = static_cast<i64>(rng.next() & ((u64{1} << bits) - 1));
        if (is_signed && (rng.next() & 1)) v = -v;
        // Seven bits a byte until the rest is all zeros (unsigned) or a
        // copy of the sign (signed).
        for (;;) {
            const u8 b = static_cast<u8>(v & 0x7F);
            v = is_signed ? v >> 7 : static_cast<i64>(static_cast<u64>(v) >> 7);
            const bool last = is_signed ? (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40)) : v == 0;
            g_bytes[g_len++] = last ? b : b | 0x80;
            if (last) break;
        }
    }
}

template <bool Signed> ZEPH_NOINLINE u64 sum_reader() {
    core::bytes::Reader r(core::Slice<const u8>(g_bytes, g_len));
    u64 sum = 0;
    for (usize i = 0; i < COUNT; ++i) {
        if constexpr (Signed) {
            sum += static_cast<u64>(r.read_sleb128().unwrap_unchecked());
        } else {
            sum += r.read_uleb128().unwrap_unchecked();
        }
    }
    return sum;
}

template <bool Signed> ZEPH_NOINLINE u64 sum_loop() {
    const u8* p = g_bytes;
    u64 sum = 0;
    for (usize i = 0; i < COUNT; ++i) {
        u64 v = 0;
        unsigned shift = 0;
        u8 b;
        do {
            b = *p++;
            v |= u64{b & 0x7Fu} << shift;
            shift += 7;
        } while (b & 0x80);
        if (Signed && shift < 64 && (b & 0x40)) v |= ~u64{0} << shift;
        sum += v;
    }
    return sum;
}

template <bool Signed> bool compare(const char* name) {
    fill(Signed);
    if (sum_reader<Signed>() != sum_loop<Signed>()) return false;
    zb::compare(
        name, "Reader", [] { zb::do_not_optimize(sum_reader<Signed>()); }, "pointer loop",
        [] { zb::do_not_optimize(sum_loop<Signed>()); });
    return true;
}

}  // namespace

int zeph_main() {
    if (!compare<false>("uleb128, 4096 values")) return 1;
    if (!compare<true>("sleb128, 4096 values")) return 1;
    return 0;
}
