// CPU feature detection: the names, the detection on played processors
// (the operating-system support that XCR0 reports, vendor rules, missing
// leaves), the cache words, and this machine's answers against the flags
// the kernel reports in /proc/cpuinfo.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "alloc/string.hpp"
#include "detect/arch/x86.hpp"
#include "detect/cache.hpp"
#include "detect/features.hpp"
#include "detect/os.hpp"
#include "tests/harness/harness.hpp"

using core::u32;
using core::u64;
using core::usize;
using detect::arch::x86::Feature;
using detect::arch::x86::to_str;
using detect::os::CpuidResult;

namespace {

TEST_CASE(names_in_bit_order) {
    const char* expected =
        "aes pclmulqdq rdrand rdseed tsc mmx sse sse2 sse3 ssse3 sse4.1 sse4.2 sse4a sha avx avx2 avx512f avx512cd "
        "avx512er avx512pf avx512bw avx512dq avx512vl avx512ifma avx512vbmi avx512vpopcntdq avx512vbmi2 avx512gfni "
        "avx512vaes avx512vpclmulqdq avx512vnni avx512bitalg avx512bf16 avx512vp2intersect f16c fma bmi1 bmi2 lzcnt "
        "tbm popcnt fxsr xsave xsaveopt xsaves xsavec cmpxchg16b adx rtm";
    alloc::string::String names;
    usize count = 0;
    for (auto [feature, present] : detect::features()) {
        if (count > 0) names.push_str(" ");
        names.push_str(to_str(feature));
        CHECK_EQ(static_cast<usize>(feature), count);
        CHECK_EQ(present, detect::is_x86_feature_detected(feature));
        ++count;
    }
    CHECK_EQ(count, usize{49});
    CHECK(names.as_str() == core::Str::from_c_str(expected));
}

// A played processor: leaves by (leaf, subleaf), XCR0, and what was read.
struct Played {
    struct Leaf {
        u32 leaf, subleaf;
        CpuidResult r;
    };
    Leaf leaves[16];
    usize count;
    u64 xcr0;
    bool read_xcr0;
    bool read_leaf7;

