// Float parsing against musl's strtod and strtof, on the texts that programs
// mostly read: printed doubles (the shortest text that reads back) and short
// decimals. The inputs are made once at start-up; each operation parses the
// next one, so branch predictors see a realistic mix.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/num/dec2flt/dec2flt.hpp"
#include "zeph/rt/entry.hpp"

using core::f32;
using core::f64;
using core::Str;
using core::u32;
using core::u64;
using core::usize;

namespace {

constexpr usize COUNT = 4096;  // texts per set, a power of two
// Wraps a running counter without a division: 4095 & MASK is 4095 and 4096 & MASK is 0.
constexpr usize MASK = COUNT - 1;

struct Text {
    const char* ptr;  // NUL-terminated, for strtod
    usize len;
};

// The texts point into the set's own pool, so a copied Set would still refer to the original. The
// pool allows 32 bytes per text on average; a long double such as "-1.2345678901234567e-308" needs
// 25 with its NUL.
struct Set {
    const char* name;
    Text texts[COUNT];
    char pool[COUNT * 32];
    usize used;

    void add(usize i, const char* text) {
        usize len = strlen(text);
        // Copies the NUL as well, because strtod and strtof find the end of the text by it.
        memcpy(pool + used, text, len + 1);
        texts[i] = Text{pool + used, len};
        used += len + 1;
    }
};

// The shortest "%.*g" text of x that strtod reads back as x.
void shortest(f64 x, char* out) {
    // Tries growing precision: 0.25 first prints as "0.2", which reads back differently, then as
    // "0.25". Seventeen digits identify any finite double, so such an x leaves through the return.
    for (int precision = 1; precision <= 17; ++precision) {
        ::snprintf(out, 32, "%.*g", precision, x);
        if (::strtod(out, nullptr) == x) return;
    }
}
void shortest32(f32 x, char* out) {
    for (int precision = 1; precision <= 9; ++precision) {
        ::snprintf(out, 32, "%.*g", precision, static_cast<f64>(x));
        // Reads back as f32, for which nine digits suffice. Through strtod, "0.1" would not equal
        // the widened 0.1f and the text would come out longer than needed.
        if (::strtof(out, nullptr) == x) return;
    }
}

// The sets are globals because each holds about 190 KiB, and used starts at 0 for add to advance.
Set g_random_bits{"f64, random bits, shortest", {}, {}, 0};
Set g_unit{"f64, uniform [0,1), shortest", {}, {}, 0};
Set g_digits17{"f64, uniform [0,1), %.17g", {}, {}, 0};
Set g_short{"f64, short decimals (123.45)", {}, {}, 0};
Set g_integers{"f64, integers below 10^6", {}, {}, 0};
Set g_random32{"f32, random bits, shortest", {}, {}, 0};

void fill_inputs() {
    // The fixed seed gives the same texts in every run. All sets share this generator, so an added
    // or removed draw changes the texts that follow.
    zb::Rng rng{2024};
    char text[64];
    for (usize i = 0; i < COUNT; ++i) {
        f64 x;
        // The mask clears the sign bit, and infinities and NaNs are drawn again. A separate draw
        // then decides the sign.
        do x = __builtin_bit_cast(f64, rng.next() & 0x7FFFFFFFFFFFFFFF);
        while (!isfinite(x));
        shortest(rng.next() & 1 ? -x : x, text);
        g_random_bits.add(i, text);

        // The shift keeps 53 bits, which a double holds exactly. The largest result is (2^53 - 1)
        // / 2^53, just below 1.
        f64 u = static_cast<f64>(rng.next() >> 11) * 0x1p-53;
        shortest(u, text);
        g_unit.add(i, text);
        ::snprintf(text, sizeof text, "%.17g", u);
        // Prints the same u as g_unit, so the two sets differ in the length of the texts and not
        // in the values.
        g_digits17.add(i, text);

        // Prices, measurements: up to 4 integer digits, 0-3 decimals.
        u64 decimals = rng.next() % 4;
        u64 value = rng.next() % 10000;
        if (decimals == 0) {
            ::snprintf(text, sizeof text, "%lu", value);
        } else {
            // The fraction is drawn below scale and padded to the chosen width: value 123, two
            // decimals and a draw of 5 give "123.05", not "123.5".
            u64 scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
            ::snprintf(text, sizeof text, "%lu.%0*lu", value, static_cast<int>(decimals), rng.next() % scale);
        }
        g_short.add(i, text);

        ::snprintf(text, sizeof text, "%lu", rng.next() % 1000000);
        g_integers.add(i, text);

        f32 y;
        // Uses the low 32 bits of the draw without the sign bit, so this set has no negative
        // texts.
        do y = __builtin_bit_cast(f32, static_cast<u32>(rng.next()) & 0x7FFFFFFF);
        while (!isfinite(y));
        shortest32(y, text);
        g_random32.add(i, text);
    }
}

// Both sides must read every text alike, or the comparison means nothing.
void verify(const Set& set, bool single) {
    for (usize i = 0; i < COUNT; ++i) {
        const Text& t = set.texts[i];
        bool same;
        if (single) {
            auto r = core::num::dec2flt::dec2flt<f32>(Str(t.ptr, t.len));
            // The result is unwrapped only after is_ok. Comparing bits instead of values also
            // tells -0 from 0.
            same = r.is_ok() &&
                   __builtin_bit_cast(u32, r.unwrap_unchecked()) == __builtin_bit_cast(u32, ::strtof(t.ptr, nullptr));
        } else {
            auto r = core::num::dec2flt::dec2flt<f64>(Str(t.ptr, t.len));
            same = r.is_ok() &&
                   __builtin_bit_cast(u64, r.unwrap_unchecked()) == __builtin_bit_cast(u64, ::strtod(t.ptr, nullptr));
        }
        if (!same) {
            ::fprintf(stderr, "%s: mismatch for \"%s\"\n", set.name, t.ptr);
            ::exit(1);
        }
    }
}

void compare64(const Set& set) {
    // Each side has its own counter, captured by reference, so both walk the texts in the same
    // order and carry on where the previous call stopped.
    usize i = 0, j = 0;
    zb::compare(
        set.name, "zeph",
        [&] {
            const Text& t = set.texts[i++ & MASK];
            auto r = core::num::dec2flt::dec2flt<f64>(Str(t.ptr, t.len));
            zb::do_not_optimize(r);
        },
        "strtod",
        [&] {
            const Text& t = set.texts[j++ & MASK];
            zb::do_not_optimize(::strtod(t.ptr, nullptr));
        });
}

void compare32(const Set& set) {
    usize i = 0, j = 0;
    zb::compare(
        set.name, "zeph",
        [&] {
            const Text& t = set.texts[i++ & MASK];
            auto r = core::num::dec2flt::dec2flt<f32>(Str(t.ptr, t.len));
            zb::do_not_optimize(r);
        },
        "strtof",
        [&] {
            const Text& t = set.texts[j++ & MASK];
            zb::do_not_optimize(::strtof(t.ptr, nullptr));
        });
}

}  // namespace

int zeph_main() {
    // The order matters: the sets must be filled before verify reads them, and verify ends the
    // program on a mismatch before anything is timed.
    fill_inputs();
    const Set* sets64[] = {&g_random_bits, &g_unit, &g_digits17, &g_short, &g_integers};
    for (const Set* set : sets64) verify(*set, false);
    verify(g_random32, true);

    ::printf("float parsing, ns per text (median of batches); ratio = musl / zeph\n");
    for (const Set* set : sets64) compare64(*set);
    // Kept out of sets64 because its texts are only shortest for f32 and have to go through the
    // f32 parsers.
    compare32(g_random32);
    return 0;
}
