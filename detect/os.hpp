// The detection itself: cpuid and xgetbv, read through a replaceable
// source so that tests can play any processor and operating system.
#pragma once

#include "core/base.hpp"
#include "detect/cache.hpp"

namespace detect::os {

using core::u32;
using core::u64;

struct CpuidResult {
    u32 eax, ebx, ecx, edx;
};

// Where the detection reads the processor: cpuid(leaf, subleaf) and
// xgetbv(register).
struct Cpu {
    CpuidResult (*cpuid)(u32 leaf, u32 subleaf);
    u64 (*xgetbv)(u32 xcr);
};

// This processor's instructions.
ZEPH_EXPORT Cpu native_cpu();

// The features `cpu` reports, after the operating-system and vendor rules.
ZEPH_EXPORT cache::Initializer detect_features(const Cpu& cpu);

}  // namespace detect::os
