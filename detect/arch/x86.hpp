// The x86-64 instruction-set extensions that detect/ can report. A
// feature's number is its bit in the cache (detect/cache.hpp).
//
//     if (detect::is_x86_feature_detected(detect::arch::x86::Feature::avx2)) ...
//     core::Str name = detect::arch::x86::to_str(Feature::sse4_1);   // "sse4.1"
#pragma once

#include "core/base.hpp"
#include "core/str/str.hpp"

namespace detect::arch::x86 {

enum class Feature : core::u8 {
    aes = 0,
    pclmulqdq,
    rdrand,
    rdseed,
    tsc,
    mmx,
    sse,
    sse2,
    sse3,
    ssse3,
    sse4_1,
    sse4_2,
    sse4a,
    sha,
    avx,
    avx2,
    avx512f,
    avx512cd,
    avx512er,
    avx512pf,
    avx512bw,
    avx512dq,
    avx512vl,
    avx512ifma,
    avx512vbmi,
    avx512vpopcntdq,
    avx512vbmi2,
    avx512gfni,
    avx512vaes,
    avx512vpclmulqdq,
    avx512vnni,
    avx512bitalg,
    avx512bf16,
    avx512vp2intersect,
    f16c,
    fma,
    bmi1,
    bmi2,
    lzcnt,
    tbm,
    popcnt,
    fxsr,
    xsave,
    xsaveopt,
    xsaves,
    xsavec,
    cmpxchg16b,
    adx,
    rtm,
};

// How many features there are: bits 0 to COUNT - 1.
inline constexpr core::usize FEATURE_COUNT = 49;

// The feature's name: "aes", ..., "sse4.1", ..., "rtm".
ZEPH_EXPORT core::Str to_str(Feature f);

}  // namespace detect::arch::x86
