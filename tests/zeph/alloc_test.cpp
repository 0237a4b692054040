// The system allocator's routing between malloc and posix_memalign, and the
// allocation-error hook.
//
// This program defines posix_memalign itself (forwarding to aligned_alloc),
// so the library's calls to it land here and can be observed: a request that
// does not reach it went to the malloc family.
#include "zeph/alloc.hpp"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "alloc/alloc.hpp"
#include "alloc/raw_vec.hpp"
#include "tests/harness/harness.hpp"

using core::usize;
using core::alloc::Layout;
using zeph::alloc::System;

namespace {

struct MemalignCall {
    int count;
    usize alignment;
    usize size;
};
MemalignCall memalign_calls;

Layout layout(usize size, usize align) { return Layout::from_size_align_unchecked(size, align); }

bool aligned(const void* p, usize align) { return reinterpret_cast<usize>(p) % align == 0; }

bool all_zero(const void* p, usize n) {
    const core::u8* bytes = static_cast<const core::u8*>(p);
    for (usize i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
    ++memalign_calls.count;
    memalign_calls.alignment = alignment;
    memalign_calls.size = size;
    void* block = ::aligned_alloc(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

TEST_CASE(requests_malloc_cannot_align_go_to_posix_memalign) {
    struct Case {
        usize size, align;
        int memalign_calls;  // 0: malloc
        usize memalign_alignment;
    };
    // Alignment at most 16 and at most the size: malloc. Above the size or
    // above 16: posix_memalign, with small alignments raised to 8.
    const Case cases[] = {
        {8, 8, 0, 0},      {64, 16, 0, 0}, {8, 16, 1, 16}, {64, 32, 1, 32},
        {4096, 32, 1, 32}, {1, 2, 1, 8},   {2, 4, 1, 8},   {3, 4, 1, 8},
    };
    for (const Case& c : cases) {
        // Each operation in turn: plain, zero-filled, and a reallocation
        // whose new size decides the route.
        memalign_calls = {};
        void* block = System::alloc(layout(c.size, c.align));
        CHECK(block != nullptr && aligned(block, c.align));
        CHECK_EQ(memalign_calls.count, c.memalign_calls);
        if (c.memalign_calls != 0) {
            CHECK_EQ(memalign_calls.alignment, c.memalign_alignment);
            CHECK_EQ(memalign_calls.size, c.size);
        }
        System::dealloc(block, layout(c.size, c.align));

        memalign_calls = {};
        block = System::alloc_zeroed(layout(c.size, c.align));
        CHECK(block != nullptr && aligned(block, c.align) && all_zero(block, c.size));
        CHECK_EQ(memalign_calls.count, c.memalign_calls);
        System::dealloc(block, layout(c.size, c.align));

        block = System::alloc(layout(256, c.align));
        ::memset(block, 0xAB, 256);
        memalign_calls = {};
        void* moved = System::realloc(block, layout(256, c.align), c.size);
        CHECK(moved != nullptr && aligned(moved, c.align));
        CHECK_EQ(memalign_calls.count, c.memalign_calls);
        CHECK_EQ(static_cast<core::u8*>(moved)[core::min(c.size, usize{256}) - 1], 0xAB);
        System::dealloc(moved, layout(c.size, c.align));
    }
}

TEST_CASE(realloc_through_posix_memalign_copies_the_smaller_size) {
    // Growing a 32-aligned block: a new block, the old contents, then free.
    core::u8* block = static_cast<core::u8*>(__vesk_alloc(16, 32));
    for (core::u8 i = 0; i < 16; ++i) block[i] = i;
    core::u8* grown = static_cast<core::u8*>(__vesk_realloc(block, 16, 32, 1000));
    CHECK(aligned(grown, 32));
    bool same = true;
    for (core::u8 i = 0; i < 16; ++i) same = same && grown[i] == i;
    CHECK(same);
    __vesk_dealloc(grown, 1000, 32);

    // A refused block leaves the old one valid: a failing aligned request.
    block = static_cast<core::u8*>(__vesk_alloc(64, 64));
    block[0] = 7;
    CHECK(__vesk_realloc(block, 64, 64, usize{1} << 62) == nullptr);
    CHECK_EQ(block[0], 7);
    __vesk_dealloc(block, 64, 64);
}

namespace {

void counting_hook(Layout l) {
    static int calls = 0;
    ++calls;
    char text[64];
    int n = ::snprintf(text, sizeof text, "hook %d: %zu/%zu\n", calls, l.size(), l.align());
    (void)::write(2, text, static_cast<usize>(n));
}

void other_hook(Layout) {}

}  // namespace

TEST_CASE(take_returns_the_default_hook_when_the_slot_is_empty) {
    zeph::alloc::AllocErrorHook first = zeph::alloc::take_alloc_error_hook();
    CHECK(first != nullptr);
    // The slot stays empty: taking again gives the default again.
    CHECK(zeph::alloc::take_alloc_error_hook() == first);

    zeph::alloc::set_alloc_error_hook(&other_hook);
    zeph::alloc::set_alloc_error_hook(&counting_hook);  // replaces
    CHECK(zeph::alloc::take_alloc_error_hook() == &counting_hook);
    CHECK(zeph::alloc::take_alloc_error_hook() == first);

    // The default hook writes its line and returns.
    zt::ChildResult r = zt::run_in_child([first] {
        first(layout(42, 1));
        (void)::write(2, "returned\n", 9);
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.err_str(), "memory allocation of 42 bytes failed\nreturned\n");
}

TEST_CASE(a_failed_allocation_calls_the_hook_once_and_aborts) {
    // The allocator really refuses: 2^62 bytes.
    zt::ChildResult r = zt::run_in_child([] {
        zeph::alloc::set_alloc_error_hook(&counting_hook);
        (void)alloc::raw_vec::RawVec<core::u8>::with_capacity(usize{1} << 62);
        (void)::write(2, "survived\n", 9);
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "hook 1: 4611686018427387904/1\n");

    // vesk_oom with an empty slot runs the default hook.
    r = zt::run_in_child([] { vesk_oom(layout(4096, 16)); });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "memory allocation of 4096 bytes failed\n");
}
