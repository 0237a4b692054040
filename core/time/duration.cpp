#include "core/time/duration.hpp"

#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/try.hpp"

namespace core::time {

// ------------------------------------------------------------------ floats

namespace {

constexpr FromFloatSecsError NEGATIVE{FromFloatSecsErrorKind::Negative};
constexpr FromFloatSecsError OVERFLOW_OR_NAN{FromFloatSecsErrorKind::OverflowOrNan};

// value = mantissa * 2^exponent, a finite non-negative float taken apart
// exactly. Rounds to the nearest nanosecond, ties to even.
Result<Duration, FromFloatSecsError> from_binary(u64 mantissa, int exponent) {
    if (mantissa == 0) return Ok(Duration::ZERO);
    if (exponent >= 0) {
        // A whole number of seconds: it must stay below 2^64.
        if (exponent >= 64 || (exponent > 0 && (mantissa >> (64 - exponent)) != 0)) return Err(OVERFLOW_OR_NAN);
        return Ok(Duration::from_secs(mantissa << exponent));
    }
    // mantissa < 2^53, so the product is below 2^83 and the value below 2^53
    // seconds: no overflow is possible from here on.
    const u128 scaled = u128{mantissa} * NANOS_PER_SEC;
    const unsigned shift = static_cast<unsigned>(-exponent);
    if (shift >= 84) return Ok(Duration::ZERO);  // below half a nanosecond
    u128 nanos = scaled >> shift;
    const u128 rest = scaled - (nanos << shift);
    const u128 half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
    const u64 secs = static_cast<u64>(nanos / NANOS_PER_SEC);
    return Ok(Duration::new_(secs, static_cast<u32>(nanos % NANOS_PER_SEC)));
}

}  // namespace

Result<Duration, FromFloatSecsError> Duration::try_from_secs_f64(f64 secs) {
    const u64 bits = __builtin_bit_cast(u64, secs);
    const u64 fraction = bits & ((u64{1} << 52) - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (__builtin_isnan(secs)) return Err(OVERFLOW_OR_NAN);
    if (secs < 0.0) return Err(NEGATIVE);  // -0.0 is zero; -infinity is negative
    if (biased == 0x7FF) return Err(OVERFLOW_OR_NAN);
    if (biased == 0) return from_binary(fraction, -1074);
    return from_binary(fraction | (u64{1} << 52), biased - 1075);
}

Result<Duration, FromFloatSecsError> Duration::try_from_secs_f32(f32 secs) {
    const u32 bits = __builtin_bit_cast(u32, secs);
    const u64 fraction = bits & ((u32{1} << 23) - 1);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    if (__builtin_isnan(secs)) return Err(OVERFLOW_OR_NAN);
    if (secs < 0.0f) return Err(NEGATIVE);
    if (biased == 0xFF) return Err(OVERFLOW_OR_NAN);
    if (biased == 0) return from_binary(fraction, -149);
    return from_binary(fraction | (u64{1} << 23), biased - 150);
}

namespace {

[[noreturn]] ZEPH_COLD void float_secs_failed(FromFloatSecsError e, panic::LocationRef caller) {
    option::expect_failed(e.description(), caller);
}

}  // namespace

Duration Duration::from_secs_f64(f64 secs, std::source_location caller) {
    Result<Duration, FromFloatSecsError> r = try_from_secs_f64(secs);
    if (ZEPH_UNLIKELY(r.is_err())) float_secs_failed(r.unwrap_err_unchecked(), caller);
    return r.unwrap_unchecked();
}

Duration Duration::from_secs_f32(f32 secs, std::source_location caller) {
    Result<Duration, FromFloatSecsError> r = try_from_secs_f32(secs);
    if (ZEPH_UNLIKELY(r.is_err())) float_secs_failed(r.unwrap_err_unchecked(), caller);
    return r.unwrap_unchecked();
}

Duration Duration::mul_f64(f64 k, std::source_location caller) const {
    return from_secs_f64(k * as_secs_f64(), caller);
}
Duration Duration::mul_f32(f32 k, std::source_location caller) const {
    return from_secs_f32(k * as_secs_f32(), caller);
}
Duration Duration::div_f64(f64 k, std::source_location caller) const {
    return from_secs_f64(as_secs_f64() / k, caller);
}
Duration Duration::div_f32(f32 k, std::source_location caller) const {
    return from_secs_f32(as_secs_f32() / k, caller);
}

// In nanoseconds, so that large values keep their sub-second part as far as
// the float allows.
f64 Duration::div_duration_f64(Duration rhs) const {
    return static_cast<f64>(as_nanos()) / static_cast<f64>(rhs.as_nanos());
}
f32 Duration::div_duration_f32(Duration rhs) const {
    return static_cast<f32>(as_nanos()) / static_cast<f32>(rhs.as_nanos());
}

// ------------------------------------------------------------------ errors

Str FromFloatSecsError::description() const {
    switch (kind_) {
        case FromFloatSecsErrorKind::Negative: return "can not convert float seconds to Duration: value is negative";
        case FromFloatSecsErrorKind::OverflowOrNan:
            return "can not convert float seconds to Duration: value is either too big or NaN";
    }
    return "";
}

fmt::Result display_from_float_secs_error(FromFloatSecsError e, fmt::Formatter& f) { return f.pad(e.description()); }

fmt::Result debug_from_float_secs_error(FromFloatSecsError e, fmt::Formatter& f) {
    const FromFloatSecsErrorKind kind = e.kind();
    return f.debug_struct_field1_finish("FromFloatSecsError", "kind", kind);
}

fmt::Result debug_from_float_secs_error_kind(FromFloatSecsErrorKind kind, fmt::Formatter& f) {
    switch (kind) {
        case FromFloatSecsErrorKind::Negative: return f.write_str("Negative");
        case FromFloatSecsErrorKind::OverflowOrNan: return f.write_str("OverflowOrNan");
    }
    return fmt::Ok;
}

// ------------------------------------------------------------------ Debug

namespace {

// The decimal digits of `value` at the end of `out` (20 bytes); returns
// where they start. `carried` stands for value + 1 = 2^64, which only the
// rounding of the largest seconds value produces.
usize integer_digits(u64 value, bool carried, char (&out)[20]) {
    if (carried) {
        static constexpr char TWO_TO_64[] = "18446744073709551616";
        __builtin_memcpy(out, TWO_TO_64, 20);
        return 0;
    }
    usize start = 20;
    do {
        out[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return start;
}

fmt::Result write_fill(fmt::Formatter& f, char_ fill, usize count) {
    if (count == 0) return fmt::Ok;
    if (fill < 0x80) {
        // A run of one byte goes out in chunks rather than one call a character.
        char run[32];
        __builtin_memset(run, static_cast<int>(fill), sizeof run);
        for (; count > sizeof run; count -= sizeof run) ZEPH_TRY(f.write_str(Str(run, sizeof run)));
        return f.write_str(Str(run, count));
    }
    for (; count > 0; --count) ZEPH_TRY(f.write_char(fill));
    return fmt::Ok;
}

fmt::Result write_zeros(fmt::Formatter& f, usize count) {
    static constexpr char ZEROS[] = "0000000000000000000000000000000000000000000000000000000000000000";
    constexpr usize CHUNK = sizeof ZEROS - 1;
    for (; count > CHUNK; count -= CHUNK) ZEPH_TRY(f.write_str(Str(ZEROS, CHUNK)));
    if (count > 0) return f.write_str(Str(ZEROS, count));
    return fmt::Ok;
}

// `integer`.`fraction` in the unit `suffix`, where `divisor` is the place
// value of the fraction's first digit. `suffix_chars` is its length in
// characters ("µs" is three bytes, two characters).
fmt::Result fmt_decimal(fmt::Formatter& f, u64 integer, u32 fraction, u32 divisor, Str suffix, usize suffix_chars) {
    const Option<usize> precision = f.precision();
    char digits[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
    usize pos = 0;
    const usize wanted = precision.is_some() ? min(precision.unwrap_unchecked(), usize{9}) : 9;
    while (fraction > 0 && pos < wanted) {
        digits[pos] = static_cast<char>('0' + fraction / divisor);
        fraction %= divisor;
        divisor /= 10;
        ++pos;
    }

    // Digits were cut off: round half up at the last digit kept. A carry out
    // of the first digit (or with no digit kept) goes into the integer part;
    // past the largest seconds value it shows as 2^64 rather than wrapping.
    bool carried = false;
    if (fraction > 0 && fraction >= 5 * divisor) {
        bool into_integer = true;
        for (usize i = pos; i > 0; --i) {
            if (digits[i - 1] < '9') {
                ++digits[i - 1];
                into_integer = false;
                break;
            }
            digits[i - 1] = '0';
        }
        if (into_integer) {
            if (integer == ~u64{0})
                carried = true;
            else
                ++integer;
        }
    }

    const usize end = precision.is_some() ? min(precision.unwrap_unchecked(), usize{9}) : pos;
    const usize field = precision.is_some() ? precision.unwrap_unchecked() : pos;  // may exceed 9

    // Prefix, integer part, the kept digits and (without further zeros) the
    // suffix go out in one piece.
    char text[1 + 20 + 1 + 9 + 3];
    usize len = 0;
    if (f.sign_plus()) text[len++] = '+';
    char integer_text[20];
    const usize start = integer_digits(integer, carried, integer_text);
    __builtin_memcpy(text + len, integer_text + start, 20 - start);
    len += 20 - start;
    if (end > 0) {
        text[len++] = '.';
        __builtin_memcpy(text + len, digits, end);
        len += end;
    }
    const usize extra_zeros = end > 0 ? field - end : 0;
    const usize number_len = len;
    if (extra_zeros == 0) {
        __builtin_memcpy(text + len, suffix.data(), suffix.len());
        len += suffix.len();
    }

    auto emit = [&]() -> fmt::Result {
        ZEPH_TRY(f.write_str(Str(text, len)));
        if (extra_zeros == 0) return fmt::Ok;
        ZEPH_TRY(write_zeros(f, extra_zeros));
        return f.write_str(suffix);
    };

    if (f.width().is_none()) return emit();
    // Every byte of the number is one character; saturate for absurd precisions.
    usize rendered = number_len + suffix_chars;
    if (__builtin_add_overflow(rendered, extra_zeros, &rendered)) rendered = USIZE_MAX;
    const usize width = f.width().unwrap_unchecked();
    if (rendered >= width) return emit();

    const usize pad = width - rendered;
    usize before = 0, after = 0;
    switch (f.align().unwrap_or(fmt::Alignment::Left)) {
        case fmt::Alignment::Left: after = pad; break;
        case fmt::Alignment::Right: before = pad; break;
        case fmt::Alignment::Center:
            before = pad / 2;
            after = (pad + 1) / 2;
            break;
    }
    if (write_fill(f, f.fill(), before).is_err() || emit().is_err()) return fmt::Error{};
    return write_fill(f, f.fill(), after);
}

}  // namespace

fmt::Result debug_duration(Duration d, fmt::Formatter& f) {
    const u64 secs = d.secs();
    const u32 nanos = d.nanos();
    if (secs > 0) return fmt_decimal(f, secs, nanos, NANOS_PER_SEC / 10, "s", 1);
    if (nanos >= NANOS_PER_MILLI)
        return fmt_decimal(f, nanos / NANOS_PER_MILLI, nanos % NANOS_PER_MILLI, NANOS_PER_MILLI / 10, "ms", 2);
    if (nanos >= NANOS_PER_MICRO)
        return fmt_decimal(f, nanos / NANOS_PER_MICRO, nanos % NANOS_PER_MICRO, NANOS_PER_MICRO / 10, "\xC2\xB5s", 2);
    return fmt_decimal(f, nanos, 0, 1, "ns", 2);
}

}  // namespace core::time
