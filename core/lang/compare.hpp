// The results of the three-way comparison `a <=> b`, and the library's
// lexicographic comparisons built on it.
//
//     core::Str("apple") <=> core::Str("pear")        // std::strong_ordering::less
//     if (is_lt(a <=> b)) ...                          // also a < b, a >= b, ...
//     core::cmp::lexicographic(a, b)                   // two slices, element by element
//     core::cmp::synth_three_way(a, b)                 // <=> when T has it, else from < and ==
//
// The compiler gives `<=>` on built-in types, and a defaulted `<=>`, results
// of the types std::strong_ordering, std::weak_ordering and
// std::partial_ordering, which it looks up in namespace std by those exact
// names: they are defined here. Each holds one small integer (-1 less, 0
// equal, 1 greater, 2 unordered) and compares only with the literal 0
// (`r < 0`); a stronger category converts to a weaker one.
#pragma once

#include "core/meta.hpp"

namespace std {

namespace compare_internal {

// The type of the literal 0 in `r < 0`: a null pointer constant converts to
// it, any other integer does not.
struct Zero {
    // Being consteval, the conversion happens entirely at compile time, so even a pointer variable
    // known only at run time is rejected. The argument is never read; only its type matters.
    consteval Zero(Zero*) noexcept {}
};

// The operators below rely on these numbers: negation swaps less and greater and leaves equivalent
// at 0. The underlying type matches the `v_` fields, so casts between the two lose nothing.
enum class Value : signed char { less = -1, equivalent = 0, greater = 1, unordered = 2 };

}  // namespace compare_internal

// The only category with an unordered state. For that value each of <, >, <=, >= and == against 0
// is false, and only != is true.
class partial_ordering {
public:
    // Declared const here and defined as constexpr after the class, because a class cannot hold
    // constexpr members of its own type while it is still incomplete.
    static const partial_ordering less;
    static const partial_ordering equivalent;
    static const partial_ordering greater;
    static const partial_ordering unordered;

    // `v != 0` and `0 == v` have no operators of their own; the language rewrites both to this
    // one.
    friend constexpr bool operator==(partial_ordering v, compare_internal::Zero) noexcept { return v.v_ == 0; }
    // Compares the stored numbers, so unordered == unordered is true, although unordered == 0 is
    // false.
    friend constexpr bool operator==(partial_ordering, partial_ordering) noexcept = default;
    friend constexpr bool operator<(partial_ordering v, compare_internal::Zero) noexcept { return v.v_ == -1; }
    // Tests for exactly 1 instead of the sign, since unordered is stored as 2 and `v_ > 0` would
    // report it as greater.
    friend constexpr bool operator>(partial_ordering v, compare_internal::Zero) noexcept { return v.v_ == 1; }
    friend constexpr bool operator<=(partial_ordering v, compare_internal::Zero) noexcept {
        return v.v_ == -1 || v.v_ == 0;
    }
    // Both values are spelled out for the same reason: `v_ >= 0` would let the 2 of unordered
    // through.
    friend constexpr bool operator>=(partial_ordering v, compare_internal::Zero) noexcept {
        return v.v_ == 1 || v.v_ == 0;
    }
    // With the 0 on the left the test is mirrored: `0 < v` holds when v is greater, so it looks
    // for 1.
    friend constexpr bool operator<(compare_internal::Zero, partial_ordering v) noexcept { return v.v_ == 1; }
    friend constexpr bool operator>(compare_internal::Zero, partial_ordering v) noexcept { return v.v_ == -1; }
    friend constexpr bool operator<=(compare_internal::Zero, partial_ordering v) noexcept {
        return v.v_ == 1 || v.v_ == 0;
    }
    friend constexpr bool operator>=(compare_internal::Zero, partial_ordering v) noexcept {
        return v.v_ == -1 || v.v_ == 0;
    }
    friend constexpr partial_ordering operator<=>(partial_ordering v, compare_internal::Zero) noexcept { return v; }
    friend constexpr partial_ordering operator<=>(compare_internal::Zero, partial_ordering v) noexcept {
        // Swapping the operands reverses the order, so less (-1) becomes greater (1). Unordered
        // has no opposite and is returned unchanged; negating it would give -2, which is no Value.
        return v.v_ == 2 ? v : partial_ordering(static_cast<compare_internal::Value>(-v.v_));
    }

private:
    // The conversion operators of the two stronger categories build their result through the
    // private constructor.
    friend class weak_ordering;
    friend class strong_ordering;
    constexpr explicit partial_ordering(compare_internal::Value v) noexcept : v_(static_cast<signed char>(v)) {}
    signed char v_;
};

// Defined once the class is complete; inline lets each source file that includes this header share
// one definition.
inline constexpr partial_ordering partial_ordering::less(compare_internal::Value::less);
inline constexpr partial_ordering partial_ordering::equivalent(compare_internal::Value::equivalent);
inline constexpr partial_ordering partial_ordering::greater(compare_internal::Value::greater);
inline constexpr partial_ordering partial_ordering::unordered(compare_internal::Value::unordered);

// Has no unordered state, so `v_` is only -1, 0 or 1 and plain sign tests are enough.
class weak_ordering {
public:
    static const weak_ordering less;
    static const weak_ordering equivalent;
    static const weak_ordering greater;

