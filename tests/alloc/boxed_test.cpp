/*
 * Checks the owning pointers for a single value, a slice, text and a value behind a table of
 * functions. Each case compares addresses, lengths and contents, then reads the shim recorder to
 * see what was asked of the allocator. The recorder is shared state, so a case resets it just
 * before the calls it wants to count. Static counters in the element types show how many
 * destructors ran, which is why some boxes live in inner blocks that end before the counts are
 * read.
 */
#include "alloc/boxed.hpp"

#include "tests/alloc/shim_recorder.hpp"
#include "tests/harness/harness.hpp"

using alloc::boxed::Box;
using alloc::boxed::BoxStr;
using alloc::boxed::DynBox;
using alloc::boxed::VtableHeader;
using core::usize;
using shim_recorder::record;

namespace {

struct Counted {
    static inline int live = 0;
    int a, b;
    Counted(int x, int y) : a(x), b(y) { ++live; }
    Counted(const Counted& o) : a(o.a), b(o.b) { ++live; }
    ~Counted() { --live; }
};

struct alignas(32) Wide {
    static inline int dropped = 0;
    double r;
    ~Wide() { ++dropped; }
    double area() const { return 3.0 * r * r; }
};

// An interface through a DynBox: the header, then one operation.
struct ShapeVtable : VtableHeader {
    double (*area)(const void* self);
    template <class T> static constexpr ShapeVtable for_type() {
        // A lambda without captures converts to a plain function pointer, so the table can be
        // constexpr. The cast is valid only if self points at the same T the table was made for.
        return {VtableHeader::for_type<T>(), [](const void* self) { return static_cast<const T*>(self)->area(); }};
    }
};

usize address(const void* p) { return reinterpret_cast<usize>(p); }

}  // namespace

TEST_CASE(box_owns_one_value) {
    shim_recorder::reset();
    {
        Box<Counted> b = Box<Counted>::new_(1, 2);
        CHECK_EQ(b->b, 2);
        CHECK_EQ(record.last_alloc.size, sizeof(Counted));
        Box<Counted> c = b.clone();
        CHECK(c.get() != b.get() && c->a == 1);
        Box<Counted> moved = core::move(b);
        CHECK(b.get() == nullptr);
        CHECK_EQ(Counted::live, 2);
        // into_raw gives up ownership without destroying the value and from_raw takes it back, so
        // the round trip adds no allocation: the totals below stay at two, one for b and one for
        // its clone.
        Counted* raw = moved.into_raw();
        Box<Counted> again = Box<Counted>::from_raw(raw);
        CHECK(again.get() == raw);
    }
    CHECK_EQ(Counted::live, 0);
    CHECK_EQ(record.allocs, usize{2});
    CHECK_EQ(record.deallocs, usize{2});
    CHECK_EQ(record.last_dealloc.size, sizeof(Counted));

    // Over-aligned values get their alignment.
    Box<Wide> w = Box<Wide>::new_(Wide{1.0});
    CHECK_EQ(address(w.get()) % 32, usize{0});
    CHECK_EQ(record.last_alloc.align, usize{32});
}

TEST_CASE(boxed_slices_and_text_are_pointer_and_length) {
    Box<int[]> empty;
    CHECK_EQ(address(empty.as_ptr()), alignof(int));
    CHECK_EQ(empty.len(), usize{0});

    // Filled before the reset, so the recorded realloc is the shrink from 10 elements to 2.
    alloc::vec::Vec<int> v = alloc::vec::Vec<int>::with_capacity(10);
    v.push(1);
    v.push(2);
    shim_recorder::reset();
    Box<int[]> b = Box<int[]>::from(core::move(v));  // gives back the spare capacity
    CHECK_EQ(record.last_realloc.new_size, 2 * sizeof(int));
    CHECK_EQ(b.len(), usize{2});
    CHECK_EQ(b[1], 2);
    alloc::vec::Vec<int> back = b.into_vec();
    CHECK_EQ(back.capacity(), usize{2});
    CHECK(b.is_empty());

    BoxStr none;
    // Empty text owns no memory; its pointer is the non-null address 1, which suits byte
    // alignment.
    CHECK_EQ(address(none.as_str().data()), usize{1});
    shim_recorder::reset();
    BoxStr copy = none.clone();
    CHECK_EQ(record.calls(), usize{0});
    CHECK_EQ(address(copy.as_str().data()), usize{1});

    BoxStr text = BoxStr::from("chars");
    CHECK_EQ(record.last_alloc.size, usize{5});
    BoxStr other = text.clone();
    CHECK(other == text && other.as_str().data() != text.as_str().data());
    alloc::string::String s = other.into_string();
    CHECK_EQ(s.as_str(), "chars");
    // The string takes over the 5-byte buffer with no spare room, so the push below has to grow
    // it.
    CHECK_EQ(s.capacity(), usize{5});
    s.push_str("!!");
    BoxStr shrunk = BoxStr::from(core::move(s));
    CHECK(shrunk == "chars!!");
}

TEST_CASE(dyn_box_drops_through_its_table) {
    Wide::dropped = 0;
    shim_recorder::reset();
    {
        DynBox<ShapeVtable> shape = DynBox<ShapeVtable>::new_(Wide{2.0});
        Wide::dropped = 0;  // the temporary
        CHECK_EQ(shape.vtable().size, sizeof(Wide));
        CHECK_EQ(shape.vtable().align, usize{32});
        // 3.0 * 2.0 * 2.0 is exact in a double, so plain equality works.
        CHECK(shape.vtable().area(shape.data()) == 12.0);
        DynBox<ShapeVtable> moved = core::move(shape);
        CHECK(moved.data() != nullptr);
    }
    CHECK_EQ(Wide::dropped, 1);
    CHECK_EQ(record.deallocs, usize{1});
    CHECK_EQ(record.last_dealloc.size, sizeof(Wide));
    CHECK_EQ(record.last_dealloc.align, usize{32});

    // A table of size 0 frees nothing but still runs the destructor.
    static int drops = 0;
    static const VtableHeader stateless{[](void*) { ++drops; }, 0, 1};
    shim_recorder::reset();
    { DynBox<VtableHeader> b = DynBox<VtableHeader>::from_raw(reinterpret_cast<void*>(1), &stateless); }
    CHECK_EQ(drops, 1);
    CHECK_EQ(record.deallocs, usize{0});
}
