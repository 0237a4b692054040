// Integer parsing against musl's strtoull/strtoll on the same texts:
// decimal u64 of 20, 10 and 3 digits and of mixed lengths, signed decimal
// i64, and hexadecimal u64 of 16 digits and of mixed lengths.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/num/parse_int.hpp"
#include "zeph/rt/entry.hpp"

using core::i64;
using core::Str;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

namespace {

constexpr usize COUNT = 4096;  // texts per set, a power of two
// Masking an ever-growing counter wraps it to a valid index without a division or a branch: 4095 &
// MASK is 4095, then 4096 & MASK is 0. This holds only while COUNT is a power of two.
constexpr usize MASK = COUNT - 1;

// One set of NUL-terminated texts (strtoull needs the terminator) with
// their lengths (the library takes a view).
struct TextSet {
    // The longest text put here has 20 characters, so 48 bytes leave room for the terminator and
    // every length fits in a u8.
    char text[COUNT][48];
    u8 len[COUNT];
    Str at(usize i) const { return Str(text[i], len[i]); }
};

TextSet g_dec20, g_dec10, g_dec3, g_dec_mixed, g_signed, g_hex16, g_hex_mixed;

void put(TextSet& set, usize i, const char* format, unsigned long long v) {
    // snprintf returns the length without the terminator, which is the length the view needs. On
    // truncation it would return more than was stored, so a format must yield at most 47
    // characters.
    set.len[i] = static_cast<u8>(::snprintf(set.text[i], sizeof set.text[i], format, v));
}

void fill_inputs() {
    zb::Rng rng{7};
    const u64 e19 = 10000000000000000000ull;
    for (usize i = 0; i < COUNT; ++i) {
        // The remainder is below 2^64 - 1 - 10^19, so the sum stays between 10^19 and 2^64 - 2:
        // always 20 digits, with no overflow.
        put(g_dec20, i, "%llu", e19 + rng.next() % (~0ull - e19));
        put(g_dec10, i, "%llu", 1000000000ull + rng.next() % 9000000000ull);
        put(g_dec3, i, "%llu", 100 + rng.next() % 900);
        // Shifting by 0 to 63 bits spreads the values over all bit lengths; unshifted random
        // values would nearly all have 19 or 20 digits.
        put(g_dec_mixed, i, "%llu", rng.next() >> (rng.next() % 64));
        const u64 magnitude = rng.next() >> (rng.next() % 64 + 1);
        const long long s = rng.next() & 1 ? static_cast<long long>(magnitude) : -static_cast<long long>(magnitude);
        // This bypasses put, whose value parameter is unsigned, because %lld takes a signed
        // argument.
        g_signed.len[i] = static_cast<u8>(::snprintf(g_signed.text[i], sizeof g_signed.text[i], "%lld", s));
        // With the top bit set, the first hex digit is 8 to f, so no text is shorter than 16
        // digits.
        put(g_hex16, i, "%llx", rng.next() | (1ull << 63));
        put(g_hex_mixed, i, "%llx", rng.next() >> (rng.next() % 64));
    }
}

// Checks once that both sides read every text alike.
template <class T, class Reference> void verify(const TextSet& set, u32 radix, Reference reference) {
    for (usize i = 0; i < COUNT; ++i) {
        auto r = core::num::from_str_radix<T>(set.at(i), radix);
        // The is_ok test comes first, so the unchecked unwrap is reached only with a value
        // present.
        if (!r.is_ok() || r.unwrap_unchecked() != reference(set.text[i])) {
            ::fprintf(stderr, "mismatch on \"%s\"\n", set.text[i]);
            ::exit(1);
        }
    }
}

void compare_u64(const char* name, const TextSet& set, u32 radix) {
    verify<u64>(set, radix, [radix](const char* t) { return ::strtoull(t, nullptr, static_cast<int>(radix)); });
    // Each side has its own counter, so both walk the texts in the same order however the harness
    // interleaves or repeats the calls.
    usize i = 0, j = 0;
    // Decimal is timed through parse, and any other radix is timed as 16, so callers pass only 10
    // or 16.
    if (radix == 10) {
        zb::compare(
            name, "zeph",
            [&] {
                auto r = core::str::parse<u64>(set.at(i++ & MASK));
                zb::do_not_optimize(r);
            },
            "strtoull",
            [&] {
                char* end;
                zb::do_not_optimize(::strtoull(set.text[j++ & MASK], &end, 10));
                zb::do_not_optimize(end);
            });
    } else {
        zb::compare(
            name, "zeph",
            [&] {
                auto r = core::num::from_str_radix<u64>(set.at(i++ & MASK), 16);
                zb::do_not_optimize(r);
            },
            "strtoull",
            [&] {
                char* end;
                zb::do_not_optimize(::strtoull(set.text[j++ & MASK], &end, 16));
                zb::do_not_optimize(end);
            });
    }
}

}  // namespace

int zeph_main() {
    // This must come before the comparisons, since until then every stored length is zero.
    fill_inputs();
    ::printf("integer parsing, ns per value (median of batches); ratio = strtoull / zeph\n");
    compare_u64("u64 decimal, 20 digits", g_dec20, 10);
    compare_u64("u64 decimal, 10 digits", g_dec10, 10);
    compare_u64("u64 decimal, 3 digits", g_dec3, 10);
    compare_u64("u64 decimal, all magnitudes", g_dec_mixed, 10);
    compare_u64("u64 hexadecimal, 16 digits", g_hex16, 16);
    compare_u64("u64 hexadecimal, all magnitudes", g_hex_mixed, 16);

    // The signed set is checked and timed here because compare_u64 is tied to u64 and strtoull.
    verify<i64>(g_signed, 10, [](const char* t) { return ::strtoll(t, nullptr, 10); });
    usize i = 0, j = 0;
    zb::compare(
        "i64 decimal, all magnitudes, both signs", "zeph",
        [&] {
            auto r = core::str::parse<i64>(g_signed.at(i++ & MASK));
            zb::do_not_optimize(r);
        },
        "strtoll",
        [&] {
            char* end;
            zb::do_not_optimize(::strtoll(g_signed.text[j++ & MASK], &end, 10));
            zb::do_not_optimize(end);
        });
    return 0;
}
