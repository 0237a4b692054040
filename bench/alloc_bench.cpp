// The allocation shims against calling musl's malloc family directly, and
// growing a Vec<u8> one byte at a time against a realloc-doubling C buffer.
//
// What a shim adds is its own call and the alignment test; the allocator's
// work is the same. musl's allocator gives memory back eagerly, so a lone
// allocate/free pair (nothing else alive in its size class) costs far more
// than a pair next to live blocks of the same size: both are shown.
#include <stdio.h>
#include <stdlib.h>

#include "alloc/alloc.hpp"
#include "alloc/vec/vec.hpp"
#include "bench/harness/bench.hpp"
#include "zeph/rt/entry.hpp"

using core::usize;

namespace {

constexpr usize MIB = usize{1} << 20;

// A C buffer grown like a Vec: start at 8 bytes, double when full.
struct CBuffer {
    unsigned char* data = nullptr;
    usize len = 0, cap = 0;

    ZEPH_ALWAYS_INLINE void push(unsigned char b) {
        if (ZEPH_UNLIKELY(len == cap)) grow();
        data[len++] = b;
    }
    ZEPH_NOINLINE void grow() {
        usize new_cap = cap == 0 ? 8 : cap * 2;
        data = static_cast<unsigned char*>(::realloc(data, new_cap));
        if (data == nullptr) ::abort();
        cap = new_cap;
    }
    ~CBuffer() { ::free(data); }
};

void print_difference(const zb::Comparison& c) {
    ::printf("    shim overhead: %+.1f ns per pair\n", c.first.ns_per_op - c.second.ns_per_op);
}

}  // namespace

int zeph_main() {
    ::printf("allocation, ns per operation (median of batches); ratio = other / zeph\n");

    {
        // A lone pair: nothing else of this size class is alive.
        zb::Comparison c = zb::compare(
            "lone alloc+free, 64 B, align 8", "shims",
            [] {
                void* p = __vesk_alloc(64, 8);
                zb::do_not_optimize(p);
                __vesk_dealloc(p, 64, 8);
            },
            "malloc",
            [] {
                void* p = ::malloc(64);
                zb::do_not_optimize(p);
                ::free(p);
            });
        print_difference(c);
    }

    {
        // Next to live blocks of the same size, the allocator's fast path.
        void* keep[64];
        for (void*& p : keep) p = ::malloc(64);
        zb::Comparison c = zb::compare(
            "warm alloc+free, 64 B, align 8", "shims",
            [] {
                void* p = __vesk_alloc(64, 8);
                zb::do_not_optimize(p);
                __vesk_dealloc(p, 64, 8);
            },
            "malloc",
            [] {
                void* p = ::malloc(64);
                zb::do_not_optimize(p);
                ::free(p);
            });
        print_difference(c);

        c = zb::compare(
            "warm alloc+free, 64 B, align 32", "shims",
            [] {
                void* p = __vesk_alloc(64, 32);
                zb::do_not_optimize(p);
                __vesk_dealloc(p, 64, 32);
            },
            "posix_memalign",
            [] {
                void* p = nullptr;
                if (::posix_memalign(&p, 32, 64) != 0) ::abort();
                zb::do_not_optimize(p);
                ::free(p);
            });
        print_difference(c);

        c = zb::compare(
            "warm realloc 64 -> 128 -> 64 B", "shims",
            [] {
                void* p = __vesk_alloc(64, 8);
                p = __vesk_realloc(p, 64, 8, 128);
                p = __vesk_realloc(p, 128, 8, 64);
                zb::do_not_optimize(p);
                __vesk_dealloc(p, 64, 8);
            },
            "realloc",
            [] {
                void* p = ::malloc(64);
                p = ::realloc(p, 128);
                p = ::realloc(p, 64);
                zb::do_not_optimize(p);
                ::free(p);
            });
        for (void* p : keep) ::free(p);
    }

    zb::compare(
        "push 1 MiB into an empty byte buffer, one byte at a time", "Vec<u8>",
        [] {
            alloc::vec::Vec<core::u8> v;
            for (usize i = 0; i < MIB; ++i) v.push(static_cast<core::u8>(i));
            zb::do_not_optimize(v.as_ptr());
        },
        "C realloc buffer",
        [] {
            CBuffer b;
            for (usize i = 0; i < MIB; ++i) b.push(static_cast<unsigned char>(i));
            zb::do_not_optimize(b.data);
        });
    return 0;
}
