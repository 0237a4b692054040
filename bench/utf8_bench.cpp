// UTF-8 validation throughput, in GB/s, on 64 KiB and 64 MiB of ASCII,
// mixed Latin text, CJK text and four-byte characters.
//
// The library's validator runs against
//   - musl's mbstowcs(NULL, s, 0) in the C.UTF-8 locale, which validates
//     while it counts;
//   - a byte loop: the same checks one byte at a time, without the ASCII
//     fast path (the validator must never be slower than this);
//   - on ASCII, the read ceiling: an AVX2 OR of all bytes and one test of
//     the top bits. No validator can do less work on ASCII; the fastest
//     SIMD validators run at about this speed.
// Ratios above 1 mean the library is faster.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench/harness/bench.hpp"
#include "core/str/count.hpp"
#include "core/str/utf8.hpp"
#include "zeph/rt/entry.hpp"

using core::Slice;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

namespace {

constexpr usize SMALL = 64 * 1024;
constexpr usize LARGE = 64 * 1024 * 1024;

// The checks of the validator, one byte at a time.
ZEPH_NOINLINE bool byte_loop_valid(const u8* s, usize n) {
    usize i = 0;
    while (i < n) {
        u8 b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        usize w = core::str::utf8_char_width(b);
        if (w == 0 || i + w > n) return false;
        u8 b1 = s[i + 1];
        bool second_ok;
        switch (b) {
            case 0xE0: second_ok = b1 >= 0xA0 && b1 <= 0xBF; break;
            case 0xED: second_ok = b1 >= 0x80 && b1 <= 0x9F; break;
            case 0xF0: second_ok = b1 >= 0x90 && b1 <= 0xBF; break;
            case 0xF4: second_ok = b1 >= 0x80 && b1 <= 0x8F; break;
            default: second_ok = b1 >= 0x80 && b1 <= 0xBF;
        }
        if (!second_ok) return false;
        for (usize k = 2; k < w; ++k)
            if (!core::str::utf8_is_cont_byte(s[i + k])) return false;
        i += w;
    }
    return true;
}

using V32 = char __attribute__((vector_size(32)));
using V32Unaligned = char __attribute__((vector_size(32), aligned(1), may_alias));

// Whether any byte has its top bit set, 128 bytes per step with AVX2.
__attribute__((target("avx2"))) ZEPH_NOINLINE bool avx2_any_high_bit(const u8* s, usize n) {
    usize i = 0;
    V32 acc = {};
    for (; i + 128 <= n; i += 128) {
        const V32Unaligned* p = reinterpret_cast<const V32Unaligned*>(s + i);
        acc |= (p[0] | p[1]) | (p[2] | p[3]);
        if (__builtin_ia32_pmovmskb256(acc)) return true;
    }
    u8 tail = 0;
    for (; i < n; ++i) tail |= s[i];
    return __builtin_ia32_pmovmskb256(acc) != 0 || tail >= 0x80;
}

// Text of the given kind: ASCII prose; Latin prose with accented letters;
// CJK with ASCII punctuation and spaces; four-byte characters with spaces.
void fill(u8* buf, usize n, int kind) {
    static const char* const WORDS[] = {"the ",  "quick ", "brown ", "fox ", "jumps ",
                                        "over ", "lazy ",  "dog, ",  "and ", "runs. "};
    static const char* const LATIN[] = {"caf\xC3\xA9 ",
                                        "na\xC3\xAFve ",
                                        "\xC3\xBC"
                                        "ber ",
                                        "stra\xC3\x9F"
                                        "e ",
                                        "fa\xC3\xA7"
                                        "ade ",
                                        "der ",
                                        "und ",
                                        "la ",
                                        "se\xC3\xB1or ",
                                        "d\xC3\xA9j\xC3\xA0 "};
    zb::Rng rng{42};
    usize i = 0;
    while (i < n) {
        u8 piece[16];
        usize len = 0;
        if (kind == 0 || kind == 1) {
            const char* w = (kind == 0 ? WORDS : LATIN)[rng.next() % 10];
            while (w[len] != '\0') {
                piece[len] = static_cast<u8>(w[len]);
                ++len;
            }
        } else if (kind == 2) {
            u64 r = rng.next() % 16;
            if (r == 0)
                piece[len++] = ' ';
            else if (r == 1)
                piece[len++] = ',';
            else
                len = core::str::encode_utf8_raw(static_cast<char32_t>(0x4E00 + rng.next() % 0x5000), piece);
        } else {
            if (rng.next() % 8 == 0)
                piece[len++] = ' ';
            else
                len = core::str::encode_utf8_raw(static_cast<char32_t>(0x1F300 + rng.next() % 0x300), piece);
        }
        // Never cut a character at the end: pad with spaces.
        if (i + len > n) {
            while (i < n) buf[i++] = ' ';
            break;
        }
        for (usize k = 0; k < len; ++k) buf[i++] = piece[k];
    }
}

void report_gbps(const char* name, const char* first, const char* second, usize bytes, const zb::Comparison& c) {
    double a = static_cast<double>(bytes) / c.first.ns_per_op, b = static_cast<double>(bytes) / c.second.ns_per_op;
    ::printf("%-26s %-8s %7.2f GB/s   %-16s %7.2f GB/s   ratio %6.2fx\n", name, first, a, second, b, c.ratio());
    ::fflush(stdout);
}

}  // namespace

