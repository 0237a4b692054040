// Moving bytes up within one buffer (the gap of an insertion): every length
// and distance across the block sizes, against a byte-by-byte reference,
// with sentinels around the destination.
#include "alloc/internal/relocate.hpp"

#include "tests/harness/harness.hpp"

using core::usize;

TEST_CASE(move_bytes_up_matches_a_backward_byte_copy) {
    constexpr usize SPACE = 200;
    bool all_equal = true;
    for (usize n = 0; n <= 80 && all_equal; ++n) {
        for (usize distance = 1; distance <= 40 && all_equal; ++distance) {
            unsigned char got[SPACE], want[SPACE];
            for (usize i = 0; i < SPACE; ++i) got[i] = want[i] = static_cast<unsigned char>(i * 7 + 1);
            const usize from = 10;
            for (usize i = n; i > 0; --i) want[from + distance + i - 1] = want[from + i - 1];
            alloc::internal::move_bytes_up(got + from + distance, got + from, n);
            for (usize i = 0; i < SPACE; ++i) all_equal = all_equal && got[i] == want[i];
            if (!all_equal) {
                CHECK_EQ(n, usize{0});  // shows the failing length
                CHECK_EQ(distance, usize{0});
            }
        }
    }
    CHECK(all_equal);
}

TEST_CASE(relocate_backward_opens_a_gap_for_wide_elements) {
    struct Wide {
        core::u64 a, b, c;
    };
    Wide slots[12] = {};
    for (usize i = 0; i < 11; ++i) slots[i] = Wide{i, i * 2, i * 3};
    alloc::internal::relocate_backward(slots + 1, slots, 11);
    for (usize i = 0; i < 11; ++i) {
        CHECK_EQ(slots[i + 1].a, core::u64{i});
        CHECK_EQ(slots[i + 1].c, core::u64{i * 3});
    }
}
