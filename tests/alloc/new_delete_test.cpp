/*
 * Exercises the replaced allocation operators: alignment of over-aligned types, null from the
 * nothrow forms and an abort from the ordinary ones when a request can't be met. Blocks are
 * released through the matching delete expressions or operators, and the aborting calls run in
 * child processes so that the test program survives them.
 */
#include "core/lang/new.hpp"
#include "tests/harness/harness.hpp"

namespace {

// The size is rounded up to a multiple of the alignment, so 100 bytes of data occupy 128, and
// every element of an array stays aligned too.
struct alignas(64) Wide {
    char bytes[100];
};

struct alignas(4096) Page {
    char bytes[10];
};

// Keeps allocations whose result is otherwise unused from being removed.
void* volatile sink;

bool aligned(const void* p, core::usize alignment) { return reinterpret_cast<core::usize>(p) % alignment == 0; }

}  // namespace

TEST_CASE(over_aligned_types_get_aligned_blocks) {
    // Several rounds, since a single block could be aligned by chance.
    for (int i = 0; i < 8; ++i) {
        Wide* one = new Wide;
        Wide* many = new Wide[3];
        Page* page = new Page;
        CHECK(aligned(one, 64));
        CHECK(aligned(many, 64));
        CHECK(aligned(page, 4096));
        one->bytes[99] = 1;
        many[2].bytes[99] = 1;
        delete one;
        delete[] many;
        delete page;
    }
    Wide* nothrow_one = new (std::nothrow) Wide;
    CHECK(aligned(nothrow_one, 64));
    delete nothrow_one;
}

TEST_CASE(nothrow_forms_return_null) {
    // This is 2^63 - 1 on a 64-bit target, a size no allocator can supply.
    constexpr core::usize huge = core::USIZE_MAX / 2;
    CHECK(operator new(huge, std::nothrow) == nullptr);
    CHECK(operator new[](huge, std::nothrow) == nullptr);
    CHECK(operator new (huge, std::align_val_t{64}, std::nothrow) == nullptr);
    CHECK(operator new[](huge, std::align_val_t{64}, std::nothrow) == nullptr);
    // Size 0 is still a block of its own.
    void* a = operator new(0);
    void* b = operator new(0);
    CHECK(a != nullptr && b != nullptr && a != b);
    operator delete(a);
    // The sized form has to be given the size used at allocation, here 0.
    operator delete (b, core::usize{0});
}

TEST_CASE(throwing_forms_abort_with_the_size) {
    zt::ChildResult r = zt::run_in_child([] { sink = operator new(core::USIZE_MAX / 2); });
    CHECK(!r.exited);
    // Signal 6 is SIGABRT: the process aborts instead of throwing std::bad_alloc.
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "memory allocation of 9223372036854775807 bytes failed\n");

    r = zt::run_in_child([] { sink = operator new[](core::usize{1} << 62, std::align_val_t{128}); });
    // The reported size is the requested 2^62, without any addition for the alignment of 128.
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "memory allocation of 4611686018427387904 bytes failed\n");
}
