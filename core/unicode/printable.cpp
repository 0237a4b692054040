#include "core/unicode/printable.hpp"

#include "core/unicode/internal/printable_tables.hpp"

namespace core::unicode::printable {

namespace {

using internal::SingletonUpper;

// The lookup of one plane. Its meaning is the walk over the tables: x is not
// printable when it is one of the singletons of its upper byte; otherwise the
// run-length sequence alternates printable and non-printable runs, starting
// with a printable one, and x's run decides. Walking from the start costs up
// to a few hundred steps, so two indexes, computed from the tables at compile
// time, let the walk start at x's 256-code-point block:
// - per upper byte, where its singleton lower bytes start and how many;
// - per block, the run that contains the block's first code point: its index
//   in the sequence, where it starts, and whether it is printable (bits 0-16,
//   17 and 18-31 of one word). Blocks past the sequence's end hold the state
//   the whole walk ends in.
struct PlaneIndex {
    u16 singleton_start[256];
    u8 singleton_count[256];
    u32 block[256];
};

constexpr u32 pack(usize run, u32 start, bool printable) {
    return static_cast<u32>(run) << 18 | static_cast<u32>(printable) << 17 | start;
}

// The length of the run at normal[i], moving i past it.
template <usize N> constexpr u32 run_length(const u8 (&normal)[N], usize& i) {
    u32 len = normal[i++];
    if (len & 0x80) len = (len & 0x7F) << 8 | normal[i++];
    return len;
}

template <usize U, usize N> consteval PlaneIndex make_index(const SingletonUpper (&uppers)[U], const u8 (&normal)[N]) {
    PlaneIndex index{};
    usize lower_start = 0;
    for (const SingletonUpper& entry : uppers) {
        index.singleton_start[entry.upper] = static_cast<u16>(lower_start);
        index.singleton_count[entry.upper] = entry.count;
        lower_start += entry.count;
    }

    usize i = 0;
    u32 start = 0;
    bool printable = true;
    usize block = 0;
    while (i < N) {
        usize run = i;
        u32 end = start + run_length(normal, i);
        for (; block < 256 && block * 256 < end; ++block) index.block[block] = pack(run, start, printable);
        start = end;
        printable = !printable;
    }
    for (; block < 256; ++block) index.block[block] = pack(N, start, printable);
    return index;
}

template <usize L, usize N> bool check(u16 x, const PlaneIndex& index, const u8 (&lowers)[L], const u8 (&normal)[N]) {
    u8 x_upper = static_cast<u8>(x >> 8);
    u8 x_lower = static_cast<u8>(x);
    const u8* lower = lowers + index.singleton_start[x_upper];
    for (usize k = index.singleton_count[x_upper]; k > 0; --k, ++lower)
        if (*lower == x_lower) return false;

    u32 entry = index.block[x_upper];
    usize i = entry >> 18;
    bool printable = (entry >> 17) & 1;
    u32 rest = x - (entry & 0x1FFFF);
    while (i < N) {
        u32 len = run_length(normal, i);
        if (rest < len) break;
        rest -= len;
        printable = !printable;
    }
    return printable;
}

constexpr PlaneIndex INDEX0 = make_index(internal::SINGLETONS0U, internal::NORMAL0);
constexpr PlaneIndex INDEX1 = make_index(internal::SINGLETONS1U, internal::NORMAL1);

}  // namespace

bool is_printable(char_ c) {
    u32 x = static_cast<u32>(c);
    if (x < 0x7F) return x >= 0x20;
    if (x < 0x10000) return check(static_cast<u16>(x), INDEX0, internal::SINGLETONS0L, internal::NORMAL0);
    if (x < 0x20000) return check(static_cast<u16>(x), INDEX1, internal::SINGLETONS1L, internal::NORMAL1);
    // The ranges are sorted: only the last one starting at or before x can
    // hold it. Counting them takes no branches.
    usize k = 0;
    for (const internal::Range& range : internal::EXTRA) k += x >= range.start;
    return k == 0 || x >= internal::EXTRA[k - 1].end;
}

}  // namespace core::unicode::printable
