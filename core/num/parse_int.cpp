#include "core/num/parse_int.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"

// How a parse runs. The result must be the one of the checked path (below),
// which takes one byte per step; the other paths get there with less work
// by relying on one fact: in a text of digits only, the first error can only
// be an overflow, and there is one exactly when the whole value is out of
// range. So each path first checks that all its bytes are digits, computes
// the value without per-digit overflow checks, and compares it once with
// the type's range. Any bad byte sends the whole text down the checked path,
// which finds out whether an overflow came before that byte.
//
//   - Fewer than 8 decimal or hexadecimal digits (most texts): one SWAR word
//     step (a 32-bit one for up to 4 decimal digits), inline in the entry
//     point.
//   - 8 to 24 such digits, for types of up to 64 bits: two exact words and a
//     third whose scaling and addition detect overflow (parse_words).
//   - Everything else (other radices, 128-bit types, longer texts): a head
//     of as many digits as always fit the accumulator (19 decimal digits in
//     a u64, 38 in a u128; SAFE_DIGITS), taken by words or byte by byte and
//     checked as above, then the remaining digits by the checked path from
//     the head's value (parse_digits).
//
// The checked path, per byte: multiply by the radix with overflow detection,
// check the byte, report the overflow, then add (subtract, for negative
// values) with overflow detection. This order gives the error the first bad
// position deserves: at one position an invalid byte wins over an overflow
// of the multiplication. Negative values are accumulated downward, so each
// signed type's minimum parses.

