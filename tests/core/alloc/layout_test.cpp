/*
 * Checks which size and alignment pairs make a valid Layout, how array layouts guard their
 * multiplication, and how the type and its error print. The cases sit on both sides of the limit,
 * where one byte more or less changes the answer.
 */
#include "core/alloc/layout.hpp"

#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::ISIZE_MAX;
using core::usize;
using core::alloc::Layout;
using core::alloc::LayoutError;

namespace {

constexpr usize MAX = static_cast<usize>(ISIZE_MAX);

}  // namespace

TEST_CASE(from_size_align_keeps_the_invariant) {
    struct Case {
        usize size, align;
        bool ok;
    };
    // A pair is valid when the alignment is a power of two and the size, rounded up to it, stays
    // within MAX. MAX - 4095 is 2^63 - 4096, already a multiple of 4096; one byte more rounds up
    // to 2^63 and is rejected.
    const Case cases[] = {
        {0, 1, true},
        {8, 8, true},
        {3, 64, true},
        {1, 0, false},  // not a power of two
        {1, 3, false},
        {1, 24, false},
        {MAX, 1, true},
        {MAX + 1, 1, false},
        {MAX, 2, false},  // rounds up past ISIZE_MAX
        {MAX - 1, 2, true},
        {MAX - 4095, 4096, true},
        {MAX - 4094, 4096, false},
        {0, usize{1} << 63, true},  // the largest alignment, for nothing
        {1, usize{1} << 63, false},
    };
    for (const Case& c : cases) {
        auto r = Layout::from_size_align(c.size, c.align);
        CHECK_EQ(r.is_ok(), c.ok);
        if (c.ok && r.is_ok()) {
            CHECK_EQ(r.unwrap_unchecked().size(), c.size);
            CHECK_EQ(r.unwrap_unchecked().align(), c.align);
        }
    }
}

TEST_CASE(array_layouts_detect_overflow) {
    // MAX / 4 is 2^61 - 1 elements, or 2^63 - 4 bytes; one more element gives 2^63, one past MAX.
    auto ok = Layout::array<core::u32>(MAX / 4);
    CHECK(ok.is_ok());
    CHECK_EQ(ok.unwrap_unchecked().size(), MAX / 4 * 4);
    CHECK_EQ(ok.unwrap_unchecked().align(), usize{4});
    CHECK(Layout::array<core::u32>(MAX / 4 + 1).is_err());
    CHECK(Layout::array<core::u8>(MAX).is_ok());
    CHECK(Layout::array<core::u8>(MAX + 1).is_err());
    CHECK(Layout::array<core::u64>(usize{1} << 61).is_err());  // wraps to 0 without the check
    CHECK(Layout::array<core::u64>(0).unwrap_unchecked().size() == 0);

    static_assert(Layout::new_<core::u64>() == Layout::from_size_align_unchecked(8, 8));
    static_assert(Layout::from_size_align_unchecked(13, 8).pad_to_align().size() == 16);
    static_assert(Layout::from_size_align_unchecked(13, 8).padding_needed_for(4) == 3);
    // The dangling pointer's address is the alignment itself: aligned and not null, but not backed
    // by storage.
    CHECK_EQ(reinterpret_cast<usize>(Layout::new_<core::u64>().dangling()), usize{8});
}

TEST_CASE(layout_error_display_pads_its_text) {
    CHECK_EQ(zt::render<"{}">(LayoutError{}), "invalid parameters to Layout::from_size_align");
    // The text has 45 characters, so width 48 adds three spaces.
    CHECK_EQ(zt::render<"[{:>48}]">(LayoutError{}), "[   invalid parameters to Layout::from_size_align]");
    CHECK_EQ(LayoutError::description(), "invalid parameters to Layout::from_size_align");
}

TEST_CASE(debug_forms) {
    CHECK_EQ(zt::render<"{:?}">(core::alloc::Layout::from_size_align(16, 8).unwrap_unchecked()),
             "Layout { size: 16, align: 8 (1 << 3) }");
    CHECK_EQ(zt::render<"{:?}">(core::alloc::LayoutError{}), "LayoutError");
}
