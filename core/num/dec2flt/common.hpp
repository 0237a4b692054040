// Pieces shared by the stages of float parsing: the byte cursor over the
// input, the eight-digits-at-once checks and conversion, and BiasedFp, the
// candidate result that the stages hand to each other.
//
// Everything here is inline: the scanner and the Eisel-Lemire step run these
// a few times per digit, and a call would cost more than the work.
#pragma once

#include "core/base.hpp"
#include "core/str/str.hpp"

namespace core::num::dec2flt::common {

// A cursor over input bytes: the current position and the end. Reading
// never goes past the end; the unchecked accessors leave that to the caller.
class AsciiStr {
public:
    constexpr AsciiStr(const u8* ptr, usize len) : ptr_(ptr), end_(ptr + len) {}
    explicit AsciiStr(Str s) : ptr_(s.bytes()), end_(s.bytes() + s.len()) {}

    constexpr usize len() const { return static_cast<usize>(end_ - ptr_); }
    constexpr bool is_empty() const { return ptr_ == end_; }
    constexpr const u8* as_ptr() const { return ptr_; }
    constexpr const u8* end() const { return end_; }

    // The byte at the position; the cursor must not be empty.
    constexpr u8 first_unchecked() const { return *ptr_; }
    constexpr bool first_is(u8 c) const { return ptr_ != end_ && *ptr_ == c; }
    constexpr bool first_is2(u8 a, u8 b) const { return ptr_ != end_ && (*ptr_ == a || *ptr_ == b); }
    constexpr bool first_isdigit() const { return ptr_ != end_ && static_cast<u8>(*ptr_ - '0') < 10; }

    constexpr void step() { ++ptr_; }
    constexpr void step_by(usize n) { ptr_ += n; }

    // Bytes between `earlier` (a copy of this cursor taken before stepping)
    // and the position now.
    constexpr isize offset_from(const AsciiStr& earlier) const { return ptr_ - earlier.ptr_; }

    // The next eight bytes as a little-endian word, so the first byte is the
    // lowest; needs len() >= 8.
    u64 read_u64_unchecked() const {
        u64 v;
        __builtin_memcpy(&v, ptr_, sizeof v);
        return v;
    }

    // Calls f(digit value) for each leading ASCII digit and steps over them.
    template <class F> constexpr void parse_digits(F f) {
        while (ptr_ != end_) {
            u8 digit = static_cast<u8>(*ptr_ - '0');
            if (digit >= 10) break;
            f(digit);
            ++ptr_;
        }
    }

private:
    const u8* ptr_;
    const u8* end_;
};

// Whether all eight bytes of a little-endian word are ASCII digits. A byte
// below '0' sets its top bit in v - 0x30..., a byte above '9' sets it in
// v + 0x46...; borrows and carries between bytes only happen when some
// byte is already out of range.
constexpr bool is_8digits(u64 v) {
    u64 a = v + 0x4646464646464646;
    u64 b = v - 0x3030303030303030;
    return ((a | b) & 0x8080808080808080) == 0;
}

// The value of eight ASCII digits (first digit in the lowest byte). Pairs of
// digits are combined with 10, pairs of pairs with 100 and the two halves
// with 10000, each step in parallel lanes of one multiplication.
constexpr u64 parse_8digits(u64 v) {
    constexpr u64 MASK = 0x000000FF000000FF;
    constexpr u64 MUL1 = 100 + (u64{1000000} << 32);
    constexpr u64 MUL2 = 1 + (u64{10000} << 32);
    v -= 0x3030303030303030;
    v = v * 10 + (v >> 8);  // byte 2k: the two-digit number of digits 2k, 2k+1
    u64 v1 = (v & MASK) * MUL1;
    u64 v2 = ((v >> 16) & MASK) * MUL2;
    return static_cast<u32>((v1 + v2) >> 32);
}

// A candidate float: `f` the significand without its implicit bit, `e` the
// biased binary exponent. A negative `e` marks a result that the fast stages
// could not decide.
struct BiasedFp {
    u64 f;
    i32 e;

    static constexpr BiasedFp zero_pow2(i32 e) { return BiasedFp{0, e}; }
    friend constexpr bool operator==(const BiasedFp& a, const BiasedFp& b) { return a.f == b.f && a.e == b.e; }
};

}  // namespace core::num::dec2flt::common