namespace core::num {
namespace {

template <class T> struct Unsigned;
template <> struct Unsigned<i8> { using type = u8; };
template <> struct Unsigned<u8> { using type = u8; };
template <> struct Unsigned<i16> { using type = u16; };
template <> struct Unsigned<u16> { using type = u16; };
template <> struct Unsigned<i32> { using type = u32; };
template <> struct Unsigned<u32> { using type = u32; };
template <> struct Unsigned<i64> { using type = u64; };
template <> struct Unsigned<u64> { using type = u64; };
template <> struct Unsigned<i128> { using type = u128; };
template <> struct Unsigned<u128> { using type = u128; };

// The digit value of every byte: 0..35 for '0'..'9', 'a'..'z', 'A'..'Z', and
// 0xFF for everything else. A byte is a digit of radix r when its value is
// below r, so letters are rejected below radix 11 by the same comparison.
struct DigitTable {
    u8 value[256];
    constexpr DigitTable() : value() {
        for (u32 c = 0; c < 256; ++c) value[c] = 0xFF;
        for (u32 c = '0'; c <= '9'; ++c) value[c] = static_cast<u8>(c - '0');
        for (u32 c = 'a'; c <= 'z'; ++c) value[c] = static_cast<u8>(c - 'a' + 10);
        for (u32 c = 'A'; c <= 'Z'; ++c) value[c] = static_cast<u8>(c - 'A' + 10);
    }
};
constexpr DigitTable DIGITS{};

// For each radix, the most digits whose value always fits in the unsigned
// accumulator W: the largest d with radix^d - 1 <= max(W).
template <class W> struct SafeDigits {
    u8 count[37];
    constexpr SafeDigits() : count() {
        for (u32 radix = 2; radix <= 36; ++radix) {
            // Tracks radix^d - 1, the largest d-digit value, which fits as
            // long as d counts: radix^d itself may not (16^16 for u64).
            u8 d = 0;
            W largest = 0;
            while (true) {
                W next;
                if (__builtin_mul_overflow(largest, static_cast<W>(radix), &next)) break;
                if (__builtin_add_overflow(next, static_cast<W>(radix - 1), &next)) break;
                largest = next;
                ++d;
            }
            count[radix] = d;
        }
    }
};
template <class W> constexpr SafeDigits<W> SAFE_DIGITS{};
static_assert(SAFE_DIGITS<u64>.count[10] == 19 && SAFE_DIGITS<u64>.count[16] == 16 &&
              SAFE_DIGITS<u128>.count[10] == 38);

// The accumulator of the head: the machine word, or two for 128-bit types.
template <class T> using Acc = conditional_t<(sizeof(T) > 8), u128, u64>;

// The value of a run of digits, meaningful when all its bytes were digits.
template <class W> struct Head {
    W value;
    bool ok;
};

// SWAR steps: up to eight digit bytes in one 64-bit word, or four in a
// 32-bit one, loaded in memory order (the first digit in the lowest byte,
// as x86-64 is little-endian). The constants below are byte patterns that
// repeat every 32 bits at most, so truncating them gives the 32-bit ones.
ZEPH_ALWAYS_INLINE u64 load8(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
ZEPH_ALWAYS_INLINE u64 load4(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

// The 1 to 7 bytes at p in the low bytes of a word, without reading past
// them: overlapping loads, whose shared bytes agree. Below four bytes, the
// first, middle and last byte cover them all.
ZEPH_ALWAYS_INLINE u64 load_short(const u8* p, usize n) {
    if (n >= 4) return load4(p) | (load4(p + n - 4) << (8 * (n - 4)));
    return static_cast<u64>(p[0]) | (static_cast<u64>(p[n / 2]) << (8 * (n / 2))) |
           (static_cast<u64>(p[n - 1]) << (8 * (n - 1)));
}

constexpr u64 HIGH_BITS = 0x8080808080808080ull;
constexpr u64 ZEROS = 0x3030303030303030ull;  // eight '0' bytes

// The 1 to 7 (or, for a u32, 1 to 4) digit bytes at p as a word, behind
// '0' bytes that stand for leading zeros.
template <class V> ZEPH_ALWAYS_INLINE V load_digits(const u8* p, usize n) {
    if constexpr (sizeof(V) == 8) {
        return (load_short(p, n) << (8 * (8 - n))) | (ZEROS >> (8 * n));
    } else {
        // The digits above four '0' bytes, shifted down so that 4 - n of
        // those remain below them; this also works for n == 4.
        return static_cast<V>(((load_short(p, n) << 32) | (ZEROS >> 32)) >> (8 * n));
    }
}

constexpr u64 POW10[20] = {1ull,
                           10ull,
                           100ull,
                           1000ull,
                           10000ull,
                           100000ull,
                           1000000ull,
                           10000000ull,
                           100000000ull,
                           1000000000ull,
                           10000000000ull,
                           100000000000ull,
                           1000000000000ull,
                           10000000000000ull,
                           100000000000000ull,
                           1000000000000000ull,
                           10000000000000000ull,
                           100000000000000000ull,
                           1000000000000000000ull,
                           10000000000000000000ull};

// Decimal words.
struct DecimalWord {
    // Whether all bytes are '0'..'9'. The lowest bad byte always sets its
    // top bit in one of the two terms: below '0' it borrows in the
    // subtraction, above '9' it carries into bit 7 in the addition (or, from
    // 0xBA up, the subtraction leaves its top bit set). The bytes below it
    // are digits, so no carry or borrow reaches it from beneath, and what
    // happens above it does not matter.
    template <class V> static ZEPH_ALWAYS_INLINE bool valid(V v) {
        return (((v + static_cast<V>(0x4646464646464646ull)) | (v - static_cast<V>(ZEROS))) &
                static_cast<V>(HIGH_BITS)) == 0;
    }

    // The value of the digits: pairs, then quadruples, then (for eight) the
    // whole; each step is one multiplication that adds every lane, scaled,
    // to its upper neighbour. No lane overflows into the next (99, 9999 and
    // 99999999 fit), and in a u32 the second step leaves nothing above the
    // quadruple.
    template <class V> static ZEPH_ALWAYS_INLINE u64 value(V v) {
        v -= static_cast<V>(ZEROS);
        v = (v * (10 * 256 + 1)) >> 8;
        v = ((v & static_cast<V>(0x00FF00FF00FF00FFull)) * (100 * 65536 + 1)) >> 16;
        if constexpr (sizeof(V) == 4)
            return v;
        else
            return ((v & 0x0000FFFF0000FFFFull) * (10000ull << 32 | 1)) >> 32;
    }

    // acc followed by `digits` more digits (1 to 8).
    template <class W> static ZEPH_ALWAYS_INLINE W shift(W acc, usize digits) { return acc * POW10[digits]; }
    // The same in a u64; true when it overflows.
    static ZEPH_ALWAYS_INLINE bool shift_overflows(u64 acc, usize digits, u64& out) {
        return __builtin_mul_overflow(acc, POW10[digits], &out);
    }
};

// Hexadecimal words, letters of either case.
struct HexWord {
    // Each byte must be ASCII and, as it is, in '0'..'9', or, with bit 5 set
    // (folding 'A'..'F' onto 'a'..'f'), in 'a'..'f'. For ASCII bytes each
    // addition keeps to its own byte and sets bit 7 exactly when the byte
    // reaches the bound: v + 0x50 from '0', v + 0x46 from ':', x + 0x1F from
    // 'a', x + 0x19 from 'g'.
    template <class V> static ZEPH_ALWAYS_INLINE bool valid(V v) {
        constexpr V high = static_cast<V>(HIGH_BITS);
        const V x = v | static_cast<V>(0x2020202020202020ull);
        const V digit = (v + static_cast<V>(0x5050505050505050ull)) & ~(v + static_cast<V>(0x4646464646464646ull));
        const V letter = (x + static_cast<V>(0x1F1F1F1F1F1F1F1Full)) & ~(x + static_cast<V>(0x1919191919191919ull));
        return ((digit | letter) & high) == high && (v & high) == 0;
    }

    // Digits have bit 6 clear and letters set; a letter's low nibble is 1..6.
    // The nibbles then combine like decimal digits, with powers of 16.
    template <class V> static ZEPH_ALWAYS_INLINE u64 value(V v) {
        v = (v & static_cast<V>(0x0F0F0F0F0F0F0F0Full)) + 9 * ((v >> 6) & static_cast<V>(0x0101010101010101ull));
        v = (v * (16 * 256 + 1)) >> 8;
        v = ((v & static_cast<V>(0x00FF00FF00FF00FFull)) * (256 * 65536 + 1)) >> 16;
        if constexpr (sizeof(V) == 4)
            return v;
        else
            return ((v & 0x0000FFFF0000FFFFull) * (65536ull << 32 | 1)) >> 32;
    }

    template <class W> static ZEPH_ALWAYS_INLINE W shift(W acc, usize digits) { return acc << (4 * digits); }
    static ZEPH_ALWAYS_INLINE bool shift_overflows(u64 acc, usize digits, u64& out) {
        out = acc << (4 * digits);
        return (acc >> (64 - 4 * digits)) != 0;
    }
};

// The last `n` (1 to 8) of the bytes before `end`, as a word behind '0'
// bytes; at least eight bytes must precede `end`. The bytes that are not
// wanted are replaced, so the load stays within the text.
ZEPH_ALWAYS_INLINE u64 load_last(const u8* end, usize n) {
    const u64 unwanted = (u64{1} << (8 * (8 - n))) - 1;
    return (load8(end - 8) & ~unwanted) | (ZEROS & unwanted);
}

// A head of n >= 1 digits, eight bytes per step. Fewer than eight go into
// one word behind '0' bytes; after the whole words, a remainder is read as
// the last eight bytes of the text with the ones already taken set to '0'.
// Either way every step is the same: one check and one conversion.
template <class Word, class W> ZEPH_ALWAYS_INLINE Head<W> word_head_long(const u8* p, usize n) {
    W acc = 0;
    do {
        const u64 v = load8(p);
        if (!Word::valid(v)) return Head<W>{0, false};
        acc = Word::shift(acc, 8) + static_cast<W>(Word::value(v));
        p += 8;
        n -= 8;
    } while (n >= 8);
    if (n != 0) {
        const u64 v = load_last(p + n, n);
        if (!Word::valid(v)) return Head<W>{0, false};
        acc = Word::shift(acc, n) + static_cast<W>(Word::value(v));
    }
    return Head<W>{acc, true};
}

template <class Word, class W> ZEPH_ALWAYS_INLINE Head<W> word_head(const u8* p, usize n) {
    if (n >= 8) return word_head_long<Word, W>(p, n);
    const u64 v = load_digits<u64>(p, n);
    return Head<W>{static_cast<W>(Word::value(v)), Word::valid(v)};
}

// Up to 38 decimal digits into a u128: blocks of 16 that each fit a u64,
// which keeps the 128-bit multiplications to one per block.
ZEPH_ALWAYS_INLINE Head<u128> decimal_head_u128(const u8* p, usize n) {
    u128 acc = 0;
    while (n > 19) {
        const Head<u64> block = word_head<DecimalWord, u64>(p, 16);
        if (!block.ok) return Head<u128>{0, false};
        acc = acc * POW10[16] + block.value;
        p += 16;
        n -= 16;
    }
    const Head<u64> block = word_head<DecimalWord, u64>(p, n);
    return Head<u128>{acc * POW10[n] + block.value, block.ok};
}

// A head in a power-of-two radix: shifts, no multiplications.
template <u32 Shift, class W> ZEPH_ALWAYS_INLINE Head<W> shift_head(const u8* p, usize n) {
    W acc = 0;
    for (; n != 0; --n, ++p) {
        const u32 d = DIGITS.value[*p];
        if (d >= (1u << Shift)) return Head<W>{0, false};
        acc = (acc << Shift) | d;
    }
    return Head<W>{acc, true};
}

template <class W> ZEPH_ALWAYS_INLINE Head<W> generic_head(const u8* p, usize n, u32 radix) {
    W acc = 0;
    for (; n != 0; --n, ++p) {
        const u32 d = DIGITS.value[*p];
        if (d >= radix) return Head<W>{0, false};
        acc = acc * radix + d;
    }
    return Head<W>{acc, true};
}

template <class W> ZEPH_ALWAYS_INLINE Head<W> head(const u8* p, usize n, u32 radix) {
    switch (radix) {
        case 10:
            if constexpr (sizeof(W) > 8)
                return decimal_head_u128(p, n);
            else
                return word_head<DecimalWord, W>(p, n);
        case 16: return word_head<HexWord, W>(p, n);
        case 2: return shift_head<1, W>(p, n);
        case 8: return shift_head<3, W>(p, n);
        default: return generic_head<W>(p, n, radix);
    }
}

template <class T> constexpr Result<T, ParseIntError> fail(IntErrorKind kind) { return Err(ParseIntError(kind)); }

// The largest magnitude of a T with the given sign, as a W: max(T), or
// max(T) + 1 for negative values.
template <class T, class W> ZEPH_ALWAYS_INLINE W max_magnitude(bool negative) {
    using U = typename Unsigned<T>::type;
    constexpr bool is_signed = static_cast<T>(-1) < static_cast<T>(0);
    if constexpr (sizeof(T) > sizeof(W)) {
        // A narrower accumulator holds no value beyond the type's range.
        return ~W(0);
    } else {
        constexpr W max = static_cast<W>(is_signed ? static_cast<U>(~U(0)) >> 1 : static_cast<U>(~U(0)));
        return is_signed && negative ? max + 1 : max;
    }
}

// The checked steps, one byte each, from `acc`: multiply with overflow
// detection, check the byte, report the overflow, then add (subtract, for
// negative values) with overflow detection.
template <class T>
ZEPH_ALWAYS_INLINE Result<T, ParseIntError> checked_steps(T acc, const u8* p, usize n, u32 radix, bool negative) {
    const T r = static_cast<T>(radix);
    const IntErrorKind overflow = negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow;
    for (; n != 0; --n, ++p) {
        T scaled;
        const bool mul_overflow = __builtin_mul_overflow(acc, r, &scaled);
        const u32 d = DIGITS.value[*p];
        if (d >= radix) return fail<T>(IntErrorKind::InvalidDigit);
        if (mul_overflow) return fail<T>(overflow);
        const bool add_overflow = negative ? __builtin_sub_overflow(scaled, static_cast<T>(d), &acc)
                                           : __builtin_add_overflow(scaled, static_cast<T>(d), &acc);
        if (add_overflow) return fail<T>(overflow);
    }
    return Ok(acc);
}

// The same, out of line, for texts with a bad byte.
template <class T>
ZEPH_NOINLINE Result<T, ParseIntError> checked(T acc, const u8* p, usize n, u32 radix, bool negative) {
    return checked_steps<T>(acc, p, n, radix, negative);
}

// The parse after the sign of 8 to 24 decimal or hexadecimal digits, for the
// types of up to 64 bits: one or two words of exact value (16 digits fit a
// u64 in both radices), then a last word for the rest, whose scaling and
// addition detect overflow.
template <class T, class Word>
ZEPH_NOINLINE Result<T, ParseIntError> parse_words(const u8* p, usize n, u32 radix, bool negative) {
    using U = typename Unsigned<T>::type;
    const u64 first = load8(p);
    bool ok = Word::valid(first);
    u64 acc = Word::value(first);
    usize done = 8;
    if (n >= 16) {
        const u64 second = load8(p + 8);
        ok &= Word::valid(second);
        acc = Word::shift(acc, 8) + Word::value(second);
        done = 16;
    }
    bool overflow = false;
    if (n > done) {
        const usize rest = n - done;
        const u64 last = load_last(p + n, rest);
        ok &= Word::valid(last);
        overflow = Word::shift_overflows(acc, rest, acc);
        overflow |= __builtin_add_overflow(acc, Word::value(last), &acc);
    }
    if (ZEPH_UNLIKELY(!ok)) return checked<T>(0, p, n, radix, negative);
    const u64 limit = max_magnitude<T, u64>(negative);
    if (ZEPH_UNLIKELY(overflow || acc > limit))
        return fail<T>(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
    return Ok(negative ? static_cast<T>(static_cast<U>(U(0) - static_cast<U>(acc))) : static_cast<T>(acc));
}

// The parse after the sign, for any radix and length: a head that always
// fits the accumulator, then the checked path for the rest.
template <class T> ZEPH_NOINLINE Result<T, ParseIntError> parse_digits(const u8* p, usize n, u32 radix, bool negative) {
    using W = Acc<T>;
    using U = typename Unsigned<T>::type;
    // The head: as many digits as always fit in the accumulator W.
    const usize head_len = min(n, static_cast<usize>(SAFE_DIGITS<W>.count[radix]));
    const Head<W> h = head<W>(p, head_len, radix);
    if (ZEPH_UNLIKELY(!h.ok)) return checked<T>(0, p, n, radix, negative);
    const W limit = max_magnitude<T, W>(negative);
    if (ZEPH_UNLIKELY(h.value > limit))
        return fail<T>(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
    const T value = negative ? static_cast<T>(static_cast<U>(U(0) - static_cast<U>(h.value))) : static_cast<T>(h.value);
    if (ZEPH_LIKELY(n == head_len)) return Ok(value);
    return checked_steps<T>(value, p + head_len, n - head_len, radix, negative);
}

}  // namespace

void from_str_radix_panic(u32 radix, panic::LocationRef caller) {
    panicking::panic_fmt(
        ::core::fmt::format_args<"from_str_radix_int: must lie in the range `[2, 36]` - found {}">(radix), caller);
}

// Aligned to a cache line: the short path is a few dozen instructions, and
// where the linker happened to put them was measured to move its speed by
// about 15%.
template <Integer T>
__attribute__((aligned(64))) Result<T, ParseIntError> from_str_radix_unchecked(Str text, u32 radix) {
    using U = typename Unsigned<T>::type;
    constexpr bool is_signed = static_cast<T>(-1) < static_cast<T>(0);

    const u8* p = text.bytes();
    usize n = text.len();
    if (n == 0) return fail<T>(IntErrorKind::Empty);

    bool negative = false;
    if (p[0] == '+' || p[0] == '-') {
        // A lone sign has no digits; an unsigned type takes no '-' at all,
        // and '-' is not a digit, so the first byte decides either way.
        if (n == 1 || (!is_signed && p[0] == '-')) return fail<T>(IntErrorKind::InvalidDigit);
        negative = is_signed && p[0] == '-';
        ++p;
        --n;
    }

    // Fewer than eight decimal or hexadecimal digits, the most common texts,
    // take one word step here, with no calls on the way to a value: the
    // whole text is the head. Up to four decimal digits fit a 32-bit word,
    // whose conversion is one multiplication shorter.
    if (ZEPH_LIKELY(n < 8 && (radix == 10 || radix == 16))) {
        Head<u64> h;
        if (radix == 10 && n <= 4) {
            const u32 v = load_digits<u32>(p, n);
            h = Head<u64>{DecimalWord::value(v), DecimalWord::valid(v)};
        } else {
            const u64 v = load_digits<u64>(p, n);
            h = radix == 10 ? Head<u64>{DecimalWord::value(v), DecimalWord::valid(v)}
                            : Head<u64>{HexWord::value(v), HexWord::valid(v)};
        }
        if (ZEPH_UNLIKELY(!h.ok)) return checked<T>(0, p, n, radix, negative);
        const u64 limit = max_magnitude<T, u64>(negative);
        if (ZEPH_UNLIKELY(h.value > limit))
            return fail<T>(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
        return Ok(negative ? static_cast<T>(static_cast<U>(U(0) - static_cast<U>(h.value))) : static_cast<T>(h.value));
    }
    if (sizeof(T) <= 8 && n <= 24) {
        if (radix == 10) return parse_words<T, DecimalWord>(p, n, radix, negative);
        if (radix == 16) return parse_words<T, HexWord>(p, n, radix, negative);
    }
    return parse_digits<T>(p, n, radix, negative);
}

#define ZEPH_NUM_PARSE_INT_INSTANTIATE(T) template Result<T, ParseIntError> from_str_radix_unchecked<T>(Str, u32);
ZEPH_NUM_PARSE_INT_INSTANTIATE(i8)
ZEPH_NUM_PARSE_INT_INSTANTIATE(u8)
ZEPH_NUM_PARSE_INT_INSTANTIATE(i16)
ZEPH_NUM_PARSE_INT_INSTANTIATE(u16)
ZEPH_NUM_PARSE_INT_INSTANTIATE(i32)
ZEPH_NUM_PARSE_INT_INSTANTIATE(u32)
ZEPH_NUM_PARSE_INT_INSTANTIATE(i64)
ZEPH_NUM_PARSE_INT_INSTANTIATE(u64)
ZEPH_NUM_PARSE_INT_INSTANTIATE(i128)
ZEPH_NUM_PARSE_INT_INSTANTIATE(u128)
#undef ZEPH_NUM_PARSE_INT_INSTANTIATE

}  // namespace core::num
