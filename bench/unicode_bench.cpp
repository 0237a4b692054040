// Unicode property lookups and case mappings, in ns per lookup, on two
// inputs:
//   - "all": every scalar value in turn, U+0000..U+10FFFF without the
//     surrogates (most of them unassigned, in the planes above the BMP);
//   - "bmp": a fixed random sample of 4096 code points below U+3000, where
//     the alphabets, their marks and punctuation live and the tables are
//     densest.
// The library runs against musl's iswalpha, iswspace, iswlower, iswupper,
// iswcntrl, towlower and towupper where the question is the same or nearly
// so (musl's iswlower/iswupper ask whether the other case differs; its
// iswcntrl adds a few format characters); ratios above 1 mean the library is
// faster. The lookups without a C counterpart are timed alone. Last, string
// case conversion against musl's per-character loops.
#include <ctype.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include "alloc/str/case.hpp"
#include "bench/harness/bench.hpp"
#include "core/unicode/unicode_data.hpp"
#include "zeph/rt/entry.hpp"

using core::u32;
using core::u64;
using core::usize;
namespace ud = core::unicode::unicode_data;

namespace {

constexpr usize SAMPLE = 4096;
u32 g_sample[SAMPLE];

// Walks all scalar values, one per call.
struct AllScalars {
    u32 c = 0;
    u32 next() {
        u32 r = c;
        c = c + 1 == 0xD800 ? 0xE000 : c + 1 == 0x110000 ? 0 : c + 1;
        return r;
    }
};

// Walks the sample, one per call.
struct Sample {
    usize i = 0;
    u32 next() {
        u32 r = g_sample[i];
        i = (i + 1) % SAMPLE;
        return r;
    }
};

template <class Input, class F> auto body(F f) {
    return [f, in = Input{}]() mutable { zb::do_not_optimize(f(in.next())); };
}

template <class F, class G> void compare_both(const char* name, F zeph, const char* c_name, G musl) {
    char label[64];
    ::snprintf(label, sizeof label, "%s all", name);
    zb::compare(label, "zeph", body<AllScalars>(zeph), c_name, body<AllScalars>(musl));
    ::snprintf(label, sizeof label, "%s bmp", name);
    zb::compare(label, "zeph", body<Sample>(zeph), c_name, body<Sample>(musl));
}

template <class F> void run_both(const char* name, F zeph) {
    char label[64];
    ::snprintf(label, sizeof label, "%s all", name);
    zb::run(label, body<AllScalars>(zeph));
    ::snprintf(label, sizeof label, "%s bmp", name);
    zb::run(label, body<Sample>(zeph));
}

// The C library's string conversion: a byte loop for ASCII, a
// decode-map-encode loop for UTF-8 text.
ZEPH_NOINLINE usize musl_ascii_lower(const char* s, usize n, char* out) {
    for (usize i = 0; i < n; ++i) out[i] = static_cast<char>(::tolower(static_cast<unsigned char>(s[i])));
    return n;
}

ZEPH_NOINLINE usize musl_utf8_lower(const char* s, usize n, char* out) {
    mbstate_t in_state{}, out_state{};
    usize o = 0;
    for (usize i = 0; i < n;) {
        wchar_t w;
        size_t k = ::mbrtowc(&w, s + i, n - i, &in_state);
        if (k == 0 || k > 4) return o;
        i += k;
        o += ::wcrtomb(out + o, static_cast<wchar_t>(::towlower(static_cast<wint_t>(w))), &out_state);
    }
    return o;
}

}  // namespace

