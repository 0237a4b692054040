// The growth policy, observed at the shims: which call each operation makes,
// with which sizes, and what a failing allocator leaves behind.
#include "alloc/raw_vec.hpp"

#include <signal.h>

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/alloc/shim_recorder.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using alloc::collections::TryReserveErrorKind;
using alloc::raw_vec::RawVec;
using alloc::vec::Vec;
using core::u8;
using core::usize;
using shim_recorder::record;

namespace {

// Three 8-byte words: 24 bytes with an alignment of 8, the figures behind the sizes checked below.
struct Elem24 {
    core::u64 a, b, c;
};

// Not trivially copyable: counts how it is moved.
struct Moving {
    // Shared by all instances, so a test sets it to zero right before the step it measures.
    static inline int moves = 0;
    int value;
    explicit Moving(int v) : value(v) {}
    // A user-provided move constructor and destructor make the type not trivially copyable, so its
    // bytes can't be relocated by a plain realloc.
    Moving(Moving&& other) : value(other.value) { ++moves; }
    ~Moving() {}
};

usize address(const void* p) { return reinterpret_cast<usize>(p); }

}  // namespace

TEST_CASE(first_growth_uses_the_minimum_capacity) {
    // One push into an empty buffer: 8 for bytes, 4 for 24-byte elements.
    shim_recorder::reset();
    Vec<u8> bytes;
    // A buffer that has never allocated holds a non-null placeholder address equal to the
    // element's alignment: 1 for bytes, 8 for Elem24. It must not be read or freed.
    CHECK_EQ(address(bytes.as_ptr()), usize{1});
    bytes.push(1);
    CHECK_EQ(bytes.capacity(), usize{8});
    CHECK_EQ(record.allocs, usize{1});
    CHECK_EQ(record.last_alloc.size, usize{8});
    CHECK_EQ(record.last_alloc.align, usize{1});

    shim_recorder::reset();
    Vec<Elem24> wide;
    CHECK_EQ(address(wide.as_ptr()), alignof(Elem24));
    wide.push(Elem24{1, 2, 3});
    CHECK_EQ(wide.capacity(), usize{4});
    // Four elements of 24 bytes each.
    CHECK_EQ(record.last_alloc.size, usize{96});
    CHECK_EQ(record.last_alloc.align, usize{8});
}

TEST_CASE(growth_doubles_or_takes_what_is_required) {
    Vec<u8> v;
    for (u8 i = 0; i < 8; ++i) v.push(i);
    CHECK_EQ(v.capacity(), usize{8});

    // Full at 8: one push grows to 16 by reallocating.
    shim_recorder::reset();
    v.push(8);
    CHECK_EQ(v.capacity(), usize{16});
    CHECK_EQ(record.reallocs, usize{1});
    CHECK_EQ(record.allocs, usize{0});
    CHECK_EQ(record.last_realloc.size, usize{8});
    CHECK_EQ(record.last_realloc.new_size, usize{16});
    for (u8 i = 0; i < 9; ++i) CHECK_EQ(v.as_ptr()[i], i);

    // Length 8, capacity 8, reserve 100 more: the requirement (108) beats doubling.
    Vec<u8> w;
    for (u8 i = 0; i < 8; ++i) w.push(i);
    shim_recorder::reset();
    w.reserve(100);
    CHECK_EQ(w.capacity(), usize{108});
    CHECK_EQ(record.last_realloc.new_size, usize{108});

    // Reserving what is already there calls nothing.
    shim_recorder::reset();
    // Length 8 plus 100 is exactly the capacity of 108, so the request just fits and all three
    // forms return without reaching a shim.
    w.reserve(100);
    w.reserve_exact(100);
    CHECK(w.try_reserve(100).is_ok());
    CHECK_EQ(record.calls(), usize{0});

    // The exact forms skip the doubling.
    Vec<u8> x;
    x.reserve_exact(3);
    // The amortized path would have given a byte vector 8 here.
    CHECK_EQ(x.capacity(), usize{3});
    CHECK(x.try_reserve_exact(10).is_ok());
    // The vector is still empty, so the need is 0 + 10 = 10, counted from the length and not from
    // the capacity of 3.
    CHECK_EQ(x.capacity(), usize{10});
}

