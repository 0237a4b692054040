// Whether musl's float conversions (strtod, strtof, printf) can serve as a
// reference in this process.
//
//     if (!zt_support::c_float_exact()) SKIP("the C library's conversions are not exact here (valgrind?)");
//
// musl computes them in x87 extended precision, which valgrind emulates
// with 64-bit doubles: under valgrind they come out wrong, and the checks
// against them are skipped.
#pragma once

#include <stdlib.h>

namespace zt_support {

inline bool c_float_exact() {
    static int known = -1;
    if (known < 0) {
        volatile long double one = 1.0L, tiny = 0x1p-60L;
        known = one + tiny != one && ::strtod("0.1", nullptr) == 0x1.999999999999ap-4 &&
                ::strtod("2.2250738585072011e-308", nullptr) == 0x1.ffffffffffffep-1023 &&
                ::strtof("0.1", nullptr) == 0x1.99999ap-4f;
    }
    return known == 1;
}

}  // namespace zt_support
