// core::num::bignum: fixed-size unsigned big integers for exact decimal
// conversion.
//
// BigNum<D, N> holds at most N digits of type D (least significant first) and
// never allocates. `Big32x40` (40 digits of 32 bits, 1280 bits) is what the
// Dragon strategy of float formatting needs for every f64; `tests::Big8x3`
// has the same operations on three 8-bit digits, so that carries and overflow
// are easy to reach in tests.
//
// Invariant: digits at and above `size` are zero. Digits below `size` may be
// zero too (from_small(0) has size 1); every operation accepts that.
// An operation whose result does not fit panics ("bignum overflow"); so do a
// subtraction that would go below zero and a division by zero. Operations
// run in time linear (multiplication: quadratic) in the digits in use, not
// in N.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/panicking.hpp"
#include "core/slice/slice.hpp"

namespace core::num::bignum {

namespace internal {
// Writes the Debug form of n digits of `bits` bits each, most significant first.
ZEPH_EXPORT ::core::fmt::Result debug_digits(const u32* digits, usize n, u32 bits, ::core::fmt::Formatter& f);
}  // namespace internal

template <class D, usize N> class BigNum {
    static_assert(__is_same(D, u8) || __is_same(D, u16) || __is_same(D, u32), "digits of 8, 16 or 32 bits");
    static_assert(N > 0);

public:
    using Digit = D;
    static constexpr usize DIGITS = N;
    static constexpr u32 DIGIT_BITS = sizeof(D) * 8;

    constexpr BigNum() : size_(0), base_() {}

    static constexpr BigNum from_small(D v) {
        BigNum n;
        n.base_[0] = v;
        n.size_ = 1;
        return n;
    }

    static constexpr BigNum from_u64(u64 v) {
        BigNum n;
        usize sz = 0;
        while (v > 0) {
            if (sz == N) panicking::panic("bignum overflow");
            n.base_[sz++] = static_cast<D>(v);
            v >>= DIGIT_BITS;
        }
        n.size_ = sz;
        return n;
    }

    // The digits in use, least significant first.
    constexpr Slice<const D> digits() const { return Slice<const D>(base_, size_); }
    constexpr usize size() const { return size_; }
    constexpr const D* base() const { return base_; }

    constexpr bool get_bit(usize i) const {
        usize d = i / DIGIT_BITS;
        if (d >= N) return false;
        return (base_[d] >> (i % DIGIT_BITS)) & 1;
    }

    // From the top: sizes are usually trimmed, and values made by shifting
    // have long runs of zero digits at the bottom.
    constexpr bool is_zero() const {
        for (usize i = size_; i-- > 0;)
            if (base_[i] != 0) return false;
        return true;
    }

    // The number of bits needed to write the value (0 for zero).
    constexpr usize bit_length() const {
        usize i = size_;
        while (i > 0 && base_[i - 1] == 0) --i;
        if (i == 0) return 0;
        u32 top = base_[i - 1];
        return (i - 1) * DIGIT_BITS + (32 - static_cast<u32>(__builtin_clz(top)));
    }

    constexpr BigNum& add(const BigNum& other) {
        usize sz = size_ > other.size_ ? size_ : other.size_;
        if (WIDE && !__builtin_is_constant_evaluated()) {
            unsigned char carry = 0;
            usize words = (sz + 1) / 2;
            for (usize w = 0; w < words; ++w) {
                unsigned long long r;
                carry = __builtin_ia32_addcarryx_u64(carry, word(w), other.word(w), &r);
                set_word(w, r);
            }
            sz = trimmed_after(2 * words, sz);
            if (carry) {
                if (2 * words == N) panicking::panic("bignum overflow");
                base_[2 * words] = 1;
                sz = 2 * words + 1;
            }
            size_ = sz;
            return *this;
        }
        u64 carry = 0;
        for (usize i = 0; i < sz; ++i) {
            u64 v = u64{base_[i]} + other.base_[i] + carry;
            base_[i] = static_cast<D>(v);
            carry = v >> DIGIT_BITS;
        }
        if (carry > 0) {
            if (sz == N) panicking::panic("bignum overflow");
            base_[sz++] = 1;
        }
        size_ = sz;
        return *this;
    }

    constexpr BigNum& add_small(D other) {
        u64 v = u64{base_[0]} + other;
        base_[0] = static_cast<D>(v);
        u64 carry = v >> DIGIT_BITS;
        usize i = 1;
        while (carry > 0) {
            if (i == N) panicking::panic("bignum overflow");
            v = u64{base_[i]} + carry;
            base_[i] = static_cast<D>(v);
            carry = v >> DIGIT_BITS;
            ++i;
        }
        if (i > size_) size_ = i;
        return *this;
    }

    // self -= other; panics when other > self. Leading zero digits are
    // dropped from the size, which keeps later operations short.
    constexpr BigNum& sub(const BigNum& other) {
        usize sz = len() > other.len() ? len() : other.len();
        if (WIDE && !__builtin_is_constant_evaluated()) {
            unsigned char borrow = 0;
            usize words = (sz + 1) / 2;
            for (usize w = 0; w < words; ++w) {
                unsigned long long r;
                borrow = __builtin_ia32_sbb_u64(borrow, word(w), other.word(w), &r);
                set_word(w, r);
            }
            if (borrow) panicking::panic("bignum subtraction below zero");
            while (sz > 0 && base_[sz - 1] == 0) --sz;
            size_ = sz;
            return *this;
        }
        u64 borrow = 0;
        for (usize i = 0; i < sz; ++i) {
            u64 v = u64{base_[i]} - other.base_[i] - borrow;
            base_[i] = static_cast<D>(v);
            borrow = (v >> DIGIT_BITS) & 1;
        }
        if (borrow) panicking::panic("bignum subtraction below zero");
        while (sz > 0 && base_[sz - 1] == 0) --sz;
        size_ = sz;
        return *this;
    }

    constexpr BigNum& mul_small(D other) {
        if (WIDE && !__builtin_is_constant_evaluated()) {
            u64 carry = 0;
            usize words = (size_ + 1) / 2;
            for (usize w = 0; w < words; ++w) {
                u128 v = static_cast<u128>(word(w)) * other + carry;
                set_word(w, static_cast<u64>(v));
                carry = static_cast<u64>(v >> 64);
            }
            usize sz = trimmed_after(2 * words, size_);
            if (carry > 0) {
                // Below 2^32: one more digit.
                if (2 * words == N) panicking::panic("bignum overflow");
                base_[2 * words] = static_cast<D>(carry);
                sz = 2 * words + 1;
            }
            size_ = sz;
            return *this;
        }
        u64 carry = 0;
        const usize used = len();
        for (usize i = 0; i < used; ++i) {
            u64 v = u64{base_[i]} * other + carry;
            base_[i] = static_cast<D>(v);
            carry = v >> DIGIT_BITS;
        }
        if (carry > 0) {
            if (size_ == N) panicking::panic("bignum overflow");
            base_[size_++] = static_cast<D>(carry);
        }
        return *this;
    }

    // self *= 2^bits.
    constexpr BigNum& mul_pow2(usize bits) {
        usize digits = bits / DIGIT_BITS;
        u32 shift = static_cast<u32>(bits % DIGIT_BITS);
        usize used = len();
        while (used > 0 && base_[used - 1] == 0) --used;
        if (used == 0) return *this;
        if (digits >= N || used + digits > N) panicking::panic("bignum overflow");
        if (digits > 0) {
            for (usize i = used; i-- > 0;) base_[i + digits] = base_[i];
            for (usize i = 0; i < digits; ++i) base_[i] = 0;
        }
        usize sz = used + digits;
        if (shift > 0) {
            D spill = static_cast<D>(base_[sz - 1] >> (DIGIT_BITS - shift));
            if (spill > 0) {
                if (sz == N) panicking::panic("bignum overflow");
                base_[sz] = spill;
            }
            for (usize i = sz - 1; i > digits; --i)
                base_[i] = static_cast<D>((base_[i] << shift) | (base_[i - 1] >> (DIGIT_BITS - shift)));
            base_[digits] = static_cast<D>(base_[digits] << shift);
            if (spill > 0) ++sz;
        }
        if (sz > size_) size_ = sz;
        return *this;
    }

    // self *= 5^e, by the largest power of five that fits a digit at a time.
    constexpr BigNum& mul_pow5(usize e) {
        constexpr u32 small_e = DIGIT_BITS == 8 ? 3 : DIGIT_BITS == 16 ? 6 : 13;
        constexpr D small_power = static_cast<D>(pow5(small_e));
        while (e >= small_e) {
            mul_small(small_power);
            e -= small_e;
        }
        if (e > 0) mul_small(static_cast<D>(pow5(static_cast<u32>(e))));
        return *this;
    }

    // self *= the number whose digits (least significant first) are `other`.
    constexpr BigNum& mul_digits(Slice<const D> other) {
        // The outer loop runs over the shorter operand; the product has at
        // most alen + blen digits, of which those past N must be zero.
        const D* aa = base_;
        usize alen = size_;
        const D* bb = other.data();
        usize blen = other.len();
        if (alen > blen) {
            const D* t = aa;
            aa = bb;
            bb = t;
            usize tl = alen;
            alen = blen;
            blen = tl;
        }
        if (blen > N) panicking::panic("bignum overflow");
        D ret[2 * N];
        usize total = alen + blen;
        for (usize i = 0; i < total; ++i) ret[i] = 0;
        for (usize i = 0; i < alen; ++i) {
            u64 a = aa[i];
            if (a == 0) continue;
            u64 carry = 0;
            for (usize j = 0; j < blen; ++j) {
                u64 v = a * bb[j] + ret[i + j] + carry;
                ret[i + j] = static_cast<D>(v);
                carry = v >> DIGIT_BITS;
            }
            ret[i + blen] = static_cast<D>(carry);
        }
        while (total > 0 && ret[total - 1] == 0) --total;
        if (total > N) panicking::panic("bignum overflow");
        for (usize i = 0; i < total; ++i) base_[i] = ret[i];
        for (usize i = total; i < size_; ++i) base_[i] = 0;
        size_ = total;
        return *this;
    }

    // self /= other; returns the remainder.
    constexpr D div_rem_small(D other) {
        if (other == 0) panicking::panic("bignum division by zero");
        u64 rem = 0;
        for (usize i = size_; i-- > 0;) {
            u64 v = (rem << DIGIT_BITS) | base_[i];
            base_[i] = static_cast<D>(v / other);
            rem = v % other;
        }
        while (size_ > 1 && base_[size_ - 1] == 0) --size_;
        return static_cast<D>(rem);
    }

    // The same for a divisor known at compile time, which the compiler turns
    // into a multiplication by its reciprocal (no division instruction).
    template <D Divisor> constexpr D div_rem_by() {
        static_assert(Divisor != 0);
        u64 rem = 0;
        for (usize i = size_; i-- > 0;) {
            u64 v = (rem << DIGIT_BITS) | base_[i];
            base_[i] = static_cast<D>(v / Divisor);
            rem = v % Divisor;
        }
        while (size_ > 1 && base_[size_ - 1] == 0) --size_;
        return static_cast<D>(rem);
    }

    // q = self / d and r = self % d, by binary long division (slow; for tests
    // and table checks).
    constexpr void div_rem(const BigNum& d, BigNum& q, BigNum& r) const {
        if (d.is_zero()) panicking::panic("bignum division by zero");
        q = BigNum();
        r = BigNum();
        for (usize i = bit_length(); i-- > 0;) {
            r.mul_pow2(1);
            if (get_bit(i)) {
                r.base_[0] = static_cast<D>(r.base_[0] | 1);
                if (r.size_ == 0) r.size_ = 1;
            }
            if (cmp(r, d) >= 0) {
                r.sub(d);
                usize digit = i / DIGIT_BITS;
                q.base_[digit] = static_cast<D>(q.base_[digit] | (1u << (i % DIGIT_BITS)));
                if (q.size_ < digit + 1) q.size_ = digit + 1;
            }
        }
    }

    // -1, 0 or 1 as a is below, equal to or above b.
    static constexpr int cmp(const BigNum& a, const BigNum& b) {
        usize sz = a.size_ > b.size_ ? a.size_ : b.size_;
        if (WIDE && !__builtin_is_constant_evaluated()) {
            for (usize w = (sz + 1) / 2; w-- > 0;) {
                u64 x = a.word(w), y = b.word(w);
                if (x != y) return x < y ? -1 : 1;
            }
            return 0;
        }
        for (usize i = sz; i-- > 0;) {
            if (a.base_[i] != b.base_[i]) return a.base_[i] < b.base_[i] ? -1 : 1;
        }
        return 0;
    }

    friend constexpr bool operator==(const BigNum& a, const BigNum& b) { return cmp(a, b) == 0; }
    friend constexpr bool operator<(const BigNum& a, const BigNum& b) { return cmp(a, b) < 0; }
    friend constexpr bool operator<=(const BigNum& a, const BigNum& b) { return cmp(a, b) <= 0; }
    friend constexpr bool operator>(const BigNum& a, const BigNum& b) { return cmp(a, b) > 0; }
    friend constexpr bool operator>=(const BigNum& a, const BigNum& b) { return cmp(a, b) >= 0; }

private:
    // With 32-bit digits and an even N, the loops of add, sub, mul_small and
    // cmp run over pairs of digits as 64-bit words (digit 2w in the low half,
    // the same bytes as in memory), with the carry instructions: half the
    // steps along the carry chain. Reading a pair past `size` is fine, as
    // those digits are zero.
    // The digits in use. Every operation keeps size_ <= N (a result that
    // would not fit panics first); the clamp, a single cmov, gives the
    // optimizer a bound it can prove, so loops over the digits visibly stay
    // inside base_ after unrolling and vectorizing.
    constexpr usize len() const { return size_ < N ? size_ : N; }

    static constexpr bool WIDE = DIGIT_BITS == 32 && N % 2 == 0;
    u64 word(usize w) const {
        u64 x;
        __builtin_memcpy(&x, base_ + 2 * w, sizeof x);
        return x;
    }
    void set_word(usize w, u64 x) { __builtin_memcpy(base_ + 2 * w, &x, sizeof x); }
    // The size after a word loop that wrote the digits below `end`, when the
    // digits in use were those below `old` (end is old rounded up to even):
    // the one extra digit written counts only if it is not zero.
    usize trimmed_after(usize end, usize old) const { return end > old && base_[end - 1] != 0 ? end : old; }

    static constexpr u64 pow5(u32 e) {
        u64 p = 1;
        for (u32 i = 0; i < e; ++i) p *= 5;
        return p;
    }

    usize size_;
    D base_[N];
};

using Big32x40 = BigNum<u32, 40>;

namespace tests {
using Big8x3 = BigNum<u8, 3>;
}  // namespace tests

}  // namespace core::num::bignum

namespace core::fmt {

// The top digit in alternate hexadecimal, then each lower digit as "_" and
// exactly DIGIT_BITS / 4 hexadecimal digits: 0x1_00000000 for 2^32.
template <class D, usize N> struct Debug<::core::num::bignum::BigNum<D, N>> {
    static Result fmt(const ::core::num::bignum::BigNum<D, N>& n, Formatter& f) {
        usize sz = n.size() > 0 ? n.size() : 1;
        u32 digits[N];
        for (usize i = 0; i < sz; ++i) digits[i] = n.base()[sz - 1 - i];
        return ::core::num::bignum::internal::debug_digits(digits, sz, ::core::num::bignum::BigNum<D, N>::DIGIT_BITS,
                                                           f);
    }
};

}  // namespace core::fmt