int zeph_main() {
    if (::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        ::printf("note: no C.UTF-8 locale; musl rows are not comparable\n");
    u8* buf = static_cast<u8*>(::malloc(LARGE + 64));
    if (buf == nullptr) return 1;
    const bool has_avx2 = __builtin_cpu_supports("avx2");

    static const char* const KIND_NAMES[] = {"ascii", "latin", "cjk", "4-byte"};
    for (int kind = 0; kind < 4; ++kind) {
        for (usize size : {SMALL, LARGE}) {
            fill(buf, size, kind);
            // mbstowcs reads up to a NUL; put one at the end of this size.
            u8 saved = buf[size];
            buf[size] = 0;
            Slice<const u8> view(buf, size);
            char name[64];
            ::snprintf(name, sizeof name, "%s %s", KIND_NAMES[kind], size == SMALL ? "64KiB" : "64MiB");

            auto zeph = [&] { zb::do_not_optimize(core::str::validations::run_utf8_validation(view).is_ok()); };
            auto musl = [&] {
                zb::do_not_optimize(::mbstowcs(nullptr, reinterpret_cast<const char*>(buf), 0));
                zb::clobber_memory();
            };
            auto bytes = [&] { zb::do_not_optimize(byte_loop_valid(buf, size)); };
            if (!core::str::validations::run_utf8_validation(view).is_ok() ||
                ::mbstowcs(nullptr, reinterpret_cast<const char*>(buf), 0) == static_cast<size_t>(-1))
                ::printf("warning: %s input is not valid\n", name);

            report_gbps(name, "zeph", "musl mbstowcs", size,
                        zb::compare_raw(&zb::run_batch<decltype(zeph)>, &zeph, &zb::run_batch<decltype(musl)>, &musl));
            report_gbps(
                name, "zeph", "byte loop", size,
                zb::compare_raw(&zb::run_batch<decltype(zeph)>, &zeph, &zb::run_batch<decltype(bytes)>, &bytes));
            if (kind == 0 && has_avx2) {
                auto ceiling = [&] { zb::do_not_optimize(avx2_any_high_bit(buf, size)); };
                report_gbps(name, "zeph", "AVX2 read ceil", size,
                            zb::compare_raw(&zb::run_batch<decltype(zeph)>, &zeph, &zb::run_batch<decltype(ceiling)>,
                                            &ceiling));
            }
            buf[size] = saved;
        }
    }

    // The character counter of the formatter, against the byte loop.
    fill(buf, SMALL, 2);
    core::Str text(reinterpret_cast<const char*>(buf), SMALL);
    auto count = [&] { zb::do_not_optimize(core::str::count::do_count_chars(text)); };
    auto count_loop = [&] {
        zb::do_not_optimize(core::str::count::char_count_general_case(Slice<const u8>(buf, SMALL)));
        zb::clobber_memory();
    };
    report_gbps(
        "count chars cjk 64KiB", "zeph", "byte loop", SMALL,
        zb::compare_raw(&zb::run_batch<decltype(count)>, &count, &zb::run_batch<decltype(count_loop)>, &count_loop));
    ::free(buf);
    return 0;
}
