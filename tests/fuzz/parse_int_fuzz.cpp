// Integer parsing of every width from 8 to 64 bits in every radix, against
// the C library's strtoull and strtoll. The first byte picks the type, the
// second the radix (10 when its top bit is set, else 2 + its value mod 35);
// the rest is the text.
//
// The C functions accept more than the library (leading spaces, "0x" in
// radix 16, '-' for unsigned types) and stop at the first bad byte, so the
// oracle is applied to the digits alone: the text's shape decides between
// Empty and InvalidDigit, and strtoull/strtoll on the digits before the first
// bad byte decide between a value and an overflow, since an overflow found
// before a bad byte wins over it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "core/num/parse_int.hpp"
#include "tests/fuzz/fuzz.hpp"

using core::i64;
using core::u64;
using core::u8;
using core::usize;
using core::num::IntErrorKind;

namespace {

constexpr usize MAX_TEXT = 1 << 16;

int digit_value(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// What the parse must give: a value or an error kind.
struct Expected {
    bool ok;
    IntErrorKind kind;
    u64 bits;  // the value, as the type's bits widened
};

template <class T> Expected expect(const u8* text, usize n, unsigned radix) {
    constexpr bool is_signed = T(-1) < T(0);
    constexpr usize bits = sizeof(T) * 8;
    if (n == 0) return {false, IntErrorKind::Empty, 0};
    usize start = 0;
    bool negative = false;
    if (text[0] == '+' || (is_signed && text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
        if (n == 1) return {false, IntErrorKind::InvalidDigit, 0};
    }
    usize end = start;
    while (end < n && digit_value(text[end]) < static_cast<int>(radix)) ++end;

    // The digits alone, for the C library.
    static char digits[MAX_TEXT + 2];
    usize len = 0;
    if (negative) digits[len++] = '-';
    ::memcpy(digits + len, text + start, end - start);
    len += end - start;
    digits[len] = 0;

    bool overflow = false;
    u64 value = 0;
    if (end > start) {
        errno = 0;
        char* stop = nullptr;
        if (is_signed) {
            const i64 v = ::strtoll(digits, &stop, static_cast<int>(radix));
            const i64 min = bits == 64 ? INT64_MIN : -(i64{1} << (bits - 1));
            const i64 max = bits == 64 ? INT64_MAX : (i64{1} << (bits - 1)) - 1;
            overflow = errno == ERANGE || v < min || v > max;
            value = static_cast<u64>(v);
        } else {
            const u64 v = ::strtoull(digits, &stop, static_cast<int>(radix));
            const u64 max = bits == 64 ? ~u64{0} : (u64{1} << bits) - 1;
            overflow = errno == ERANGE || v > max;
            value = v;
        }
        FUZZ_CHECK(stop == digits + len, "the C library stopped inside the digits");
    }
    if (overflow) return {false, negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow, 0};
    if (end != n || end == start) return {false, IntErrorKind::InvalidDigit, 0};
    return {true, IntErrorKind::Empty, value};
}

template <class T> void check(const u8* text, usize n, unsigned radix, const char* type) {
    const Expected e = expect<T>(text, n, radix);
    core::Str s(reinterpret_cast<const char*>(text), n);
    core::Result<T, core::num::ParseIntError> r = core::num::from_str_radix<T>(s, radix);
    if (e.ok) {
        FUZZ_CHECKF(r.is_ok(), "%s radix %u: error %d, expected %#llx", type, radix,
                    r.is_err() ? static_cast<int>(r.unwrap_err_unchecked().kind()) : -1,
                    static_cast<unsigned long long>(e.bits));
        FUZZ_CHECKF(static_cast<u64>(r.unwrap_unchecked()) == static_cast<u64>(static_cast<T>(e.bits)),
                    "%s radix %u: %#llx, expected %#llx", type, radix,
                    static_cast<unsigned long long>(r.unwrap_unchecked()), static_cast<unsigned long long>(e.bits));
    } else {
        FUZZ_CHECKF(
            r.is_err() && r.unwrap_err_unchecked().kind() == e.kind, "%s radix %u: %s %d, expected error %d", type,
            radix, r.is_ok() ? "value" : "error",
            r.is_ok() ? static_cast<int>(r.unwrap_unchecked()) : static_cast<int>(r.unwrap_err_unchecked().kind()),
            static_cast<int>(e.kind));
    }
}

void run(zfuzz::Bytes input) {
    if (input.len() < 2) return;
    FUZZ_CHECK(input.len() - 2 <= MAX_TEXT, "input longer than the target takes");
    const u8* text = input.data() + 2;
    const usize n = input.len() - 2;
    const u8 picked = input.data()[1];
    const unsigned radix = picked & 0x80 ? 10 : 2 + picked % 35;
    switch (input.data()[0] % 8) {
        case 0: check<core::u8>(text, n, radix, "u8"); break;
        case 1: check<core::i8>(text, n, radix, "i8"); break;
        case 2: check<core::u16>(text, n, radix, "u16"); break;
        case 3: check<core::i16>(text, n, radix, "i16"); break;
        case 4: check<core::u32>(text, n, radix, "u32"); break;
        case 5: check<core::i32>(text, n, radix, "i32"); break;
        case 6: check<core::u64>(text, n, radix, "u64"); break;
        default: check<core::i64>(text, n, radix, "i64"); break;
    }
}

const char* const TOKENS[] = {"-",
                              "+",
                              "0",
                              "9",
                              "z",
                              "Z",
                              "127",
                              "-128",
                              "255",
                              "32767",
                              "-32768",
                              "65535",
                              "2147483647",
                              "-2147483648",
                              "4294967295",
                              "9223372036854775807",
                              "-9223372036854775808",
                              "18446744073709551615",
                              "18446744073709551616",
                              "ffffffffffffffff",
                              "0000000000000000",
                              nullptr};

}  // namespace

const zfuzz::Target zfuzz::TARGET{"parse_int", run, TOKENS, 512};