    void add(u32 leaf, u32 subleaf, CpuidResult r) { leaves[count++] = Leaf{leaf, subleaf, r}; }
};
Played played;

CpuidResult played_cpuid(u32 leaf, u32 subleaf) {
    if (leaf == 7) played.read_leaf7 = true;
    for (usize i = 0; i < played.count; ++i)
        if (played.leaves[i].leaf == leaf && played.leaves[i].subleaf == subleaf) return played.leaves[i].r;
    return CpuidResult{0, 0, 0, 0};
}
u64 played_xgetbv(u32) {
    played.read_xcr0 = true;
    return played.xcr0;
}

// Vendor strings as cpuid's EBX, EDX, ECX.
CpuidResult leaf0(u32 max, const char (&vendor)[13]) {
    u32 w[3];
    memcpy(w, vendor, 12);
    return CpuidResult{max, w[0], w[2], w[1]};
}

constexpr u32 B(u32 n) { return u32{1} << n; }

// A modern processor that has everything cpuid can say, under `xcr0`.
void play_full(const char (&vendor)[13], u64 xcr0, u32 max_leaf = 0xd) {
    played = Played{};
    played.add(0, 0, leaf0(max_leaf, vendor));
    played.add(1, 0, CpuidResult{0, 0, 0xffffffff, 0xffffffff});
    played.add(7, 0, CpuidResult{0, 0xffffffff, 0xffffffff, 0xffffffff});
    played.add(7, 1, CpuidResult{B(5), 0, 0, 0});
    played.add(0xd, 1, CpuidResult{B(0) | B(1) | B(3), 0, 0, 0});
    played.add(0x80000000, 0, CpuidResult{0x80000008, 0, 0, 0});
    played.add(0x80000001, 0, CpuidResult{0, 0, B(5) | B(6) | B(21), 0});
    played.xcr0 = xcr0;
}

detect::cache::Initializer run() { return detect::os::detect_features(detect::os::Cpu{&played_cpuid, &played_xgetbv}); }

bool has(const detect::cache::Initializer& i, Feature f) { return i.test(static_cast<usize>(f)); }

TEST_CASE(highest_leaf_zero_has_nothing) {
    played = Played{};
    played.add(0, 0, leaf0(0, "GenuineIntel"));
    played.add(1, 0, CpuidResult{0, 0, 0xffffffff, 0xffffffff});
    const detect::cache::Initializer i = run();
    CHECK_EQ(i.bits[0], u64{0});
    CHECK_EQ(i.bits[1], u64{0});
    CHECK(!played.read_xcr0);
}

TEST_CASE(operating_system_support_from_xcr0) {
    const Feature avx_family[] = {Feature::avx, Feature::avx2, Feature::fma, Feature::xsave, Feature::xsaveopt};
    const Feature avx512_family[] = {Feature::avx512f,    Feature::avx512bw,           Feature::avx512vl,
                                     Feature::avx512bf16, Feature::avx512vp2intersect, Feature::avx512gfni,
                                     Feature::avx512vaes, Feature::avx512vpopcntdq};
    struct Row {
        u64 xcr0;
        bool avx, avx512;
    } rows[] = {
        {0x7, true, false},    // x87, SSE, AVX
        {0xe7, true, true},    // and opmask, ZMM halves, ZMM16-31
        {0xe3, false, false},  // AVX state off: nothing above SSE, even with ZMM state
        {0x67, true, false},   // one ZMM part missing
        {0x5, false, false},   // SSE state off
    };
    for (const Row& row : rows) {
        play_full("AuthenticAMD", row.xcr0);
        const detect::cache::Initializer i = run();
        CHECK(played.read_xcr0);
        for (Feature f : avx_family) CHECK_EQ(has(i, f), row.avx);
        for (Feature f : avx512_family) CHECK_EQ(has(i, f), row.avx512);
        CHECK(has(i, Feature::sse4_2));  // needs no OS support
        CHECK(has(i, Feature::aes));
    }
    // Without OSXSAVE, XCR0 is never read and nothing needing it is there.
    play_full("AuthenticAMD", 0xe7);
    played.leaves[1].r.ecx &= ~B(27);
    const detect::cache::Initializer i = run();
    CHECK(!played.read_xcr0);
    CHECK(!has(i, Feature::avx));
    CHECK(!has(i, Feature::xsave));
    CHECK(has(i, Feature::popcnt));
}

TEST_CASE(missing_leaves_and_vendor_rules) {
    // Highest leaf 6: leaf 7 is not read; leaf 0xD neither.
    play_full("GenuineIntel", 0xe7, 6);
    detect::cache::Initializer i = run();
    CHECK(!played.read_leaf7);
    CHECK(!has(i, Feature::avx2));
    CHECK(!has(i, Feature::sha));
    CHECK(!has(i, Feature::xsaveopt));
    CHECK(has(i, Feature::avx));
    // Intel: no sse4a or tbm even when reported; AMD and Hygon have them.
    CHECK(!has(i, Feature::sse4a));
    CHECK(!has(i, Feature::tbm));
    CHECK(has(i, Feature::lzcnt));
    for (const char* vendor : {"AuthenticAMD", "HygonGenuine"}) {
        char v[13];
        memcpy(v, vendor, 13);
        play_full(reinterpret_cast<const char(&)[13]>(v), 0x7);
        i = run();
        CHECK(has(i, Feature::sse4a));
        CHECK(has(i, Feature::tbm));
    }
    // BMI without AVX: dropped on Intel only.
    play_full("GenuineIntel", 0x3);
    i = run();
    CHECK(!has(i, Feature::avx));
    CHECK(!has(i, Feature::bmi1));
    CHECK(!has(i, Feature::bmi2));
    play_full("AuthenticAMD", 0x3);
    i = run();
    CHECK(has(i, Feature::bmi1));
    CHECK(has(i, Feature::bmi2));
    // No extended leaves: no lzcnt.
    play_full("AuthenticAMD", 0x7);
    played.leaves[5].r.eax = 0x80000000;
    CHECK(!has(run(), Feature::lzcnt));
}

TEST_CASE(cache_words_carry_the_mark) {
    const detect::cache::Initializer i = detect::cache::detect_and_initialize();
    const u64 w0 = __atomic_load_n(&detect::cache::CACHE[0], __ATOMIC_RELAXED);
    const u64 w1 = __atomic_load_n(&detect::cache::CACHE[1], __ATOMIC_RELAXED);
    CHECK_EQ(w0, i.bits[0] | detect::cache::INITIALIZED);
    CHECK_EQ(w1, detect::cache::INITIALIZED);  // no feature above bit 62 yet
    CHECK(detect::is_x86_feature_detected(Feature::sse2));
}

// This machine, against the kernel's flags. The kernel names some features
// its own way, and reports the AVX-512 forms of GFNI, VAES and VPCLMULQDQ
// as plain flags, which here count only with AVX-512 itself.
TEST_CASE(agrees_with_proc_cpuinfo) {
    FILE* f = ::fopen("/proc/cpuinfo", "r");
    CHECK(f != nullptr);
    if (f == nullptr) return;
    static char line[8192];
    char flags[8192] = " ";
    while (::fgets(line, sizeof line, f) != nullptr) {
        if (::strncmp(line, "flags", 5) == 0) {
            const char* colon = ::strchr(line, ':');
            ::strncat(flags, colon + 1, sizeof flags - 2);
            break;
        }
    }
    ::fclose(f);
    for (char* p = flags; *p != '\0'; ++p)
        if (*p == '\n') *p = ' ';
    auto kernel_has = [&](const char* name) {
        char needle[48];
        ::snprintf(needle, sizeof needle, " %.40s ", name);
        return ::strstr(flags, needle) != nullptr;
    };
    struct Name {
        Feature feature;
        const char* kernel;
    } names[] = {
        {Feature::sse3, "pni"},
        {Feature::sse4_1, "sse4_1"},
        {Feature::sse4_2, "sse4_2"},
        {Feature::sha, "sha_ni"},
        {Feature::lzcnt, "abm"},
        {Feature::cmpxchg16b, "cx16"},
        {Feature::avx512vpopcntdq, "avx512_vpopcntdq"},
        {Feature::avx512vbmi2, "avx512_vbmi2"},
        {Feature::avx512gfni, "gfni"},
        {Feature::avx512vaes, "vaes"},
        {Feature::avx512vpclmulqdq, "vpclmulqdq"},
        {Feature::avx512vnni, "avx512_vnni"},
        {Feature::avx512bitalg, "avx512_bitalg"},
        {Feature::avx512bf16, "avx512_bf16"},
        {Feature::avx512vp2intersect, "avx512_vp2intersect"},
    };
    const bool avx512 = kernel_has("avx512f");
    // Under valgrind cpuid is the emulator's, which offers a subset of the
    // processor's features: then only that subset is checked.
    const char* preload = ::getenv("LD_PRELOAD");
    const bool emulated = preload != nullptr && ::strstr(preload, "vgpreload") != nullptr;
    usize compared = 0;
    for (auto [feature, present] : detect::features()) {
        char name[32];
        ::snprintf(name, sizeof name, "%.*s", static_cast<int>(to_str(feature).len()), to_str(feature).data());
        bool gated = false;
        for (const Name& n : names) {
            if (n.feature != feature) continue;
            ::snprintf(name, sizeof name, "%s", n.kernel);
            gated = feature == Feature::avx512gfni || feature == Feature::avx512vaes ||
                    feature == Feature::avx512vpclmulqdq;
        }
        const bool expected = kernel_has(name) && (!gated || avx512);
        // The kernel withdraws features it finds broken (RDSEED on some AMD
        // processors, RTM where TSX is switched off) while cpuid still
        // reports them.
        const bool withdrawn = feature == Feature::rdseed || feature == Feature::rtm;
        if (present != expected && !emulated)
            ::fprintf(stderr, "  %s: detected %d, kernel %d\n", name, present, expected);
        if (emulated)
            CHECK(!present || expected || withdrawn);
        else if (!(withdrawn && present && !expected))
            CHECK_EQ(present, expected);
        ++compared;
    }
    CHECK_EQ(compared, usize{49});
}

}  // namespace
