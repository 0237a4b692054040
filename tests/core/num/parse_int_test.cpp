// Integer parsing: signs, empty and lone-sign texts, invalid bytes, the
// boundaries of every width in several radices, the order of errors at one
// position, letters of either case, the radix panic, FromStr, and random
// texts checked against a plain byte-at-a-time model of the checked parse.
#include "core/num/parse_int.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "tests/harness/harness.hpp"
#include "tests/support/rng.hpp"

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
using core::usize;
using core::num::from_str_radix;
using core::num::IntErrorKind;

namespace {

// A parse result of any width: the value's bits (sign-extended to 128) or
// the error kind.
struct Outcome {
    // Decides which of the other two fields counts: bits when true, kind when false. The unused
    // one holds a filler.
    bool ok;
    IntErrorKind kind;
    u128 bits;

    // Compares the meaningful field alone, so two errors of the same kind are equal whatever their
    // bits, and a success never equals an error.
    friend bool operator==(const Outcome& a, const Outcome& b) {
        return a.ok == b.ok && (a.ok ? a.bits == b.bits : a.kind == b.kind);
    }
};

// The cast to u128 sign-extends signed values: an i8 of -1 becomes 128 one bits while a u8 of 255
// stays 255. A result with the wrong sign therefore cannot pass as the right one.
template <class T> Outcome value(T v) { return Outcome{true, IntErrorKind::Empty, static_cast<u128>(v)}; }
Outcome error(IntErrorKind kind) { return Outcome{false, kind, 0}; }

const Outcome EMPTY = error(IntErrorKind::Empty);
const Outcome INVALID = error(IntErrorKind::InvalidDigit);
const Outcome POS = error(IntErrorKind::PosOverflow);
const Outcome NEG = error(IntErrorKind::NegOverflow);

template <class T> Outcome outcome(const core::Result<T, core::num::ParseIntError>& r) {
    if (r.is_ok()) return value(r.unwrap_unchecked());
    return error(r.unwrap_err_unchecked().kind());
}

template <class T> Outcome parse(Str text, u32 radix) { return outcome(from_str_radix<T>(text, radix)); }
// For texts that end at their first NUL. A text with a NUL inside needs the Str overload above and
// an explicit length.
template <class T> Outcome parse(const char* text, u32 radix = 10) { return parse<T>(Str::from_c_str(text), radix); }

// The checked parse, one byte per step, written from the definition: the
// model the optimized parser must agree with on every input.
template <class T> Outcome model(Str text, u32 radix) {
    // Casting -1 to an unsigned type gives its maximum, 255 for u8, which is not below 0, so the
    // comparison is true for signed types alone.
    constexpr bool is_signed = static_cast<T>(-1) < static_cast<T>(0);
    const u8* p = text.bytes();
    usize n = text.len();
    // Must come before the sign tests, which read p[0].
    if (n == 0) return EMPTY;
    bool negative = false;
    // A lone sign is a bad digit rather than an empty text, for signed and unsigned types alike,
    // so it is settled before the sign is stripped.
    if (n == 1 && (p[0] == '+' || p[0] == '-')) return INVALID;
    if (p[0] == '+') {
        // One plus sign is dropped for every type. A minus sign is dropped for signed types only;
        // for unsigned ones it stays in the text and fails the digit test below.
        ++p, --n;
    } else if (p[0] == '-' && is_signed) {
        negative = true;
        ++p, --n;
    }
    // A negative number is built downwards from 0, never as a positive value negated at the end.
    // For i8, "-128" goes 0, -1, -12, -128, whereas +128 would not fit.
    T result = 0;
    for (usize i = 0; i < n; ++i) {
        T scaled;
        // The overflow is only remembered here, because a bad byte at this same position takes
        // precedence. The radix cast is lossless, since 36 fits even in i8.
        bool mul_overflow = __builtin_mul_overflow(result, static_cast<T>(radix), &scaled);
        u32 c = p[i], digit;
        if (radix <= 10) {
            // Bytes below '0' wrap to huge values, so the single comparison with the radix rejects
            // them too. For '-' the result is 45 - 48, which wraps to 4294967293.
            digit = c - '0';
        } else {
            // Bit 5 folds upper-case letters onto lower-case ones. The
            // subtraction wraps below 'a' ('@' and '`'), and the sum must not
            // wrap back into range.
            digit = c - '0';
            if (digit >= 10) {
                // For 'Z', 90 | 32 is 122, minus 97 is 25, and adding 10 gives digit 35. For '@'
                // the subtraction wraps to 4294967295, and adding 10 would give 9, a valid digit,
                // so the range test has to come before the addition.
                const u32 letter = (c | 0x20) - 'a';
                digit = letter >= 26 ? 0xFF : letter + 10;
            }
        }
        // Tested ahead of mul_overflow, which fixes the order of errors at one position. With u8,
        // "26a" has 26 * 10 = 260 pending when 'a' is read, and InvalidDigit is returned.
        if (digit >= radix) return INVALID;
        if (mul_overflow) return negative ? NEG : POS;
        // The product may fit while the last step does not: i8 "128" reaches 12 * 10 = 120, and
        // adding 8 overflows. With a minus sign, -120 - 8 is exactly -128 and fits.
        bool add_overflow = negative ? __builtin_sub_overflow(scaled, static_cast<T>(digit), &result)
                                     : __builtin_add_overflow(scaled, static_cast<T>(digit), &result);
        if (add_overflow) return negative ? NEG : POS;
    }
    return value(result);
}

const char* kind_name(IntErrorKind k) {
    switch (k) {
        case IntErrorKind::Empty: return "Empty";
        case IntErrorKind::InvalidDigit: return "InvalidDigit";
        case IntErrorKind::PosOverflow: return "PosOverflow";
        case IntErrorKind::NegOverflow: return "NegOverflow";
        case IntErrorKind::Zero: return "Zero";
    }
    // Reached only by a value that matches none of the enumerators.
    return "?";
}

}  // namespace

