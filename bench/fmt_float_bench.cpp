// Float formatting through a Formatter into a memory sink, against musl's
// snprintf in the same run: shortest output against "%.17g" (the C way to
// print a double so that it reads back), exact output against "%.6f" and
// "%.3e".
//
// ZEPH_FLOAT_BENCH_ROW=k runs only row k (from 0, in print order): each body
// once over the inputs in count_zeph and count_snprintf, untimed, for
// instruction counts per value:
//     valgrind --tool=callgrind --toggle-collect=count_zeph bench/fmt_float_bench
// (the collected total divided by 4096).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/sinks.hpp"
#include "core/fmt/float.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/rt/entry.hpp"

using core::f32;
using core::f64;
using core::u32;
using core::u64;
using core::usize;

namespace {

// Long texts (runs of zeros of huge values) reach 2 KiB.
using BufSink = zb::BufSink<2048>;

constexpr usize COUNT = 4096;  // inputs per set, a power of two
constexpr usize MASK = COUNT - 1;

f64 g_random[COUNT];    // uniformly random bit patterns, finite
f64 g_short[COUNT];     // short decimals: 0.3, 1.5, 12.25, 0.007 ...
f64 g_moderate[COUNT];  // uniform in [0, 1e6)
f64 g_large[COUNT];     // uniform in [1e15, 1e25): 22 to 32 digits with {:.6}
f64 g_unit[COUNT];      // uniform in [0, 1)
f32 g_random32[COUNT];  // uniformly random f32 bit patterns, finite

void fill_inputs() {
    zb::Rng rng{42};
    for (usize i = 0; i < COUNT; ++i) {
        do g_random[i] = __builtin_bit_cast(f64, rng.next());
        while (!__builtin_isfinite(g_random[i]));
        // 1 to 4 significant digits, scaled by 10^-3 .. 10^3.
        static const f64 scale[] = {1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3};
        u64 digits = 1 + rng.next() % (rng.next() % 4 == 0 ? 9999 : 99);
        g_short[i] = static_cast<f64>(digits) * scale[rng.next() % 7];
        g_moderate[i] = static_cast<f64>(rng.next() >> 11) * 0x1p-53 * 1e6;
        g_large[i] = 1e15 + static_cast<f64>(rng.next() >> 11) * 0x1p-53 * 1e25;
        g_unit[i] = static_cast<f64>(rng.next() >> 11) * 0x1p-53;
        do g_random32[i] = __builtin_bit_cast(f32, static_cast<u32>(rng.next()));
        while (!__builtin_isfinite(g_random32[i]));
    }
}

template <core::fmt::FixedString S, class T> void render(BufSink& sink, T v) {
    sink.len = 0;
    (void)core::fmt::write<S>(sink, v);
    sink.buf[sink.len] = '\0';
}

// Checks once that the shortest texts read back to their values, and that
// the exact texts equal snprintf's.
template <core::fmt::FixedString S> void verify_round_trip(const f64* inputs) {
    BufSink sink;
    for (usize i = 0; i < COUNT; ++i) {
        render<S>(sink, inputs[i]);
        if (::strtod(sink.buf, nullptr) != inputs[i]) {
            ::fprintf(stderr, "%a printed as %s does not read back\n", inputs[i], sink.buf);
            ::exit(1);
        }
    }
}

template <core::fmt::FixedString S> void verify_same(const f64* inputs, const char* format) {
    BufSink sink;
    static char want[2048];
    for (usize i = 0; i < COUNT; ++i) {
        render<S>(sink, inputs[i]);
        ::snprintf(want, sizeof want, format, inputs[i]);
        char* e = ::strchr(want, 'e');
        if (e != nullptr) {
            // musl writes e+05 where this library writes e5.
            int x = ::atoi(e + 1);
            ::snprintf(e, sizeof want - static_cast<usize>(e - want), "e%d", x);
        }
        if (::strcmp(sink.buf, want) != 0) {
            ::fprintf(stderr, "%a: %s vs %s\n", inputs[i], sink.buf, want);
            ::exit(1);
        }
    }
}

int g_row = -1;  // ZEPH_FLOAT_BENCH_ROW, or -1 for timing every row
int g_rows = 0;  // rows seen so far

// One pass of a body over every input, for an instruction profiler.
// (Distinct bodies, so that the two are not folded into one function.)
ZEPH_NOINLINE void count_zeph(zb::BatchFn batch, void* body) { batch(body, COUNT); }
ZEPH_NOINLINE void count_snprintf(zb::BatchFn batch, void* body) {
    batch(body, COUNT);
    asm volatile("");
    batch(body, 0);
}

template <core::fmt::FixedString S, class T> void compare(const char* name, const T* inputs, const char* format) {
    BufSink sink;
    static char out[2048];
    usize i = 0, j = 0;
    if (g_row >= 0) {
        if (g_rows++ != g_row) return;
        auto zeph = [&] {
            sink.len = 0;
            (void)core::fmt::write<S>(sink, inputs[i++ & MASK]);
            zb::do_not_optimize(sink.buf);
        };
        auto libc = [&] {
            ::snprintf(out, sizeof out, format, static_cast<f64>(inputs[j++ & MASK]));
            zb::do_not_optimize(out);
        };
        count_zeph(&zb::run_batch<decltype(zeph)>, &zeph);
        count_snprintf(&zb::run_batch<decltype(libc)>, &libc);
        ::printf("%s: counted\n", name);
        return;
    }
    zb::compare(
        name, "zeph",
        [&] {
            sink.len = 0;
            (void)core::fmt::write<S>(sink, inputs[i++ & MASK]);
            zb::do_not_optimize(sink.buf);
        },
        "snprintf",
        [&] {
            ::snprintf(out, sizeof out, format, static_cast<f64>(inputs[j++ & MASK]));
            zb::do_not_optimize(out);
        });
}

}  // namespace

