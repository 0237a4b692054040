/*
 * Checks how strings, slices, options, results and a record with a defaulted <=> are ordered. Most
 * cases go through consistent, which takes two values and the expected sign and requires <=> and
 * the relational operators to agree on it. It relies on sign, which folds any ordering into an
 * int; cases that may be unordered use sign directly.
 */
#include "core/lang/compare.hpp"

#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "tests/harness/harness.hpp"

using core::Str;

namespace {

// -1, 0 or 1 for less, equal or greater; 2 for unordered.
int sign(std::partial_ordering c) { return c < 0 ? -1 : c > 0 ? 1 : c == 0 ? 0 : 2; }

// want must be -1, 0 or 1. Passing 2 would fail for an unordered pair, because want > 0 would then
// demand a > b.
template <class T> bool consistent(const T& a, const T& b, int want) {
    return sign(a <=> b) == want && (a < b) == (want < 0) && (a > b) == (want > 0) && (a <= b) == (want <= 0) &&
           (a >= b) == (want >= 0) && (a == b) == (want == 0);
}

// Only < and ==: ordered through synth_three_way.
struct OnlyLess {
    int v;
    friend bool operator<(OnlyLess a, OnlyLess b) { return a.v < b.v; }
    friend bool operator==(OnlyLess a, OnlyLess b) { return a.v == b.v; }
};

// A user's record with a defaulted comparison, member by member.
struct Record {
    Str name;
    core::Option<int> rank;
    // Members compare in declaration order, so rank counts only when the names are equal, and
    // swapping the fields would change the order. The defaulted <=> also brings a defaulted ==.
    friend auto operator<=>(const Record&, const Record&) = default;
};

}  // namespace

TEST_CASE(ordering_types_compare_with_zero_and_convert) {
    static_assert(std::strong_ordering::less < 0 && std::strong_ordering::equal == 0 &&
                  0 < std::strong_ordering::greater);
    static_assert((0 <=> std::strong_ordering::less) == std::strong_ordering::greater);
    static_assert(std::weak_ordering(std::strong_ordering::greater) == std::weak_ordering::greater);
    static_assert(std::partial_ordering(std::weak_ordering::less) == std::partial_ordering::less);
    constexpr std::partial_ordering u = std::partial_ordering::unordered;
    // Every test of unordered against zero is false except !=, which is why sign reaches its last
    // branch and gives 2.
    static_assert(!(u < 0) && !(u > 0) && !(u == 0) && !(u <= 0) && !(u >= 0) && u != 0);
    static_assert(std::is_lt(1 <=> 2) && std::is_gteq(2.0 <=> 2.0) && std::is_neq(1 <=> 2));
    CHECK_EQ(sign(1.0 <=> __builtin_nan("")), 2);
}

TEST_CASE(strings_order_by_bytes) {
    struct Case {
        Str a, b;
        int want;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"abc", "abd", -1},
        {"abc", "ab", 1},
        {"Zebra", "apple", -1},  // bytes, not letters
        {"z", "\xc3\xa9", -1},   // UTF-8 above ASCII: the order of code points
        {"\xc3\xa9", "\xef\xbf\xbd", -1},
        {"a\0b", "a", 1},  // an embedded nul is a byte like another
        {"the same long text, over sixteen bytes", "the same long text, over sixteen bytes", 0},
        {"the same long text, over sixteen bytes", "the same long text, over sixteen bytez", -1},
    };
    for (const Case& c : cases) {
        CHECK(consistent(c.a, c.b, c.want));
        // Swapping the operands must negate the sign, so each row also covers the opposite
        // direction.
        CHECK(consistent(c.b, c.a, -c.want));
    }
    // The first byte decides before length does, and the comparison must work in constant
    // evaluation.
    static_assert(Str("b") > Str("abc"));
}

TEST_CASE(slices_order_lexicographically) {
    const int neg[] = {-1, 5}, pos[] = {1}, pre[] = {-1};
    CHECK(consistent(core::Slice<const int>(neg, 2), core::Slice<const int>(pos, 1), -1));  // signed, not bytes
    CHECK(consistent(core::Slice<const int>(pre, 1), core::Slice<const int>(neg, 2), -1));  // a prefix is less
    const core::u8 x[] = {1, 0xff}, y[] = {1, 0x7f};
    // 0xff must rank as 255 above 127; read as a signed byte it would be -1 and less.
    CHECK(consistent(core::Slice<const core::u8>(x, 2), core::Slice<const core::u8>(y, 2), 1));
    CHECK(consistent(Str("ab").as_bytes(), Str("ab").as_bytes(), 0));
    const OnlyLess l[] = {{1}, {2}}, m[] = {{1}, {3}};
    CHECK_EQ(sign(core::Slice<const OnlyLess>(l, 2) <=> core::Slice<const OnlyLess>(m, 2)), -1);
    const double d[] = {1.0, __builtin_nan("")};
    // The array is compared with itself: 1.0 ties, then NaN against NaN is unordered. A shortcut
    // for equal pointers would break this.
    CHECK_EQ(sign(core::Slice<const double>(d, 2) <=> core::Slice<const double>(d, 2)), 2);
}

TEST_CASE(options_results_and_records_order) {
    using O = core::Option<int>;
    CHECK(consistent(O(core::None), O(-5), -1));  // None first
    CHECK(consistent(O(3), O(4), -1));
    CHECK(consistent(O(core::None), O(core::None), 0));

    using R = core::Result<int, Str>;
    CHECK(consistent(R(core::Ok(100)), R(core::Err(Str("a"))), -1));  // Ok first
    CHECK(consistent(R(core::Ok(1)), R(core::Ok(2)), -1));
    CHECK(consistent(R(core::Err(Str("b"))), R(core::Err(Str("a"))), 1));
    using V = core::Result<void, int>;
    CHECK(consistent(V(core::Ok()), V(core::Err(0)), -1));
    CHECK(consistent(V(core::Err(2)), V(core::Err(1)), 1));

    CHECK(consistent(Record{"ann", O(2)}, Record{"ann", O(core::None)}, 1));
    // The names settle it, although rank 9 is above 1.
    CHECK(consistent(Record{"ann", O(9)}, Record{"bob", O(1)}, -1));
}
