// The non-zero integer types: NonZeroU8 ... NonZeroU128, NonZeroUsize,
// NonZeroI8 ... NonZeroI128, NonZeroIsize.
//
//     core::Option<core::num::NonZeroU32> n = core::num::NonZeroU32::new_(x);   // None for 0
//     auto p = core::str::parse<core::num::NonZeroU64>("0");  // Err, kind Zero
//
// Each holds a value of its integer type that is never 0: `new_` refuses 0,
// `new_unchecked` trusts the caller. Parsing is the decimal parse of the
// integer type, with a parsed 0 reported as IntErrorKind::Zero. Display,
// Debug and the radix forms are those of the integer.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/num/error.hpp"
#include "core/num/parse_int.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/str/traits.hpp"
#include "core/try.hpp"

namespace core::num::nonzero {

template <Integer T> class NonZero {
public:
    using value_type = T;

    // Some(value) unless value is 0.
    static constexpr Option<NonZero> new_(T value) {
        if (value == 0) return None;
        return NonZero(value);
    }
    // The caller guarantees value != 0.
    static constexpr NonZero new_unchecked(T value) { return NonZero(value); }

    constexpr T get() const { return value_; }

    friend constexpr bool operator==(NonZero a, NonZero b) { return a.value_ == b.value_; }
    friend constexpr bool operator<(NonZero a, NonZero b) { return a.value_ < b.value_; }

private:
    explicit constexpr NonZero(T value) : value_(value) {}

    T value_;
};

using NonZeroU8 = NonZero<u8>;
using NonZeroU16 = NonZero<u16>;
using NonZeroU32 = NonZero<u32>;
using NonZeroU64 = NonZero<u64>;
using NonZeroU128 = NonZero<u128>;
using NonZeroUsize = NonZero<usize>;
using NonZeroI8 = NonZero<i8>;
using NonZeroI16 = NonZero<i16>;
using NonZeroI32 = NonZero<i32>;
using NonZeroI64 = NonZero<i64>;
using NonZeroI128 = NonZero<i128>;
using NonZeroIsize = NonZero<isize>;

}  // namespace core::num::nonzero

namespace core::num {

using nonzero::NonZero;
using nonzero::NonZeroI128;
using nonzero::NonZeroI16;
using nonzero::NonZeroI32;
using nonzero::NonZeroI64;
using nonzero::NonZeroI8;
using nonzero::NonZeroIsize;
using nonzero::NonZeroU128;
using nonzero::NonZeroU16;
using nonzero::NonZeroU32;
using nonzero::NonZeroU64;
using nonzero::NonZeroU8;
using nonzero::NonZeroUsize;

}  // namespace core::num

namespace core::str::traits {

template <::core::num::Integer T> struct FromStr<::core::num::NonZero<T>> {
    using Err = ::core::num::ParseIntError;
    static Result<::core::num::NonZero<T>, Err> from_str(Str text) {
        const T value = ZEPH_TRY(::core::num::from_str_radix_unchecked<T>(text, 10));
        if (value == 0) return ::core::Err(::core::num::ParseIntError(::core::num::IntErrorKind::Zero));
        return ::core::Ok(::core::num::NonZero<T>::new_unchecked(value));
    }
};

}  // namespace core::str::traits

namespace core::fmt {

#define ZEPH_NUM_NONZERO_FMT(Interface)                                                                      \
    template <::core::num::Integer T> struct Interface<::core::num::NonZero<T>> {                            \
        static Result fmt(::core::num::NonZero<T> n, Formatter& f) { return Interface<T>::fmt(n.get(), f); } \
    };
ZEPH_NUM_NONZERO_FMT(Display)
ZEPH_NUM_NONZERO_FMT(Debug)
ZEPH_NUM_NONZERO_FMT(Binary)
ZEPH_NUM_NONZERO_FMT(Octal)
ZEPH_NUM_NONZERO_FMT(LowerHex)
ZEPH_NUM_NONZERO_FMT(UpperHex)
#undef ZEPH_NUM_NONZERO_FMT

}  // namespace core::fmt
