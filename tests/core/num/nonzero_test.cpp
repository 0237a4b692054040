// The non-zero integers: construction refuses 0, parsing reports a parsed 0
// as Zero and passes other errors on, and the formatting is the integer's.
#include "core/num/nonzero.hpp"

#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Str;
using core::num::IntErrorKind;
using core::num::NonZeroI128;
using core::num::NonZeroI8;
using core::num::NonZeroU128;
using core::num::NonZeroU32;
using core::num::NonZeroU8;
using core::num::NonZeroUsize;

namespace {

TEST_CASE(new_refuses_zero) {
    CHECK(NonZeroU32::new_(0).is_none());
    CHECK(NonZeroU32::new_(7).is_some() && NonZeroU32::new_(7).unwrap_unchecked().get() == 7);
    // Zero is the one value refused, so a signed type's minimum, -128 here, must be accepted.
    CHECK(NonZeroI8::new_(-128).is_some());
    CHECK(NonZeroI8::new_(0).is_none());
    // Checked at compile time, so new_ and new_unchecked must stay usable in constant expressions.
    static_assert(core::num::NonZeroU64::new_(0).is_none());
    static_assert(NonZeroU8::new_unchecked(3).get() == 3);
    // The wrapper may not grow beyond its integer, for instance by gaining a separate flag.
    static_assert(sizeof(NonZeroUsize) == sizeof(core::usize));
}

// Returns the error kind of a parse that must fail. If the parse succeeds, CHECK reports it, and
// the Empty fallback keeps unwrap_err_unchecked away from an Ok result.
template <class N> IntErrorKind parse_error(const char* text) {
    auto r = core::str::parse<N>(Str::from_c_str(text));
    CHECK(r.is_err());
    return r.is_err() ? r.unwrap_err_unchecked().kind() : IntErrorKind::Empty;
}

TEST_CASE(parsing) {
    CHECK(parse_error<NonZeroU32>("0") == IntErrorKind::Zero);
    CHECK(parse_error<NonZeroU32>("00") == IntErrorKind::Zero);
    CHECK(parse_error<NonZeroU32>("+0") == IntErrorKind::Zero);
    // An unsigned type takes no minus sign, so '-' counts as a bad digit and the value is never
    // reached.
    CHECK(parse_error<NonZeroU32>("-1") == IntErrorKind::InvalidDigit);
    CHECK(parse_error<NonZeroU32>("") == IntErrorKind::Empty);
    // 2^32, one past the u32 maximum.
    CHECK(parse_error<NonZeroU32>("4294967296") == IntErrorKind::PosOverflow);
    // The signed type accepts the sign, so -0 parses to 0 and is then refused as Zero.
    CHECK(parse_error<NonZeroI8>("-0") == IntErrorKind::Zero);
    CHECK(parse_error<NonZeroI8>("-129") == IntErrorKind::NegOverflow);
    // A zero value wins only when the parse itself succeeded.
    CHECK(parse_error<NonZeroU8>("0a") == IntErrorKind::InvalidDigit);

    auto a = core::str::parse<NonZeroI8>("-128");
    CHECK(a.is_ok() && a.unwrap_unchecked().get() == -128);
    // 2^128 - 1, the value with every bit set.
    auto b = core::str::parse<NonZeroU128>("340282366920938463463374607431768211455");
    CHECK(b.is_ok() && b.unwrap_unchecked().get() == ~core::u128(0));
    auto c = core::str::parse<NonZeroI128>("-1");
    CHECK(c.is_ok() && c.unwrap_unchecked().get() == -1);
    static_assert(__is_same(core::str::traits::FromStr<NonZeroU8>::Err, core::num::ParseIntError));
}

TEST_CASE(formats_as_the_integer) {
    const NonZeroU32 n = NonZeroU32::new_unchecked(255);
    CHECK_EQ(zt::render<"{}">(n), "255");
    CHECK_EQ(zt::render<"{:>6}">(n), "   255");
    CHECK_EQ(zt::render<"{:?}">(n), "255");
    // 255 shows each radix clearly: ff in hexadecimal, and eight ones in binary.
    CHECK_EQ(zt::render<"{:#x}">(n), "0xff");
    CHECK_EQ(zt::render<"{:b}">(n), "11111111");
    CHECK_EQ(zt::render<"{}">(NonZeroI8::new_unchecked(-5)), "-5");
}

}  // namespace
