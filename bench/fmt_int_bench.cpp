// Integer formatting through a Formatter into a memory sink, against musl's
// snprintf (64-bit) and a digit-per-division loop (128-bit, which musl's
// printf cannot print).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/sinks.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/num.hpp"
#include "zeph/rt/entry.hpp"

using core::i128;
using core::i64;
using core::u128;
using core::u64;
using core::usize;

namespace {

using BufSink = zb::BufSink<64>;

constexpr usize COUNT = 4096;  // inputs per set, a power of two
constexpr usize MASK = COUNT - 1;

u64 g_random[COUNT];     // all magnitudes: a random value shifted right by 0..63
u64 g_small[COUNT];      // 0..999
i64 g_signed[COUNT];     // g_random with random signs
core::i32 g_i32[COUNT];  // all 32-bit magnitudes with random signs
i128 g_wide[COUNT];      // all 128-bit magnitudes with random signs

void fill_inputs() {
    zb::Rng rng{42};
    for (usize i = 0; i < COUNT; ++i) {
        g_random[i] = rng.next() >> (rng.next() % 64);
        g_small[i] = rng.next() % 1000;
        g_signed[i] = static_cast<i64>(rng.next() & 1 ? g_random[i] : ~g_random[i] + 1);
        g_i32[i] = static_cast<core::i32>(static_cast<core::u32>(rng.next()) >> (rng.next() % 32));
        if (rng.next() & 1) g_i32[i] = -g_i32[i];
        u128 wide = ((static_cast<u128>(rng.next()) << 64) | rng.next()) >> (rng.next() % 128);
        g_wide[i] = static_cast<i128>(rng.next() & 1 ? wide : ~wide + 1);
    }
}

// The generic way to print a 128-bit value: one library division per digit.
ZEPH_NOINLINE usize generic_i128(i128 value, char* out) {
    bool negative = value < 0;
    // The magnitude is taken in u128 because the smallest i128, -2^127, has no positive
    // counterpart in i128.
    u128 n = negative ? ~static_cast<u128>(value) + 1 : static_cast<u128>(value);
    // The largest magnitude, 2^127, has 39 digits, so 40 places are enough. With a sign, the
    // caller's buffer needs up to 40 bytes.
    char digits[40];
    usize k = 0;
    // Testing after the first digit makes zero print as "0" rather than as nothing.
    do {
        digits[k++] = static_cast<char>('0' + static_cast<int>(n % 10));
        n /= 10;
    } while (n != 0);
    // Digits were gathered from the lowest up and are now copied backwards: -305 is stored as 5,
    // 0, 3 and comes out as "-305". No nul is added, so callers rely on the returned length.
    usize len = 0;
    if (negative) out[len++] = '-';
    while (k > 0) out[len++] = digits[--k];
    return len;
}

// Checks once that both sides of each comparison print the same text.
template <class T, class Reference> void verify(const T* inputs, Reference reference) {
    // The reference writes its text into a 64-byte buffer and returns the length without a nul. A
    // mismatch ends the program before anything is timed.
    BufSink sink;
    core::fmt::Formatter f(sink);
    for (usize i = 0; i < COUNT; ++i) {
        char want[64];
        usize want_len = reference(inputs[i], want);
        sink.len = 0;
        (void)core::fmt::Display<T>::fmt(inputs[i], f);
        // Lengths are compared first, then bytes, because neither the sink nor generic_i128
        // terminates its text.
        if (sink.len != want_len || ::memcmp(sink.buf, want, want_len) != 0) {
            ::fprintf(stderr, "mismatch at input %zu: %.*s vs %.*s\n", i, static_cast<int>(sink.len), sink.buf,
                      static_cast<int>(want_len), want);
            ::exit(1);
        }
    }
}

// `render(value)` of each input into `sink` against snprintf with `format`.
template <class T, class Render>
void compare_rendering(const char* name, const T* inputs, const char* format, BufSink& sink, Render render) {
    char out[64];
    usize i = 0, j = 0;
    zb::compare(
        name, "zeph",
        [&] {
            sink.len = 0;
            render(inputs[i++ & MASK]);
            zb::do_not_optimize(sink.buf);
        },
        "snprintf",
        [&] {
            ::snprintf(out, sizeof out, format, inputs[j++ & MASK]);
            zb::do_not_optimize(out);
        });
}

// Display through a Formatter made once.
template <class T> void compare_display(const char* name, const T* inputs, const char* format) {
    BufSink sink;
    core::fmt::Formatter f(sink);
    compare_rendering(name, inputs, format, sink, [&](T v) { (void)core::fmt::Display<T>::fmt(v, f); });
}

// The same through the formatting engine: format string, argument dispatch
// and Display, as a program's write<"{}"> makes them.
template <class T> void compare_write(const char* name, const T* inputs, const char* format) {
    BufSink sink;
    compare_rendering(name, inputs, format, sink, [&](T v) { (void)core::fmt::write<"{}">(sink, v); });
}

}  // namespace

int zeph_main() {
    fill_inputs();
    verify(g_random, [](u64 v, char* out) { return static_cast<usize>(::snprintf(out, 64, "%lu", v)); });
    verify(g_small, [](u64 v, char* out) { return static_cast<usize>(::snprintf(out, 64, "%lu", v)); });
    verify(g_signed, [](i64 v, char* out) { return static_cast<usize>(::snprintf(out, 64, "%ld", v)); });
    verify(g_i32, [](core::i32 v, char* out) { return static_cast<usize>(::snprintf(out, 64, "%d", v)); });
    verify(g_wide, [](i128 v, char* out) { return generic_i128(v, out); });

    ::printf("integer formatting, ns per value (median of batches); ratio = other / zeph\n");
    compare_display("u64 Display, all magnitudes", g_random, "%lu");
    compare_display("u64 Display, values below 1000", g_small, "%lu");
    compare_display("i64 Display, all magnitudes", g_signed, "%ld");
    compare_display("i32 Display, all magnitudes", g_i32, "%d");
    compare_write("u64 write<\"{}\">, all magnitudes", g_random, "%lu");
    compare_write("i32 write<\"{}\">, all magnitudes", g_i32, "%d");

    {
        BufSink sink;
        core::fmt::Formatter f(sink);
        char out[64];
        usize i = 0, j = 0;
        zb::compare(
            "u64 LowerHex, all magnitudes", "zeph",
            [&] {
                sink.len = 0;
                (void)core::fmt::LowerHex<u64>::fmt(g_random[i++ & MASK], f);
                zb::do_not_optimize(sink.buf);
            },
            "snprintf",
            [&] {
                ::snprintf(out, sizeof out, "%lx", g_random[j++ & MASK]);
                zb::do_not_optimize(out);
            });
    }
    {
        BufSink sink;
        core::fmt::Formatter f(sink);
        char out[64];
        usize i = 0, j = 0;
        zb::compare(
            "i128 Display, all magnitudes", "zeph",
            [&] {
                sink.len = 0;
                (void)core::fmt::Display<i128>::fmt(g_wide[i++ & MASK], f);
                zb::do_not_optimize(sink.buf);
            },
            "div loop",
            [&] {
                zb::do_not_optimize(generic_i128(g_wide[j++ & MASK], out));
                zb::do_not_optimize(out);
            });
    }
    return 0;
}
