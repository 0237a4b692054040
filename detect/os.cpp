/*
 * Turns raw cpuid and xgetbv answers into a set of feature bits. detect_features reads the
 * processor through the two function pointers of a Cpu, so the same decisions run on native_cpu()
 * or on a substitute. It gathers the basic register words first, sets bits from them, and then
 * applies the vendor rules, the last of which depends on the avx bit decided earlier. The set is
 * returned by value; storing it is left to the caller.
 */
#include "detect/os.hpp"

#include "detect/arch/x86.hpp"

namespace detect::os {

using arch::x86::Feature;

namespace {

CpuidResult native_cpuid(u32 leaf, u32 subleaf) {
    CpuidResult r;
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// The instruction returns the 64-bit register split over edx (high half) and eax (low half).
u64 native_xgetbv(u32 xcr) {
    u32 lo, hi;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
    return static_cast<u64>(hi) << 32 | lo;
}

bool bit(u32 word, u32 n) { return (word >> n) & 1; }

// The vendor text is spread over ebx, edx, ecx, in that order: "GenuineIntel" arrives as "Genu",
// "ineI", "ntel". The array size of 13 is 12 characters plus the terminator, which is not
// compared.
bool vendor_is(const CpuidResult& leaf0, const char (&name)[13]) {
    u32 words[3];
    __builtin_memcpy(words, name, 12);
    return leaf0.ebx == words[0] && leaf0.edx == words[1] && leaf0.ecx == words[2];
}

}  // namespace

Cpu native_cpu() { return Cpu{&native_cpuid, &native_xgetbv}; }

cache::Initializer detect_features(const Cpu& cpu) {
    cache::Initializer out;
    const CpuidResult leaf0 = cpu.cpuid(0, 0);
    const u32 max_leaf = leaf0.eax;
    if (max_leaf == 0) return out;

    const CpuidResult leaf1 = cpu.cpuid(1, 0);
    const u32 ecx1 = leaf1.ecx, edx1 = leaf1.edx;
    // These stay zero when leaf 7 is not offered, so the features read from them come out absent.
    // Asking for a leaf above the maximum could return unrelated data instead.
    u32 ebx7 = 0, ecx7 = 0, edx7 = 0, eax7_1 = 0;
    if (max_leaf >= 7) {
        const CpuidResult leaf7 = cpu.cpuid(7, 0);
        ebx7 = leaf7.ebx;
        ecx7 = leaf7.ecx;
        edx7 = leaf7.edx;
        eax7_1 = cpu.cpuid(7, 1).eax;
    }
    // Extended leaves have their own maximum, reported by leaf 0x80000000, so max_leaf says
    // nothing about them.
    u32 ecx_ext = 0;
    if (cpu.cpuid(0x80000000, 0).eax >= 0x80000001) ecx_ext = cpu.cpuid(0x80000001, 0).ecx;

    // Only ever adds a bit; a false `present` does not clear one set before.
    auto set = [&](Feature f, bool present) {
        if (present) out.set(static_cast<core::usize>(f));
    };

    set(Feature::aes, bit(ecx1, 25));
    set(Feature::pclmulqdq, bit(ecx1, 1));
    set(Feature::rdrand, bit(ecx1, 30));
    set(Feature::rdseed, bit(ebx7, 18));
    set(Feature::tsc, bit(edx1, 4));
    set(Feature::mmx, bit(edx1, 23));
    set(Feature::sse, bit(edx1, 25));
    set(Feature::sse2, bit(edx1, 26));
    set(Feature::sse3, bit(ecx1, 0));
    set(Feature::ssse3, bit(ecx1, 9));
    set(Feature::sse4_1, bit(ecx1, 19));
    set(Feature::sse4_2, bit(ecx1, 20));
    set(Feature::sha, bit(ebx7, 29));
    set(Feature::f16c, bit(ecx1, 29));
    set(Feature::bmi1, bit(ebx7, 3));
    set(Feature::bmi2, bit(ebx7, 8));
    set(Feature::popcnt, bit(ecx1, 23));
    set(Feature::fxsr, bit(edx1, 24));
    set(Feature::cmpxchg16b, bit(ecx1, 13));
    set(Feature::adx, bit(ebx7, 19));
    set(Feature::rtm, bit(ebx7, 11));
    set(Feature::lzcnt, bit(ecx_ext, 5));

    // The extended register state is usable only where the operating system
    // saves it, which XCR0 tells; reading XCR0 needs XSAVE and OSXSAVE.
    if (bit(ecx1, 26) && bit(ecx1, 27)) {
        const u64 xcr0 = cpu.xgetbv(0);
        const bool os_avx = (xcr0 & 0x6) == 0x6;       // SSE and AVX state
        const bool os_avx512 = (xcr0 & 0xe0) == 0xe0;  // opmask, ZMM0-15 upper halves, ZMM16-31
        // Both state bits are required: an xcr0 of 0x3 gives 0x2 after the mask and skips this
        // block, while 0xe7 passes this test and the AVX-512 one.
        if (os_avx) {
            set(Feature::xsave, bit(ecx1, 26));
            if (max_leaf >= 0xd) {
                const u32 eax_d1 = cpu.cpuid(0xd, 1).eax;
                set(Feature::xsaveopt, bit(eax_d1, 0));
                set(Feature::xsavec, bit(eax_d1, 1));
                set(Feature::xsaves, bit(eax_d1, 3));
            }
            set(Feature::avx, bit(ecx1, 28));
            set(Feature::fma, bit(ecx1, 12));
            set(Feature::avx2, bit(ebx7, 5));
            // Nested, so AVX-512 features need the SSE and AVX state enabled as well as their own
            // three bits.
            if (os_avx512) {
                set(Feature::avx512f, bit(ebx7, 16));
                set(Feature::avx512dq, bit(ebx7, 17));
                set(Feature::avx512ifma, bit(ebx7, 21));
                set(Feature::avx512pf, bit(ebx7, 26));
                set(Feature::avx512er, bit(ebx7, 27));
                set(Feature::avx512cd, bit(ebx7, 28));
                set(Feature::avx512bw, bit(ebx7, 30));
                set(Feature::avx512vl, bit(ebx7, 31));
                set(Feature::avx512vbmi, bit(ecx7, 1));
                set(Feature::avx512vbmi2, bit(ecx7, 6));
                set(Feature::avx512gfni, bit(ecx7, 8));
                set(Feature::avx512vaes, bit(ecx7, 9));
                set(Feature::avx512vpclmulqdq, bit(ecx7, 10));
                set(Feature::avx512vnni, bit(ecx7, 11));
                set(Feature::avx512bitalg, bit(ecx7, 12));
                set(Feature::avx512vpopcntdq, bit(ecx7, 14));
                set(Feature::avx512bf16, bit(eax7_1, 5));
                set(Feature::avx512vp2intersect, bit(edx7, 8));
            }
        }
    }

    if (vendor_is(leaf0, "AuthenticAMD") || vendor_is(leaf0, "HygonGenuine")) {
        set(Feature::sse4a, bit(ecx_ext, 6));
        set(Feature::tbm, bit(ecx_ext, 21));
    }
    // Some Intel processors report BMI without AVX; their BMI instructions
    // are not dependable there.
    if (vendor_is(leaf0, "GenuineIntel") && !out.test(static_cast<core::usize>(Feature::avx))) {
        // Has to come after the avx decision above, and clears the bits directly because set()
        // cannot. Both numbers, 36 and 37, are below 64, so they lie in bits[0].
        out.bits[0] &= ~(u64{1} << static_cast<u32>(Feature::bmi1));
        out.bits[0] &= ~(u64{1} << static_cast<u32>(Feature::bmi2));
    }
    return out;
}

}  // namespace detect::os