int zeph_main() {
    if (::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        ::printf("note: no C.UTF-8 locale; musl rows are not comparable\n");
    zb::Rng rng{7};
    for (u32& c : g_sample) c = static_cast<u32>(rng.next() % 0x3000);

    ::printf("-- properties (ns per lookup)\n");
    compare_both(
        "alphabetic", [](u32 c) { return ud::alphabetic::lookup(c); }, "musl iswalpha",
        [](u32 c) { return ::iswalpha(c) != 0; });
    compare_both(
        "white_space", [](u32 c) { return ud::white_space::lookup(c); }, "musl iswspace",
        [](u32 c) { return ::iswspace(c) != 0; });
    compare_both(
        "lowercase", [](u32 c) { return ud::lowercase::lookup(c); }, "musl iswlower",
        [](u32 c) { return ::iswlower(c) != 0; });
    compare_both(
        "uppercase", [](u32 c) { return ud::uppercase::lookup(c); }, "musl iswupper",
        [](u32 c) { return ::iswupper(c) != 0; });
    compare_both(
        "cc", [](u32 c) { return ud::cc::lookup(c); }, "musl iswcntrl", [](u32 c) { return ::iswcntrl(c) != 0; });
    run_both("case_ignorable", [](u32 c) { return ud::case_ignorable::lookup(c); });
    run_both("cased", [](u32 c) { return ud::cased::lookup(c); });
    run_both("grapheme_extend", [](u32 c) { return ud::grapheme_extend::lookup(c); });
    run_both("n", [](u32 c) { return ud::n::lookup(c); });

    ::printf("-- case mapping of characters (ns per character)\n");
    compare_both(
        "to_lower", [](u32 c) { return ud::conversions::to_lower(c).chars[0]; }, "musl towlower",
        [](u32 c) { return ::towlower(c); });
    compare_both(
        "to_upper", [](u32 c) { return ud::conversions::to_upper(c).chars[0]; }, "musl towupper",
        [](u32 c) { return ::towupper(c); });

    ::printf("-- string to_lowercase, 4 KiB (ns per call; the library allocates its result)\n");
    static const char* const TEXTS[][2] = {
        {"ascii", "The Quick Brown Fox Jumps Over The Lazy Dog. "},
        // Greek capitals with final sigmas at word ends.
        {"greek",
         "\u03a4\u039f \u03a0\u039d\u0395\u03a5\u039c\u0391 \u03a4\u039f\u03a5 "
         "\u0391\u039d\u0398\u03a1\u03a9\u03a0\u039f\u03a5 \u0395\u0399\u039d\u0391\u0399 "
         "\u0395\u039b\u0395\u03a5\u0398\u0395\u03a1\u039f\u03a3 \u039a\u0391\u0399 \u039f "
         "\u039a\u039f\u03a3\u039c\u039f\u03a3 \u039c\u0395\u0393\u0391\u039b\u039f\u03a3. "},
        {"cyrillic",
         "\u0421\u042a\u0415\u0428\u042c \u0416\u0415 \u0415\u0429\u0401 \u042d\u0422\u0418\u0425 "
         "\u041c\u042f\u0413\u041a\u0418\u0425 \u0424\u0420\u0410\u041d\u0426\u0423\u0417\u0421\u041a\u0418\u0425 "
         "\u0411\u0423\u041b\u041e\u041a. "},
    };
    static char text[4096], out[4 * 4096];
    for (const auto& t : TEXTS) {
        // Whole copies of the sentence, up to 4 KiB.
        usize piece = ::strlen(t[1]), len = 0;
        while (len + piece <= sizeof text) {
            ::memcpy(text + len, t[1], piece);
            len += piece;
        }
        core::Str str(text, len);
        bool ascii = &t == &TEXTS[0];
        char label[64];
        ::snprintf(label, sizeof label, "to_lowercase %s", t[0]);
        zb::compare(
            label, "zeph", [&] { zb::do_not_optimize(::alloc::str::to_lowercase(str).len()); },
            ascii ? "musl tolower" : "musl mbrtowc/towlower",
            [&] {
                zb::do_not_optimize(ascii ? musl_ascii_lower(text, len, out) : musl_utf8_lower(text, len, out));
                zb::clobber_memory();
            });
    }
    return 0;
}
