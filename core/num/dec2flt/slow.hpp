// The slow path of float parsing: exact conversion through a Decimal of up
// to 768 digits, for the inputs that the Eisel-Lemire step cannot decide
// (long mantissas near a halfway point, a few extreme exponents).
#pragma once

#include "core/base.hpp"
#include "core/num/dec2flt/common.hpp"

namespace core::num::dec2flt::slow {

// The correctly rounded BiasedFp of grammar-checked, unsigned input.
// Offered for f32 and f64.
template <class F> ZEPH_EXPORT common::BiasedFp parse_long_mantissa(common::AsciiStr s);

}  // namespace core::num::dec2flt::slow