namespace zt {
Shown show(const Outcome& o);
// Renders an outcome for failure messages. printf has no conversion for 128-bit integers, so the
// bits are printed as two zero-padded 64-bit halves. They are the sign-extended bits, so an i8 of
// -1 shows as 32 hexadecimal f digits.
Shown show(const Outcome& o) {
    Shown s;
    if (o.ok)
        ::snprintf(s.text, sizeof s.text, "Ok(bits %016llx%016llx)", static_cast<unsigned long long>(o.bits >> 64),
                   static_cast<unsigned long long>(o.bits));
    else
        ::snprintf(s.text, sizeof s.text, "Err(%s)", kind_name(o.kind));
    return s;
}
}  // namespace zt

namespace {

// Every width's extremes and one beyond them, in decimal.
TEST_CASE(boundaries_of_every_width_in_decimal) {
    CHECK_EQ(parse<u8>("255"), value<u8>(255));
    CHECK_EQ(parse<u8>("256"), POS);
    CHECK_EQ(parse<i8>("127"), value<i8>(127));
    CHECK_EQ(parse<i8>("128"), POS);
    CHECK_EQ(parse<i8>("-128"), value<i8>(-128));
    CHECK_EQ(parse<i8>("-129"), NEG);

    CHECK_EQ(parse<u16>("65535"), value<u16>(65535));
    CHECK_EQ(parse<u16>("65536"), POS);
    CHECK_EQ(parse<i16>("32767"), value<i16>(32767));
    CHECK_EQ(parse<i16>("32768"), POS);
    CHECK_EQ(parse<i16>("-32768"), value<i16>(-32768));
    CHECK_EQ(parse<i16>("-32769"), NEG);

    CHECK_EQ(parse<u32>("4294967295"), value<u32>(4294967295u));
    CHECK_EQ(parse<u32>("4294967296"), POS);
    CHECK_EQ(parse<i32>("2147483647"), value<i32>(2147483647));
    CHECK_EQ(parse<i32>("2147483648"), POS);
    // The minimum is written as a subtraction because 2147483648 does not fit an int, so negating
    // that literal would not give an int constant. The i64 minimum below is spelled the same way.
    CHECK_EQ(parse<i32>("-2147483648"), value<i32>(-2147483647 - 1));
    CHECK_EQ(parse<i32>("-2147483649"), NEG);

    CHECK_EQ(parse<u64>("18446744073709551615"), value<u64>(~0ull));
    // Overflows in the final addition: 1844674407370955161 * 10 still fits and adding 6 does not.
    // The twenty nines on the next line already overflow in the multiplication.
    CHECK_EQ(parse<u64>("18446744073709551616"), POS);
    CHECK_EQ(parse<u64>("99999999999999999999"), POS);
    CHECK_EQ(parse<i64>("9223372036854775807"), value<i64>(0x7fffffffffffffff));
    CHECK_EQ(parse<i64>("9223372036854775808"), POS);
    CHECK_EQ(parse<i64>("-9223372036854775808"), value<i64>(-0x7fffffffffffffff - 1));
    CHECK_EQ(parse<i64>("-9223372036854775809"), NEG);

    const u128 u128_max = ~u128(0);
    // Shifting out one bit leaves 127 ones, the i128 maximum. The minimum is then reached as
    // -i128_max - 1, without overflow on the way.
    const i128 i128_max = static_cast<i128>(u128_max >> 1);
    CHECK_EQ(parse<u128>("340282366920938463463374607431768211455"), value(u128_max));
    CHECK_EQ(parse<u128>("340282366920938463463374607431768211456"), POS);
    CHECK_EQ(parse<i128>("170141183460469231731687303715884105727"), value(i128_max));
    CHECK_EQ(parse<i128>("170141183460469231731687303715884105728"), POS);
    CHECK_EQ(parse<i128>("-170141183460469231731687303715884105728"), value(-i128_max - 1));
    CHECK_EQ(parse<i128>("-170141183460469231731687303715884105729"), NEG);

    // isize and usize are the 64-bit types.
    CHECK_EQ(parse<core::usize>("18446744073709551615"), value<u64>(~0ull));
    CHECK_EQ(parse<core::isize>("-9223372036854775809"), NEG);
}

TEST_CASE(boundaries_in_other_radices) {
    struct Case {
        const char* text;
        u32 radix;
        Outcome u64_result;
        Outcome i64_result;
    };
    const i64 i64_min = -0x7fffffffffffffff - 1;
    // Each text has one expected result per signedness. A minus sign makes the u64 result INVALID
    // at the first byte, and values from 2^63 to 2^64 - 1 fit u64 but are POS for i64. In octal, a
    // 1 followed by 21 sevens is 1 + 63 one bits, the u64 maximum.
    const Case cases[] = {
        {"ffffffffffffffff", 16, value<u64>(~0ull), POS},
        {"FFFFFFFFFFFFFFFF", 16, value<u64>(~0ull), POS},
        {"10000000000000000", 16, POS, POS},
        {"7fffffffffffffff", 16, value<u64>(0x7fffffffffffffff), value<i64>(0x7fffffffffffffff)},
        {"8000000000000000", 16, value<u64>(0x8000000000000000), POS},
        {"-8000000000000000", 16, INVALID, value<i64>(i64_min)},
        {"-8000000000000001", 16, INVALID, NEG},
        {"1777777777777777777777", 8, value<u64>(~0ull), POS},
        {"2000000000000000000000", 8, POS, POS},
        {"3w5e11264sgsf", 36, value<u64>(~0ull), POS},
        {"3W5E11264SGSG", 36, POS, POS},
        {"1y2p0ij32e8e7", 36, value<u64>(0x7fffffffffffffff), value<i64>(0x7fffffffffffffff)},
        {"-1y2p0ij32e8e8", 36, INVALID, value<i64>(i64_min)},
        {"-1y2p0ij32e8e9", 36, INVALID, NEG},
        {"1111111111111111111111111111111111111111111111111111111111111111", 2, value<u64>(~0ull), POS},
        {"10000000000000000000000000000000000000000000000000000000000000000", 2, POS, POS},
    };
    for (const Case& c : cases) {
        CHECK_EQ(parse<u64>(c.text, c.radix), c.u64_result);
        CHECK_EQ(parse<i64>(c.text, c.radix), c.i64_result);
    }
    CHECK_EQ(parse<u8>("11111111", 2), value<u8>(255));
    CHECK_EQ(parse<u8>("100000000", 2), POS);
    // Hexadecimal 80 is 128, so with the sign it is exactly the i8 minimum, while 81 goes one
    // beyond it.
    CHECK_EQ(parse<i8>("-80", 16), value<i8>(-128));
    CHECK_EQ(parse<i8>("-81", 16), NEG);
    CHECK_EQ(parse<i8>("7f", 16), value<i8>(127));
    CHECK_EQ(parse<i8>("80", 16), POS);
    CHECK_EQ(parse<u128>("ffffffffffffffffffffffffffffffff", 16), value(~u128(0)));
    CHECK_EQ(parse<u128>("100000000000000000000000000000000", 16), POS);
    CHECK_EQ(parse<u128>("f5lxx1zz5pnorynqglhzmsp33", 36), value(~u128(0)));
    CHECK_EQ(parse<u128>("f5lxx1zz5pnorynqglhzmsp34", 36), POS);
}

TEST_CASE(signs_empty_and_lone_signs) {
    struct Case {
        const char* text;
        Outcome u32_result;
        Outcome i32_result;
    };
    // Only one leading sign is consumed, so a second one is read as a digit and rejected.
    // Separators, spaces and radix prefixes get no special treatment. The long runs of zeros show
    // that length alone must not be taken for overflow.
    const Case cases[] = {
        {"", EMPTY, EMPTY},
        {"+", INVALID, INVALID},
        {"-", INVALID, INVALID},
        {"+5", value<u32>(5), value<i32>(5)},
        {"-5", INVALID, value<i32>(-5)},
        {"-0", INVALID, value<i32>(0)},
        {"+0", value<u32>(0), value<i32>(0)},
        {"++5", INVALID, INVALID},
        {"+-5", INVALID, INVALID},
        {"-+5", INVALID, INVALID},
        {"--5", INVALID, INVALID},
        {"5-", INVALID, INVALID},
        {" 5", INVALID, INVALID},
        {"5 ", INVALID, INVALID},
        {"1_000", INVALID, INVALID},
        {"0x10", INVALID, INVALID},
        {"1.0", INVALID, INVALID},
        {"\xc3\xa9", INVALID, INVALID},
        {"0000000000000000000000000000000000000000042", value<u32>(42), value<i32>(42)},
        {"-0000000000000000000000000000000000000000042", INVALID, value<i32>(-42)},
    };
    for (const Case& c : cases) {
        CHECK_EQ(parse<u32>(c.text), c.u32_result);
        CHECK_EQ(parse<i32>(c.text), c.i32_result);
    }
    // A NUL inside the text is a byte like any other.
    CHECK_EQ(parse<u32>(Str("12\0"
                            "3",
                            4),
                        10),
             INVALID);
}

// A digit must be strictly below the radix: '9' fails in radix 9, and 'a', worth 10, first becomes
// valid in radix 11. Bytes such as 0xc1 and 0xe1 are 'A' and 'a' with the top bit set, so a parser
// that ignored that bit would accept them.
TEST_CASE(digits_and_letters_per_radix) {
    CHECK_EQ(parse<u32>("Ff", 16), value<u32>(255));
    CHECK_EQ(parse<u32>("fF", 16), value<u32>(255));
    CHECK_EQ(parse<u32>("g", 16), INVALID);
    CHECK_EQ(parse<u32>("z", 36), value<u32>(35));
    CHECK_EQ(parse<u32>("Z", 36), value<u32>(35));
    CHECK_EQ(parse<u32>("10", 36), value<u32>(36));
    CHECK_EQ(parse<u32>("2", 2), INVALID);
    CHECK_EQ(parse<u32>("101", 2), value<u32>(5));
    CHECK_EQ(parse<u32>("8", 8), INVALID);
    CHECK_EQ(parse<u32>("9", 9), INVALID);
    CHECK_EQ(parse<u32>("a", 10), INVALID);
    CHECK_EQ(parse<u32>("a", 11), value<u32>(10));
    CHECK_EQ(parse<u32>("A", 11), value<u32>(10));
    CHECK_EQ(parse<u32>("b", 11), INVALID);
    // The bytes next to the digit and letter ranges, and the ones that fold
    // onto letters with bit 5 set ('@' and '[' -> '`' and '{').
    for (const char* bad : {"/", ":", "@", "[", "`", "{", "\x80", "\xff", "\xc1", "\xe1"})
        CHECK_EQ(parse<u32>(bad, 36), INVALID);
}

TEST_CASE(invalid_digit_wins_at_the_same_position_overflow_earlier) {
    // After 26, the next multiplication would give 260 and overflow, but 'a' stands at that
    // position and wins.
    CHECK_EQ(parse<u8>("26a"), INVALID);
    // Here the third 9 is itself a valid digit and 99 * 10 overflows there, before 'a' is ever
    // looked at.
    CHECK_EQ(parse<u8>("999a"), POS);
    CHECK_EQ(parse<u8>("2560"), POS);
    CHECK_EQ(parse<i8>("-13a"), INVALID);
    CHECK_EQ(parse<i8>("-999a"), NEG);
    // The nines still fit u64, so the overflow would come at the position of 'a'. One more 9, on
    // the next line, moves it a position earlier.
    CHECK_EQ(parse<u64>("9999999999999999999a"), INVALID);
    CHECK_EQ(parse<u64>("99999999999999999999a"), POS);
    CHECK_EQ(parse<u64>("1844674407370955161a"), INVALID);
    CHECK_EQ(parse<u64>("18446744073709551616a"), POS);
    CHECK_EQ(parse<i64>("-9223372036854775809x"), NEG);
    CHECK_EQ(parse<u128>("3402823669209384634633746074317682114550"), POS);
    CHECK_EQ(parse<u128>("340282366920938463463374607431768211455a"), INVALID);
}

// A bad byte at each position of a long decimal or hexadecimal text, for
// the word steps, the head and the checked tail of several widths: the
// error of the first bad position, which is InvalidDigit unless the value
// before it has already overflowed (the model knows which).
TEST_CASE(a_bad_byte_anywhere_in_a_long_text) {
    // None of these is a digit in radix 10 or 16. 0xaf and 0xba are '/' and ':' with the top bit
    // set, and 'g' and 'G' are the first letters past the hexadecimal digits.
    const char bad_bytes[] = {'/', ':', 'g', 'G', '@', '`', ' ', '\0', '\x80', '\xba', '\xff', '\xaf'};
    for (u32 radix : {10u, 16u}) {
        for (usize len = 1; len <= 40; ++len) {
            for (usize pos = 0; pos < len; ++pos) {
                for (char bad : bad_bytes) {
                    char text[48];
                    // The filler is valid in its radix and nonzero, so long texts overflow the
                    // narrower types before a late bad byte. With i8 and ones, 111 fits and the
                    // fourth digit overflows.
                    memset(text, radix == 10 ? '1' : 'a', len);
                    text[pos] = bad;
                    const Str s(text, len);
                    CHECK_EQ(parse<u64>(s, radix), model<u64>(s, radix));
                    CHECK_EQ(parse<i64>(s, radix), model<i64>(s, radix));
                    CHECK_EQ(parse<u32>(s, radix), model<u32>(s, radix));
                    CHECK_EQ(parse<i8>(s, radix), model<i8>(s, radix));
                    CHECK_EQ(parse<u128>(s, radix), model<u128>(s, radix));
                    // Fifteen hexadecimal digits are at most 60 bits, so u64 cannot overflow here
                    // and the bad byte is the only possible error. The expectation does not depend
                    // on the model.
                    if (len <= 15) CHECK_EQ(parse<u64>(s, radix), INVALID);
                }
            }
        }
    }
}

// Every length of texts of one repeated digit: the word widths and the
// splits between paths must compose to the model's value or overflow.
TEST_CASE(every_length_of_one_repeated_digit) {
    struct Run {
        u32 radix;
        char digit;
    };
    // The zeros must give 0 at every length. The nines pass the u128 maximum at 39 digits, within
    // the 45 tried, and the ones in radix 2 overflow u8 at the ninth digit.
    const Run runs[] = {{10, '9'}, {10, '1'}, {10, '0'}, {10, '5'}, {16, 'f'}, {16, 'F'},
                        {16, '1'}, {16, '0'}, {8, '7'},  {2, '1'},  {36, 'z'}};
    for (const Run& run : runs) {
        for (usize len = 1; len <= 45; ++len) {
            char text[48];
            memset(text, run.digit, len);
            const Str s(text, len);
            CHECK_EQ(parse<u8>(s, run.radix), model<u8>(s, run.radix));
            CHECK_EQ(parse<i16>(s, run.radix), model<i16>(s, run.radix));
            CHECK_EQ(parse<u32>(s, run.radix), model<u32>(s, run.radix));
            CHECK_EQ(parse<i64>(s, run.radix), model<i64>(s, run.radix));
            CHECK_EQ(parse<u64>(s, run.radix), model<u64>(s, run.radix));
            CHECK_EQ(parse<u128>(s, run.radix), model<u128>(s, run.radix));
            CHECK_EQ(parse<i128>(s, run.radix), model<i128>(s, run.radix));
        }
    }
}

// Texts that end just before, or start just after, an inaccessible page:
// the word loads must stay within the text (a read beyond it faults).
TEST_CASE(loads_stay_within_the_text) {
    // mprotect works on page-aligned addresses, so the layout below relies on pages of 4096 bytes.
    const usize page = 4096;
    // Three pages in a row: the middle one stays readable and writable, and the outer two become
    // the guards.
    u8* base = static_cast<u8*>(::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    CHECK(base != MAP_FAILED);
    // Without the mapping, the protection calls and copies below would work on an invalid address.
    if (base == MAP_FAILED) return;
    CHECK(::mprotect(base, page, PROT_NONE) == 0);
    CHECK(::mprotect(base + 2 * page, page, PROT_NONE) == 0);
    u8* first = base + page;         // the first byte after a guard page
    u8* last_end = base + 2 * page;  // the guard page after the text
    for (u32 radix : {10u, 16u, 36u}) {
        for (usize len = 1; len <= 48; ++len) {
            // The sign lengthens the text by one byte, which shifts the digits against both the
            // page edge and any word boundary.
            for (int sign = 0; sign < 2; ++sign) {
                char text[64];
                usize n = 0;
                if (sign) text[n++] = '-';
                // Cycles through 1 to 9, valid in all three radices. Neighbouring digits differ,
                // so bytes combined in the wrong order change the value.
                for (usize i = 0; i < len; ++i) text[n++] = static_cast<char>('1' + i % 9);
                ::memcpy(first, text, n);
                // Starts right after the first guard page, so a read before the text faults.
                const Str at_start(reinterpret_cast<const char*>(first), n);
                ::memcpy(last_end - n, text, n);
                // Ends right before the second guard page, so a read past the text faults, even by
                // one byte.
                const Str at_end(reinterpret_cast<const char*>(last_end - n), n);
                // The model reads the copy on the stack, so its own loads never come near the
                // guard pages.
                const Str plain(text, n);
                CHECK_EQ(parse<u64>(at_start, radix), model<u64>(plain, radix));
                CHECK_EQ(parse<i64>(at_end, radix), model<i64>(plain, radix));
                CHECK_EQ(parse<u32>(at_end, radix), model<u32>(plain, radix));
                CHECK_EQ(parse<i128>(at_start, radix), model<i128>(plain, radix));
                CHECK_EQ(parse<u128>(at_end, radix), model<u128>(plain, radix));
            }
        }
    }
    ::munmap(base, 3 * page);
}

using Rng = zt_support::Rng;

// The digits of v in radix, most significant first; returns the length.
usize to_radix(u128 v, u32 radix, char* out) {
    // The longest result is a u128 in radix 2, with 128 digits. No NUL is written, so callers must
    // use the returned length.
    char tmp[140];
    usize n = 0;
    // The body runs at least once, so 0 gives the text "0" rather than an empty one.
    do {
        u32 d = static_cast<u32>(v % radix);
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= radix;
    } while (v != 0);
    // The remainders come out least significant first, so they are copied in reverse.
    for (usize i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// A random text: usually digits of the radix in mixed case, sometimes a
// sign, a bad byte, leading zeros, or a width's extreme value nudged by one
// digit, so that every error and the overflow boundaries come up often.
usize random_text(Rng& rng, u32 radix, char* out) {
    // Bytes that are no digit in any radix up to 36. The signs are included because they are
    // invalid anywhere but at the front.
    static const char bad[] = {'/', ':', '@', '[', '`', '{', ' ', '_', '.', '+', '-', '\x80', '\xff', '\xba'};
    usize n = 0;
    const u32 sign = rng.below(8);
    if (sign == 0) out[n++] = '-';
    if (sign == 1) out[n++] = '+';
    if (rng.below(4) == 0) {
        // An extreme: 2^k or 2^k - 1 for a width's k, then perhaps one digit changed.
        static const u32 widths[] = {7, 8, 15, 16, 31, 32, 63, 64, 127, 128};
        const u32 k = widths[rng.below(10)];
        // k = 128 is handled apart because shifting a 128-bit value by 128 is undefined, and
        // adding 1 to its maximum would wrap to 0. For k = 8 the result is 255 or 256, the two
        // sides of the u8 limit.
        u128 v = (k == 128 ? ~u128(0) : (u128(1) << k) - 1) + (k < 128 && rng.below(2) ? 1 : 0);
        usize len = to_radix(v, radix, out + n);
        if (rng.below(2)) {
            usize at = n + rng.below(static_cast<u32>(len));
            const u32 d = rng.below(radix);
            out[at] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        }
        n += len;
        // An extra zero multiplies the value by the radix, turning 255 into 2550 in decimal, so
        // the overflow falls at the very end.
        if (rng.below(4) == 0) out[n++] = '0';
        return n;
    }
    if (rng.below(4) == 0) {
        const u32 zeros = rng.below(30);
        for (u32 i = 0; i < zeros; ++i) out[n++] = '0';
    }
    // The length may be 0, so empty texts and lone signs come up as well.
    const u32 len = rng.below(44);
    for (u32 i = 0; i < len; ++i) {
        if (rng.below(64) == 0) {
            out[n++] = bad[rng.below(sizeof bad)];
            continue;
        }
        const u32 d = rng.below(radix);
        // Drawn for decimal digits too, where it has no effect. Adding or removing a draw changes
        // every later text of the same seed.
        const bool upper = rng.below(2) == 0;
        out[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    }
    return n;
}

// Runs the parser and the model on the same random texts and returns how often they disagree, so
// the caller expects 0.
template <class T> int differential(Rng& rng, u32 radix, int rounds) {
    int mismatches = 0;
    // The longest text is a sign, 128 binary digits and one appended zero, 130 bytes in all.
    char text[200];
    for (int i = 0; i < rounds; ++i) {
        const usize len = random_text(rng, radix, text);
        const Str s(text, len);
        const Outcome got = parse<T>(s, radix), want = model<T>(s, radix);
        // The counter moves only on a mismatch, because && skips the increment otherwise. Printing
        // stops after five, but counting goes on. The text has no NUL at its end, so it is printed
        // with an explicit length.
        if (!(got == want) && mismatches++ < 5) {
            ::fprintf(stderr, "radix %u, %zu-byte type, \"%.*s\": got %s, want %s\n", radix, sizeof(T),
                      static_cast<int>(len), text, zt::show(got).text, zt::show(want).text);
        }
    }
    return mismatches;
}

TEST_CASE(random_texts_agree_with_the_model) {
    // The seed is fixed, so a failure can be repeated. One generator runs through all the calls
    // below, and changing a round count or the order of types changes the texts that follow.
    Rng rng{0x5eed};
    for (u32 radix = 2; radix <= 36; ++radix) {
        // Ten types in 35 radices give 2 * 10 * 6000 + 33 * 10 * 800 = 384000 texts.
        const int rounds = radix == 10 || radix == 16 ? 6000 : 800;
        CHECK_EQ(differential<u8>(rng, radix, rounds), 0);
        CHECK_EQ(differential<i8>(rng, radix, rounds), 0);
        CHECK_EQ(differential<u16>(rng, radix, rounds), 0);
        CHECK_EQ(differential<i16>(rng, radix, rounds), 0);
        CHECK_EQ(differential<u32>(rng, radix, rounds), 0);
        CHECK_EQ(differential<i32>(rng, radix, rounds), 0);
        CHECK_EQ(differential<u64>(rng, radix, rounds), 0);
        CHECK_EQ(differential<i64>(rng, radix, rounds), 0);
        CHECK_EQ(differential<u128>(rng, radix, rounds), 0);
        CHECK_EQ(differential<i128>(rng, radix, rounds), 0);
    }
}

// Valid decimal u64 texts of every length agree with the C library.
TEST_CASE(random_u64_values_agree_with_strtoull) {
    Rng rng{42};
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads the values over all lengths, down to 0 or 1 after a shift by
        // 63. Without it nearly all would have 19 or 20 decimal digits.
        const u64 v = rng.next() >> rng.below(64);
        char text[32];
        ::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
        // strtoull is a reference independent of both the parser and the model. The texts are
        // plain digits within range, so its own handling of signs, spaces and overflow plays no
        // part.
        CHECK_EQ(parse<u64>(text), value<u64>(::strtoull(text, nullptr, 10)));
        ::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
        CHECK_EQ(parse<u64>(text, 16), value<u64>(::strtoull(text, nullptr, 16)));
    }
}

TEST_CASE(from_str_is_decimal) {
    auto r = core::str::parse<i64>("-42");
    CHECK(r.is_ok() && r.unwrap_unchecked() == -42);
    // Valid in radix 16 but not in 10, so the error shows which radix is used.
    auto h = core::str::parse<u32>("ff");
    CHECK(h.is_err() && h.unwrap_err_unchecked().kind() == IntErrorKind::InvalidDigit);
    auto e = core::str::traits::FromStr<u8>::from_str("");
    CHECK(e.is_err() && e.unwrap_err_unchecked().kind() == IntErrorKind::Empty);
    static_assert(__is_same(core::str::traits::FromStr<u16>::Err, core::num::ParseIntError));
}

TEST_CASE(a_radix_outside_2_to_36_panics) {
    // The values just outside both ends, then 0 and one far above.
    for (u32 radix : {0u, 1u, 37u, 1000u}) {
        // The panic ends the process, so it happens in a child whose error output is examined
        // afterwards. The text "1" is a valid digit in any allowed radix, which leaves the radix
        // as the only cause of failure.
        zt::ChildResult r = zt::run_in_child([radix] { (void)from_str_radix<u32>("1", radix); });
        // Accepts a nonzero exit status or an end without a normal exit, and rules out only a
        // clean return from the call.
        CHECK(!(r.exited && r.status == 0));
        char want[96];
        ::snprintf(want, sizeof want, "from_str_radix_int: must lie in the range `[2, 36]` - found %u", radix);
        CHECK(zt::contains(r.err_str(), Str::from_c_str(want)));
        // The position is the caller's.
        CHECK(zt::contains(r.err_str(), "parse_int_test.cpp"));
    }
    // 2 and 36 are fine.
    CHECK_EQ(parse<u32>("1", 2), value<u32>(1));
    CHECK_EQ(parse<u32>("1", 36), value<u32>(1));
}

}  // namespace
