// The DWARF reader with its address-to-line layer: for an address, the
// frames covering it, innermost inlined function first, each with its raw
// (linkage) name and source location. DWARF 4 and 5 as compilers write them:
// line programs, functions named through abstract origins and
// specifications, inlined subroutines with their call sites, address
// ranges and range lists.
//
// A Context is built from section views (a missing section is empty); it
// indexes the units' address ranges once and parses the rest lazily per
// lookup. Every read is bounded: corrupt data ends the lookup early.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace zeph::stacktrace::symbolize::dwarf {

using Bytes = core::Slice<const core::u8>;

struct Sections {
    Bytes info, abbrev, line, str, line_str, ranges, rnglists, addr, str_offsets;
};

struct Location {
    Bytes file;  // valid until the next frame is reported
    core::u32 line;
    core::u32 column;  // 0: none
};

// One frame: name and location are optional. `linkage` says whether the
// name is a linkage name; `low` is the function's lowest address, and
// `outermost` marks the function that holds the inlined ones.
struct Frame {
    core::Option<Bytes> name;
    core::Option<Location> location;
    bool linkage = false;
    bool outermost = false;
    core::u64 low = 0;
};

using FrameFn = void (*)(void* context, const Frame& frame);

class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ZEPH_EXPORT ~Context();

    // False when the ranges index could not be allocated.
    ZEPH_EXPORT bool build(const Sections& own, const Sections* sup);
    // Calls back once per frame at `addr`; returns the number of frames.
    ZEPH_EXPORT core::usize find_frames(core::u64 addr, FrameFn callback, void* context) const;

    struct Range {
        core::u64 begin;
        core::u64 end;
        core::u32 unit;  // index in units_
    };
    struct Unit {
        core::u64 offset;  // of the unit header in .debug_info
        core::u64 end;
        core::u64 dies;  // offset of the first entry
        core::u64 abbrev;
        core::u8 version;
        core::u8 addr_size;
        core::u8 offset_size;
    };

private:
    Sections s_{};
    Sections sup_{};
    bool has_sup_ = false;
    ::alloc::vec::Vec<Unit> units_;
    ::alloc::vec::Vec<Range> ranges_;
    // Per unit, what its first lookup parsed (line rows, functions), or
    // null; kept for the later lookups.
    mutable ::alloc::vec::Vec<void*> caches_;
};

}  // namespace zeph::stacktrace::symbolize::dwarf
