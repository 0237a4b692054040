// The numeric errors: the texts of every kind through Display and
// description, padding of those texts, the kinds' Debug names, and the
// checked integer conversion that makes TryFromIntError.
#include "core/num/error.hpp"

#include "core/num/parse_int.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::i128;
using core::i16;
using core::i32;
using core::i64;
using core::i8;
using core::Str;
using core::u128;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::num::IntErrorKind;
using core::num::ParseIntError;
using core::num::try_from_int;
using core::num::TryFromIntError;

namespace {

// Each row is checked along three routes: description(), Display of the whole error, and Debug of
// the kind by itself, which prints the bare variant name without the ParseIntError wrapper.
TEST_CASE(parse_int_error_texts) {
    struct Case {
        IntErrorKind kind;
        const char* text;
        const char* debug;
    };
    const Case cases[] = {
        {IntErrorKind::Empty, "cannot parse integer from empty string", "Empty"},
        {IntErrorKind::InvalidDigit, "invalid digit found in string", "InvalidDigit"},
        {IntErrorKind::PosOverflow, "number too large to fit in target type", "PosOverflow"},
        {IntErrorKind::NegOverflow, "number too small to fit in target type", "NegOverflow"},
        {IntErrorKind::Zero, "number would be zero for non-zero type", "Zero"},
    };
    for (const Case& c : cases) {
        const ParseIntError e(c.kind);
        CHECK(e.kind() == c.kind);
        CHECK_EQ(e.description(), c.text);
        CHECK_EQ(zt::render<"{}">(e), c.text);
        CHECK_EQ(zt::render<"{:?}">(c.kind), c.debug);
    }
}

// The texts go through pad: width, alignment, fill and precision apply.
TEST_CASE(error_texts_are_padded) {
    // This text is 29 characters long, so width 40 needs 11 spaces on the left, width 32 needs 3
    // on the right, and centring in 33 puts two of the four fill characters on each side.
    const ParseIntError e(IntErrorKind::InvalidDigit);
    CHECK_EQ(zt::render<"{:>40}">(e), "           invalid digit found in string");
    CHECK_EQ(zt::render<"{:<32}|">(e), "invalid digit found in string   |");
    CHECK_EQ(zt::render<"{:*^33}">(e), "**invalid digit found in string**");
    CHECK_EQ(zt::render<"{:.7}">(e), "invalid");
    // A width smaller than the text leaves it whole; only a precision, as in the case above, cuts
    // it.
    CHECK_EQ(zt::render<"{:10}">(e), "invalid digit found in string");
    CHECK_EQ(zt::render<"{:>50}">(TryFromIntError()), "   out of range integral type conversion attempted");
}

TEST_CASE(debug_forms) {
    CHECK_EQ(zt::render<"{:?}">(ParseIntError(IntErrorKind::PosOverflow)), "ParseIntError { kind: PosOverflow }");
    CHECK_EQ(zt::render<"{:#?}">(ParseIntError(IntErrorKind::Empty)), "ParseIntError {\n    kind: Empty,\n}");
    CHECK_EQ(zt::render<"{:?}">(TryFromIntError()), "TryFromIntError(())");
}

// A failed unwrap shows the error's Debug form.
TEST_CASE(unwrapping_a_parse_error_panics_with_its_debug_form) {
    // The unwrap ends the process, so it runs in a child. "x" is no digit in radix 10, which gives
    // InvalidDigit.
    zt::ChildResult r = zt::run_in_child([] { (void)core::num::from_str_radix<u8>("x", 10).unwrap(); });
    // Death by a signal and a non-zero exit status both count as a panic here; the message check
    // then ties it to this unwrap.
    CHECK(!(r.exited && r.status == 0));
    CHECK(
        zt::contains(r.err_str(), "called `Result::unwrap()` on an `Err` value: ParseIntError { kind: InvalidDigit }"));
}

TEST_CASE(errors_from_parsing_carry_their_kind) {
    // 256 is one above the largest u8, so the digits are valid and only the range fails.
    auto r = core::num::from_str_radix<u8>("256", 10);
    CHECK(r.is_err());
    CHECK_EQ(zt::render<"{}">(r.unwrap_err_unchecked()), "number too large to fit in target type");
    CHECK(r.unwrap_err_unchecked() == ParseIntError(IntErrorKind::PosOverflow));
    // The unequal pair matters too: an operator== that ignored the kind would pass the check
    // above.
    CHECK(!(r.unwrap_err_unchecked() == ParseIntError(IntErrorKind::NegOverflow)));
}

TEST_CASE(try_from_int_error_text) {
    CHECK_EQ(TryFromIntError::description(), "out of range integral type conversion attempted");
    CHECK_EQ(zt::render<"{}">(TryFromIntError()), "out of range integral type conversion attempted");
}

// To is named by the caller and From is deduced, so the argument's own type picks the conversion:
// a plain literal tests int, while u8{200} tests u8.
template <class To, class From> bool fits(From v) { return try_from_int<To>(v).is_ok(); }

TEST_CASE(checked_integer_conversions) {
    CHECK(fits<u8>(255));
    CHECK(!fits<u8>(256));
    CHECK(!fits<u8>(-1));
    CHECK(fits<i8>(-128));
    CHECK(!fits<i8>(-129));
    CHECK(!fits<i8>(128));
    // The same eight bits read as i8 would be -56, so this fails if the conversion only
    // reinterprets bits.
    CHECK(!fits<i8>(u8{200}));
    CHECK(fits<u8>(i8{127}));
    CHECK(!fits<u8>(i8{-1}));
    CHECK(!fits<u64>(i64{-1}));
    CHECK(!fits<i64>(~u64{0}));
    CHECK(fits<i64>(u64{0x7fffffffffffffff}));
    CHECK(!fits<i64>(u64{0x8000000000000000}));
    CHECK(!fits<u128>(i128{-1}));
    CHECK(!fits<i128>(~u128{0}));
    CHECK(fits<u16>(u128{65535}));
    // The low 64 bits of 2^100 are all zero, so a range check made after narrowing would see 0 and
    // accept it.
    CHECK(!fits<u16>(u128{1} << 100));
    // The smallest i32 is written as a subtraction because 2147483648 does not fit an int literal.
    CHECK(fits<i32>(i64{-2147483647 - 1}));
    CHECK(!fits<i32>(i64{-2147483649}));
    CHECK(fits<u32>(u16{65535}));  // widening always fits
    auto r = try_from_int<i16>(i64{-300});
    CHECK(r.is_ok() && r.unwrap_unchecked() == -300);
    CHECK(try_from_int<u8>(1000).is_err() && try_from_int<u8>(1000).unwrap_err_unchecked() == TryFromIntError());
    // Evaluating this at compile time keeps the conversion usable in constant expressions, on both
    // the success and the failure path.
    static_assert(try_from_int<u8>(255).is_ok() && !try_from_int<u8>(256).is_ok());
}

}  // namespace