    // The three numbers mean the same in both categories, so the value carries over as it is.
    // There is no conversion back, as unordered would have no counterpart here.
    constexpr operator partial_ordering() const noexcept {
        return partial_ordering(static_cast<compare_internal::Value>(v_));
    }

    friend constexpr bool operator==(weak_ordering v, compare_internal::Zero) noexcept { return v.v_ == 0; }
    friend constexpr bool operator==(weak_ordering, weak_ordering) noexcept = default;
    friend constexpr bool operator<(weak_ordering v, compare_internal::Zero) noexcept { return v.v_ < 0; }
    friend constexpr bool operator>(weak_ordering v, compare_internal::Zero) noexcept { return v.v_ > 0; }
    friend constexpr bool operator<=(weak_ordering v, compare_internal::Zero) noexcept { return v.v_ <= 0; }
    friend constexpr bool operator>=(weak_ordering v, compare_internal::Zero) noexcept { return v.v_ >= 0; }
    friend constexpr bool operator<(compare_internal::Zero, weak_ordering v) noexcept { return 0 < v.v_; }
    friend constexpr bool operator>(compare_internal::Zero, weak_ordering v) noexcept { return 0 > v.v_; }
    friend constexpr bool operator<=(compare_internal::Zero, weak_ordering v) noexcept { return 0 <= v.v_; }
    friend constexpr bool operator>=(compare_internal::Zero, weak_ordering v) noexcept { return 0 >= v.v_; }
    friend constexpr weak_ordering operator<=>(weak_ordering v, compare_internal::Zero) noexcept { return v; }
    friend constexpr weak_ordering operator<=>(compare_internal::Zero, weak_ordering v) noexcept {
        // Needs no special case: negating -1, 0 or 1 gives a valid Value again.
        return weak_ordering(static_cast<compare_internal::Value>(-v.v_));
    }

private:
    friend class strong_ordering;
    constexpr explicit weak_ordering(compare_internal::Value v) noexcept : v_(static_cast<signed char>(v)) {}
    signed char v_;
};

inline constexpr weak_ordering weak_ordering::less(compare_internal::Value::less);
inline constexpr weak_ordering weak_ordering::equivalent(compare_internal::Value::equivalent);
inline constexpr weak_ordering weak_ordering::greater(compare_internal::Value::greater);

// Stored and tested like weak_ordering. equal and equivalent are two names for the same value 0,
// so they compare equal to each other.
class strong_ordering {
public:
    static const strong_ordering less;
    static const strong_ordering equal;
    static const strong_ordering equivalent;
    static const strong_ordering greater;

    // A direct conversion is needed beside the one to weak_ordering, because an implicit
    // conversion sequence uses at most one user-defined conversion and would not go through
    // weak_ordering on its own.
    constexpr operator partial_ordering() const noexcept {
        return partial_ordering(static_cast<compare_internal::Value>(v_));
    }
    constexpr operator weak_ordering() const noexcept {
        return weak_ordering(static_cast<compare_internal::Value>(v_));
    }

    friend constexpr bool operator==(strong_ordering v, compare_internal::Zero) noexcept { return v.v_ == 0; }
    friend constexpr bool operator==(strong_ordering, strong_ordering) noexcept = default;
    friend constexpr bool operator<(strong_ordering v, compare_internal::Zero) noexcept { return v.v_ < 0; }
    friend constexpr bool operator>(strong_ordering v, compare_internal::Zero) noexcept { return v.v_ > 0; }
    friend constexpr bool operator<=(strong_ordering v, compare_internal::Zero) noexcept { return v.v_ <= 0; }
    friend constexpr bool operator>=(strong_ordering v, compare_internal::Zero) noexcept { return v.v_ >= 0; }
    friend constexpr bool operator<(compare_internal::Zero, strong_ordering v) noexcept { return 0 < v.v_; }
    friend constexpr bool operator>(compare_internal::Zero, strong_ordering v) noexcept { return 0 > v.v_; }
    friend constexpr bool operator<=(compare_internal::Zero, strong_ordering v) noexcept { return 0 <= v.v_; }
    friend constexpr bool operator>=(compare_internal::Zero, strong_ordering v) noexcept { return 0 >= v.v_; }
    friend constexpr strong_ordering operator<=>(strong_ordering v, compare_internal::Zero) noexcept { return v; }
    friend constexpr strong_ordering operator<=>(compare_internal::Zero, strong_ordering v) noexcept {
        return strong_ordering(static_cast<compare_internal::Value>(-v.v_));
    }

private:
    // No other class is a friend here, so a weaker result cannot be turned into a strong one.
    constexpr explicit strong_ordering(compare_internal::Value v) noexcept : v_(static_cast<signed char>(v)) {}
    signed char v_;
};

inline constexpr strong_ordering strong_ordering::less(compare_internal::Value::less);
inline constexpr strong_ordering strong_ordering::equal(compare_internal::Value::equivalent);
inline constexpr strong_ordering strong_ordering::equivalent(compare_internal::Value::equivalent);
inline constexpr strong_ordering strong_ordering::greater(compare_internal::Value::greater);

// Taking partial_ordering lets one set of functions serve the three categories through their
// implicit conversions. For unordered, is_neq is true and the other five are false.
constexpr bool is_eq(partial_ordering v) noexcept { return v == 0; }
constexpr bool is_neq(partial_ordering v) noexcept { return v != 0; }
constexpr bool is_lt(partial_ordering v) noexcept { return v < 0; }
constexpr bool is_lteq(partial_ordering v) noexcept { return v <= 0; }
constexpr bool is_gt(partial_ordering v) noexcept { return v > 0; }
constexpr bool is_gteq(partial_ordering v) noexcept { return v >= 0; }

}  // namespace std