TEST_CASE(with_capacity_allocates_exactly_and_zero_bytes_not_at_all) {
    shim_recorder::reset();
    RawVec<u8> none = RawVec<u8>::with_capacity(0);
    CHECK_EQ(record.calls(), usize{0});
    // Zero capacity leaves the placeholder address in place, here 1 for a byte element.
    CHECK_EQ(address(none.ptr()), usize{1});

    RawVec<core::u32> some = RawVec<core::u32>::with_capacity(5);
    CHECK_EQ(some.capacity(), usize{5});
    CHECK_EQ(record.allocs, usize{1});
    // Five 4-byte elements take 20 bytes.
    CHECK_EQ(record.last_alloc.size, usize{20});
    CHECK_EQ(record.last_alloc.align, usize{4});

    Vec<u8> zeros = Vec<u8>::zeroed(100);
    // Zeroed memory is requested through its own shim, which is counted separately from ordinary
    // allocations.
    CHECK_EQ(record.zeroed_allocs, usize{1});
    CHECK_EQ(zeros.len(), usize{100});
    bool all_zero = true;
    for (u8 b : zeros) all_zero = all_zero && b == 0;
    CHECK(all_zero);
}

TEST_CASE(shrink_to_fit_frees_an_empty_buffer_and_resizes_others) {
    Vec<u8> v = Vec<u8>::with_capacity(8);
    for (u8 i = 0; i < 3; ++i) v.push(i);
    shim_recorder::reset();
    v.shrink_to_fit();
    CHECK_EQ(v.capacity(), usize{3});
    CHECK_EQ(record.last_realloc.size, usize{8});
    CHECK_EQ(record.last_realloc.new_size, usize{3});

    // Length = capacity: nothing happens.
    shim_recorder::reset();
    v.shrink_to_fit();
    CHECK_EQ(record.calls(), usize{0});

    v.clear();
    // clear drops the elements but keeps the block, so its address has to be saved before
    // shrinking frees it.
    void* block = v.as_mut_ptr();
    v.shrink_to_fit();
    CHECK_EQ(record.deallocs, usize{1});
    CHECK(record.last_dealloc.ptr == block);
    // The block is freed with its current size of 3, not the 8 it was first allocated with; the
    // layout passed must follow each reallocation.
    CHECK_EQ(record.last_dealloc.size, usize{3});
    CHECK_EQ(v.capacity(), usize{0});
    // After the free the pointer returns to the placeholder, as in a vector that never allocated.
    CHECK_EQ(address(v.as_ptr()), usize{1});
}

TEST_CASE(try_reserve_reports_overflow_and_allocation_failure) {
    alloc::string::String s = alloc::string::String::from("abc");

    // Length + additional overflows the machine word.
    auto overflow = s.try_reserve(core::USIZE_MAX);
    CHECK(overflow.is_err());
    CHECK(overflow.unwrap_err_unchecked().kind() == TryReserveErrorKind::CapacityOverflow());
    CHECK_EQ(zt::render<"{}">(overflow.unwrap_err_unchecked()),
             "memory allocation failed because the computed capacity exceeded the collection's maximum");

    // Above ISIZE_MAX bytes is an overflow too, without asking the allocator.
    shim_recorder::reset();
    Vec<core::u32> wide;
    // 2^62 elements of 4 bytes make 2^64 bytes, which would wrap to 0 in a 64-bit word, so the
    // size has to be checked before it is used.
    auto too_wide = wide.try_reserve_exact(usize{1} << 62);
    CHECK(too_wide.is_err() && too_wide.unwrap_err_unchecked().kind().is_capacity_overflow());
    CHECK_EQ(record.calls(), usize{0});

    // A null from the allocator is AllocError with the requested layout; the
    // buffer keeps its pointer, capacity and contents.
    const char* before = s.as_str().data();
    usize capacity = s.capacity();
    // Makes the next allocator call fail; the pointer and capacity saved above then show that
    // nothing was changed.
    shim_recorder::record.fail_next = 1;
    auto failed = s.try_reserve(1000);
    CHECK(failed.is_err());
    // Length 3 plus 1000 gives 1003, which exceeds both doubling and the minimum, and bytes have
    // an alignment of 1.
    CHECK(failed.unwrap_err_unchecked().kind() == TryReserveErrorKind::AllocError(shim_recorder::layout(1003, 1)));
    CHECK_EQ(zt::render<"{}">(failed.unwrap_err_unchecked()),
             "memory allocation failed because the memory allocator returned a error");
    CHECK(s.as_str().data() == before);
    CHECK_EQ(s.capacity(), capacity);
    CHECK_EQ(s.as_str(), "abc");
}