int zeph_main() {
    fill_inputs();
    if (const char* row = ::getenv("ZEPH_FLOAT_BENCH_ROW")) g_row = ::atoi(row);
    // (Not under a profiler: valgrind's strtod and printf are not exact.)
    if (g_row < 0) {
        verify_round_trip<"{:?}">(g_random);
        verify_round_trip<"{:e}">(g_random);
        verify_round_trip<"{}">(g_short);
        verify_round_trip<"{}">(g_moderate);
        verify_same<"{:.6}">(g_moderate, "%.6f");
        verify_same<"{:.6}">(g_unit, "%.6f");
        verify_round_trip<"{}">(g_unit);
        verify_same<"{:.6}">(g_random, "%.6f");
        verify_same<"{:.6}">(g_large, "%.6f");
        verify_same<"{:.17e}">(g_random, "%.17e");
        verify_same<"{:.3e}">(g_random, "%.3e");
    }

    ::printf("float formatting, ns per value (median of batches); ratio = snprintf / zeph\n");
    ::printf("shortest (reads back exactly) against %%.17g:\n");
    compare<"{:e}">("f64 {:e}, random bit patterns", g_random, "%.17g");
    compare<"{:?}">("f64 {:?}, random bit patterns", g_random, "%.17g");
    compare<"{}">("f64 {}, short decimals (0.3, 1.5, ...)", g_short, "%.17g");
    compare<"{}">("f64 {}, uniform in [0, 1e6)", g_moderate, "%.17g");
    compare<"{:e}">("f32 {:e}, random bit patterns (vs %.9g)", g_random32, "%.9g");
    ::printf("exact:\n");
    compare<"{:.6}">("f64 {:.6} vs %.6f, uniform in [0, 1e6)", g_moderate, "%.6f");
    compare<"{:.6}">("f64 {:.6} vs %.6f, short decimals", g_short, "%.6f");
    compare<"{:.6}">("f64 {:.6} vs %.6f, uniform in [1e15, 1e25)", g_large, "%.6f");
    compare<"{:.6}">("f64 {:.6} vs %.6f, random bit patterns", g_random, "%.6f");
    compare<"{:.3e}">("f64 {:.3e} vs %.3e, random bit patterns", g_random, "%.3e");
    compare<"{:.16e}">("f64 {:.16e} vs %.16e, random bit patterns", g_random, "%.16e");
    compare<"{:.17e}">("f64 {:.17e} vs %.17e, random bit patterns", g_random, "%.17e");
    ::printf("uniform in [0, 1):\n");
    compare<"{}">("f64 {} vs %.17g, uniform in [0, 1)", g_unit, "%.17g");
    compare<"{:.6}">("f64 {:.6} vs %.6f, uniform in [0, 1)", g_unit, "%.6f");
    return 0;
}