namespace core::cmp {

// Checks only that the expression compiles; the type of its result is not constrained.
template <class T>
concept ThreeWayComparable = requires(const T& a, const T& b) {
    a <=> b;
};

// a <=> b when T has it; otherwise a weak ordering from < (and ==), for
// element types that only define those.
template <class T> constexpr auto synth_three_way(const T& a, const T& b) {
    // if constexpr drops the branch not taken, so the deduced return type comes from one branch
    // alone and a type without <=> still compiles.
    if constexpr (ThreeWayComparable<T>) {
        return a <=> b;
    } else {
        // Equivalence is concluded when neither value is less than the other, so < must be a
        // consistent strict order. An equivalent pair costs two calls of <.
        if (a < b) return std::weak_ordering::less;
        if (b < a) return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;
    }
}

// The null pointers are never dereferenced, since decltype does not evaluate its operand; they
// only supply const T lvalues without requiring a constructor.
template <class T> using SynthThreeWay =
    decltype(synth_three_way(*static_cast<const T*>(nullptr), *static_cast<const T*>(nullptr)));

// Types with an order: <=> or <.
template <class T>
concept Ordered = ThreeWayComparable<T> || requires(const T& a, const T& b) {
    {a < b};
};

// The weaker of two comparison categories (strong > weak > partial).
template <class A, class B> using CommonOrdering =
    conditional_t<__is_same(A, std::partial_ordering) || __is_same(B, std::partial_ordering), std::partial_ordering,
                  conditional_t<__is_same(A, std::weak_ordering) || __is_same(B, std::weak_ordering),
                                std::weak_ordering, std::strong_ordering>>;

// The lexicographic order of two sequences: the first elements that differ
// decide; a sequence that is a prefix of the other is less.
template <class T> constexpr SynthThreeWay<T> lexicographic(const T* a, usize a_len, const T* b, usize b_len) {
    // Only the common length is compared element by element, which keeps reads inside both
    // sequences.
    const usize n = a_len < b_len ? a_len : b_len;
    if constexpr (__is_same(typename remove_cv<T>::type, u8) || __is_same(typename remove_cv<T>::type, char)) {
        if (!__builtin_is_constant_evaluated()) {
            // memcmp requires valid pointers even for a length of 0, and an empty sequence may
            // have a null one, so that call is skipped.
            const int c = n == 0 ? 0 : __builtin_memcmp(a, b, n);
            // Only the sign of memcmp's result is specified, not its size, so it is mapped to a
            // named constant.
            if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            // The common part is equal, so length decides: "ab" against "abc" has n = 2 and c = 0,
            // and 2 <=> 3 gives less.
            return a_len <=> b_len;
        }
        for (usize i = 0; i < n; ++i) {
            // The casts make this loop agree with memcmp, which compares unsigned bytes. Where
            // char is signed, byte 0xC3 would be -61 and sort before 'a' (97); as u8 it is 195 and
            // sorts after it.
            const u8 x = static_cast<u8>(a[i]), y = static_cast<u8>(b[i]);
            if (x != y) return x <=> y;
        }
        return a_len <=> b_len;
    } else {
        for (usize i = 0; i < n; ++i) {
            const auto c = synth_three_way(a[i], b[i]);
            // Unordered also counts as != 0 and ends the comparison: for doubles, {1.0, NaN}
            // against {1.0, 2.0} returns unordered at index 1, whatever follows.
            if (c != 0) return c;
        }
        // Comparing lengths gives a strong_ordering, which is converted to the category of the
        // elements, such as partial_ordering for double.
        return static_cast<SynthThreeWay<T>>(a_len <=> b_len);
    }
}

}  // namespace core::cmp
