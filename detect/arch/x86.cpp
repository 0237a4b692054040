/*
 * Turns a feature number into its printable name by indexing a constant table.
 */
#include "detect/arch/x86.hpp"

namespace detect::arch::x86 {

namespace {

// The order must match the enumerators of Feature, since the position is the only link: sse4_1 is
// number 10, so "sse4.1" stands at index 10.
constexpr core::Str NAMES[FEATURE_COUNT] = {
    "aes",         "pclmulqdq",
    "rdrand",      "rdseed",
    "tsc",         "mmx",
    "sse",         "sse2",
    "sse3",        "ssse3",
    "sse4.1",      "sse4.2",
    "sse4a",       "sha",
    "avx",         "avx2",
    "avx512f",     "avx512cd",
    "avx512er",    "avx512pf",
    "avx512bw",    "avx512dq",
    "avx512vl",    "avx512ifma",
    "avx512vbmi",  "avx512vpopcntdq",
    "avx512vbmi2", "avx512gfni",
    "avx512vaes",  "avx512vpclmulqdq",
    "avx512vnni",  "avx512bitalg",
    "avx512bf16",  "avx512vp2intersect",
    "f16c",        "fma",
    "bmi1",        "bmi2",
    "lzcnt",       "tbm",
    "popcnt",      "fxsr",
    "xsave",       "xsaveopt",
    "xsaves",      "xsavec",
    "cmpxchg16b",  "adx",
    "rtm",
};

}  // namespace

// The index is not checked, so f must be a declared enumerator.
core::Str to_str(Feature f) { return NAMES[static_cast<core::u8>(f)]; }

}  // namespace detect::arch::x86
