// The shims as a program sees them: replaceable, also for the library's own
// allocations, and the failure entry points of the heap layer.
#include "alloc/alloc.hpp"

#include <signal.h>

#include "alloc/fmt.hpp"
#include "alloc/vec/vec.hpp"
#include "tests/alloc/shim_recorder.hpp"
#include "tests/harness/harness.hpp"

using core::usize;
using shim_recorder::record;

TEST_CASE(a_program_defining_the_shims_receives_the_library_allocations) {
    // format_inner runs inside libzeph.so; its String comes from our shims.
    shim_recorder::reset();
    {
        alloc::string::String s = alloc::fmt::format<"value is: {}">(1234);
        CHECK_EQ(s.as_str(), "value is: 1234");
        CHECK_EQ(record.allocs, usize{1});
        CHECK_EQ(record.last_alloc.size, usize{20});  // twice the 10 bytes of text
    }
    // The finished text is 14 bytes and fits the 20 reserved up front, so the buffer never grows.
    CHECK_EQ(record.reallocs, usize{0});
    // The inner scope has ended, so the string's destructor has given back its one buffer.
    CHECK_EQ(record.deallocs, usize{1});
}

TEST_CASE(pushing_a_mebibyte_allocates_once_then_doubles) {
    shim_recorder::reset();
    {
        alloc::vec::Vec<core::u8> v;
        for (usize i = 0; i < (usize{1} << 20); ++i) v.push(static_cast<core::u8>(i));
        CHECK_EQ(v.len(), usize{1} << 20);
        CHECK_EQ(v.capacity(), usize{1} << 20);
        // 8 bytes, then 16, 32, ... 2^20: one allocation and 17 reallocations.
        CHECK_EQ(record.allocs, usize{1});
        CHECK_EQ(record.reallocs, usize{17});
        // Growth goes through the realloc shim, so no dealloc is counted until the vector leaves
        // the inner scope.
        CHECK_EQ(record.deallocs, usize{0});
        // The push at length 2^19 finds the vector full and doubles it; the remaining pushes fit
        // exactly.
        CHECK_EQ(record.last_realloc.size, usize{1} << 19);
        CHECK_EQ(record.last_realloc.new_size, usize{1} << 20);
    }
    CHECK_EQ(record.deallocs, usize{1});
}

TEST_CASE(global_forwards_layouts_to_the_shims) {
    shim_recorder::reset();
    core::alloc::Layout layout = core::alloc::Layout::from_size_align_unchecked(64, 32);
    void* block = alloc::alloc::Global::allocate_zeroed(layout);
    CHECK(block != nullptr);
    CHECK_EQ(reinterpret_cast<usize>(block) % 32, usize{0});
    CHECK_EQ(record.zeroed_allocs, usize{1});
    block = alloc::alloc::Global::reallocate(block, layout, 128);
    CHECK_EQ(record.last_realloc.size, usize{64});
    CHECK_EQ(record.last_realloc.align, usize{32});
    CHECK_EQ(record.last_realloc.new_size, usize{128});
    // The block now spans 128 bytes, so it is released with that size, not the 64 it was allocated
    // with; the alignment stays 32.
    alloc::alloc::Global::deallocate(block, core::alloc::Layout::from_size_align_unchecked(128, 32));
    CHECK_EQ(record.last_dealloc.size, usize{128});
}

TEST_CASE(handle_alloc_error_aborts_through_the_default_hook) {
    // The call ends in an abort, so it runs in a child process whose signal and standard error can
    // be inspected here.
    zt::ChildResult r = zt::run_in_child(
        [] { alloc::alloc::handle_alloc_error(core::alloc::Layout::from_size_align_unchecked(123, 8)); });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "memory allocation of 123 bytes failed\n");
}

TEST_CASE(vbq_oom_panics_with_the_size) {
    zt::ChildResult r = zt::run_in_child([] { __vbq_oom(77, 1); });
    // Only the quoted message is matched, so other text in the child's standard error does not
    // matter.
    CHECK(zt::contains(r.err_str(), "'memory allocation of 77 bytes failed'"));
}