TEST_CASE(elements_that_are_not_trivially_copyable_are_moved_not_reallocated) {
    Vec<Moving> v;
    for (int i = 0; i < 4; ++i) v.push(Moving(i));
    shim_recorder::reset();
    // Filling the vector has already moved elements, so the count starts again here.
    Moving::moves = 0;
    v.push(Moving(4));  // grows from 4 to 8
    CHECK_EQ(v.capacity(), usize{8});
    CHECK_EQ(record.reallocs, usize{0});
    // Growth takes a new block, moves the elements over and frees the old one: one allocation and
    // one deallocation in place of a reallocation.
    CHECK_EQ(record.allocs, usize{1});
    CHECK_EQ(record.deallocs, usize{1});
    CHECK_EQ(Moving::moves, 5);  // four relocated, one pushed
    for (int i = 0; i < 5; ++i) CHECK_EQ(v[static_cast<usize>(i)].value, i);

    // Shrinking relocates as well.
    Moving::moves = 0;
    shim_recorder::reset();
    v.shrink_to_fit();
    CHECK_EQ(record.reallocs, usize{0});
    // All five elements move into the smaller block, and nothing is pushed this time.
    CHECK_EQ(Moving::moves, 5);
    CHECK_EQ(v.capacity(), usize{5});
}

TEST_CASE(capacity_overflow_panics) {
    // (2^60 + 1) elements of 8 bytes come to 2^63 + 8 bytes, just above the limit of 2^63 - 1.
    zt::ChildResult r = zt::run_in_child([] { (void)Vec<core::u64>::with_capacity((usize{1} << 60) + 1); });
    CHECK(zt::contains(r.err_str(), "'capacity overflow'"));

    r = zt::run_in_child([] {
        Vec<u8> v;
        v.push(1);
        // Length 1 plus USIZE_MAX wraps to 0, so an unchecked sum would look like a request that
        // already fits.
        v.reserve(core::USIZE_MAX);
    });
    CHECK(zt::contains(r.err_str(), "'capacity overflow'"));
}

TEST_CASE(a_failed_growth_of_a_panicking_form_ends_the_process) {
    zt::ChildResult r = zt::run_in_child([] {
        Vec<u8> v;
        shim_recorder::record.fail_next = 1;
        v.reserve(4096);
    });
    CHECK(!r.exited);
    // Allocation failure aborts, unlike the capacity overflow above, which panics with a message.
    // The reported 4096 is the full requirement, since the vector was empty and the minimum of 8
    // is smaller.
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "memory allocation of 4096 bytes failed\n");
}

TEST_CASE(try_reserve_error_debug_forms) {
    using alloc::collections::TryReserveError;
    using alloc::collections::TryReserveErrorKind;
    CHECK_EQ(zt::render<"{:?}">(TryReserveError(TryReserveErrorKind::CapacityOverflow())),
             "TryReserveError { kind: CapacityOverflow }");
    // The alignment is shown both as a number and as a power of two: 8 is 1 << 3.
    CHECK_EQ(
        zt::render<"{:?}">(TryReserveError(TryReserveErrorKind::AllocError(core::alloc::Layout::new_<core::u64>()))),
        "TryReserveError { kind: AllocError { layout: Layout { size: 8, align: 8 (1 << 3) }, non_exhaustive: () } }");
}
