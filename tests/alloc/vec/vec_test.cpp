/*
 * Checks the growable array for element order, ownership, capacity, panic messages, debug output
 * and comparison. Small helpers build vectors from int lists and turn them back into ints, so one
 * scenario serves both a plain and an instance-counting element type. The counters are static and
 * shared between cases, so a case resets those it counts with first and reads the live count only
 * after its vectors are gone. Calls that must panic run in child processes, and their error text
 * is searched.
 */
#include "alloc/vec/vec.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/counted.hpp"

using alloc::vec::Vec;
using core::usize;

namespace {

// Counts live objects and notices use after destruction or a byte copy of a
// live object, so element handling that leaks, destroys twice or relocates a
// non-trivial type bitwise shows.
using Tracked = zt_support::Counted<int>;

// Both overloads have to stay above values(): argument-dependent lookup would search neither this
// namespace for Tracked nor anything at all for int, so a later declaration would not be found.
int value_of(int x) { return x; }
int value_of(const Tracked& t) {
    t.check();
    return t.value;
}

template <class T> Vec<T> of(std::initializer_list<int> values) {
    Vec<T> v;
    for (int x : values) v.push(T(x));
    return v;
}

Vec<int> ints(std::initializer_list<int> values) { return of<int>(values); }

// Reduces any element type to ints so that results compare against ints(). For Tracked, each
// element read also goes through check().
template <class T> Vec<int> values(const Vec<T>& v) {
    Vec<int> out;
    for (const T& x : v) out.push(value_of(x));
    return out;
}

// One scenario, run over a bitwise element type and a tracked one.
template <class T> void shifting_operations() {
    // The inserts give 1 2 3 4, then 0 1 2 3 4, then 0 1 9 2 3 4: the index names the slot the new
    // element takes, and the rest move right.
    Vec<T> v = of<T>({1, 2, 3});
    v.insert(3, T(4));  // at the length: appends
    v.insert(0, T(0));
    v.insert(2, T(9));
    CHECK(values(v) == ints({0, 1, 9, 2, 3, 4}));

    CHECK_EQ(value_of(v.remove(2)), 9);
    CHECK(values(v) == ints({0, 1, 2, 3, 4}));
    // The last element, 4, fills the hole at index 1, so order is not kept: 0 1 2 3 4 becomes 0 4
    // 2 3.
    CHECK_EQ(value_of(v.swap_remove(1)), 1);
    CHECK(values(v) == ints({0, 4, 2, 3}));
    CHECK_EQ(value_of(v.swap_remove(3)), 3);  // the last: nothing moves in
    CHECK(values(v) == ints({0, 4, 2}));

    Vec<T> tail = v.split_off(1);
    CHECK(values(v) == ints({0}));
    CHECK(values(tail) == ints({4, 2}));
    // Read before the split, because tail must end up empty but with as much capacity as it had,
    // while its elements leave in the returned Vec.
    usize capacity = tail.capacity();
    Vec<T> all = tail.split_off(0);  // takes the whole buffer
    CHECK(tail.is_empty() && tail.capacity() == capacity);
    CHECK(values(all) == ints({4, 2}));
    // Splitting at the length is allowed and yields an empty Vec that allocates nothing.
    Vec<T> none = all.split_off(2);
    CHECK(none.is_empty() && none.capacity() == 0);

    v.append(all);
    CHECK(all.is_empty());
    CHECK(values(v) == ints({0, 4, 2}));

    core::Option<T> last = v.pop();
    CHECK(last.is_some() && value_of(last.unwrap_unchecked()) == 2);
    v.truncate(5);  // longer than the Vec: nothing
    v.truncate(1);
    CHECK(values(v) == ints({0}));
    v.resize(3, T(7));
    CHECK(values(v) == ints({0, 7, 7}));
    // When shrinking, the fill value is not stored anywhere; the 8 must still be destroyed, which
    // the live count shows for Tracked.
    v.resize(1, T(8));
    CHECK(values(v) == ints({0}));
    v.clear();
    CHECK(v.pop().is_none());
    // Each insert pushes the earlier ones right, so the last value, 99, ends at the front and 0 at
    // index 99.
    for (int i = 0; i < 100; ++i) v.insert(0, T(i));  // growth while shifting
    CHECK_EQ(value_of(v[0]), 99);
    CHECK_EQ(value_of(v[99]), 0);
}

}  // namespace

TEST_CASE(shifting_operations_keep_order) {
    shifting_operations<int>();

    // Reset here because the counters are static. The live count is read after the call returns,
    // when the scenario's locals, including the popped Option, have been destroyed.
    Tracked::live = 0;
    Tracked::corrupted = false;
    shifting_operations<Tracked>();
    CHECK_EQ(Tracked::live, 0);  // every element destroyed exactly once
    CHECK(!Tracked::corrupted);
}

TEST_CASE(clone_and_copies_from_slices_copy_each_element) {
    Tracked::live = Tracked::copies = 0;
    {
        // The inner block ends the lives of v, c and w before the live count is compared with
        // zero.
        Vec<Tracked> v = of<Tracked>({1, 2, 3});
        v.reserve(10);
        Vec<Tracked> c = v.clone();
        CHECK(values(c) == ints({1, 2, 3}));
        CHECK_EQ(c.capacity(), usize{3});
        // Exactly the three copies made by clone(): building v and moving its elements in
        // reserve() must add none. The clone also drops the spare room and holds just 3.
        CHECK_EQ(Tracked::copies, 3);

        // A slice of the Vec itself survives the growth it causes.
        Vec<Tracked> w = of<Tracked>({5, 6});
        // The slice points into w's own buffer, which may be replaced while it is being read. The
        // length doubles from 2 to 4 to 8.
        w.extend_from_slice(w.as_slice());
        w.extend_from_slice(w.as_slice());
        CHECK(values(w) == ints({5, 6, 5, 6, 5, 6, 5, 6}));
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);

    // Elements without copy constructors are copied through their clone().
    Vec<alloc::string::String> strings;
    strings.push(alloc::string::String::from("one"));
    strings.push(alloc::string::String::from("two"));
    Vec<alloc::string::String> copy = strings.clone();
    CHECK_EQ(copy[1].as_str(), "two");
    CHECK(copy[0].as_str().data() != strings[0].as_str().data());

    Vec<core::u8> bytes = Vec<core::u8>::from("abc");
    CHECK_EQ(bytes.len(), usize{3});
    CHECK_EQ(bytes.capacity(), usize{3});
    CHECK_EQ(bytes[2], 'c');
    CHECK_EQ(Vec<core::u8>::from("").capacity(), usize{0});
}

// Data pointer, capacity, length: three words.
static_assert(sizeof(Vec<core::u8>) == 3 * sizeof(usize));

TEST_CASE(moves_leave_the_source_empty) {
    Vec<int> a = ints({1, 2});
    const int* data = a.as_ptr();
    // The buffer itself changes hands, so the address stays the same. Reading a afterwards is
    // deliberate: a moved-from Vec is empty and can be assigned again.
    Vec<int> b = core::move(a);
    CHECK(b.as_ptr() == data);
    CHECK(a.is_empty() && a.capacity() == 0);
    a = core::move(b);
    CHECK(a == ints({1, 2}));

    Vec<int> extended;
    extended.extend(ints({4, 5}));
    int raw[] = {6};
    extended.extend(raw);
    CHECK(extended == ints({4, 5, 6}));
    CHECK(extended.get(2) != nullptr && *extended.get(2) == 6);
    CHECK(extended.get(3) == nullptr);

    auto parts = extended.into_raw_parts();
    CHECK(extended.capacity() == 0);
    // The raw parts carry ownership after into_raw_parts() empties the source, so they must be
    // rebuilt into exactly one Vec, or the buffer leaks or is freed twice.
    Vec<int> back = Vec<int>::from_raw_parts(parts.ptr, parts.len, parts.capacity);
    CHECK(back == ints({4, 5, 6}));
}

namespace {

void remove_at_len() { (void)ints({1, 2, 3}).remove(3); }
void swap_remove_past_len() { (void)ints({1, 2, 3}).swap_remove(5); }
// Inserting and splitting accept an index equal to the length, so their first bad index is len +
// 1: 4 for three elements, 2 for one. For remove() it is the length itself.
void insert_past_len() { ints({1, 2, 3}).insert(4, 0); }
void split_off_past_len() { (void)ints({1}).split_off(2); }
void index_past_len() { (void)ints({1, 2, 3})[5]; }

}  // namespace

TEST_CASE(index_checked_operations_panic_with_index_and_length) {
    struct Case {
        void (*body)();
        const char* message;
    };
    const Case cases[] = {
        {&remove_at_len, "'removal index (is 3) should be < len (is 3)'"},
        {&swap_remove_past_len, "'swap_remove index (is 5) should be < len (is 3)'"},
        {&insert_past_len, "'insertion index (is 4) should be <= len (is 3)'"},
        {&split_off_past_len, "'`at` split index (is 2) should be <= len (is 1)'"},
        {&index_past_len, "'index out of bounds: the len is 3 but the index is 5'"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child(c.body);
        CHECK(zt::contains(r.err_str(), core::Str::from_c_str(c.message)));
        // Reported at the caller's line, in this file.
        CHECK(zt::contains(r.err_str(), "vec_test.cpp:"));
    }
}

TEST_CASE(debug_forms) {
    Vec<int> v;
    for (int i = 1; i <= 3; ++i) v.push(i);
    alloc::string::String plain = alloc::fmt::format<"{:?}">(v);
    alloc::string::String pretty = alloc::fmt::format<"{:#?}">(v);
    alloc::string::String quoted = alloc::fmt::format<"{:?}">(alloc::string::String::from("a\"b"));
    CHECK_EQ(plain.as_str(), "[1, 2, 3]");
    CHECK_EQ(pretty.as_str(), "[\n    1,\n    2,\n    3,\n]");
    CHECK_EQ(quoted.as_str(), "\"a\\\"b\"");
}

TEST_CASE(vectors_compare_lexicographically) {
    struct Case {
        Vec<int> a, b;
        int want;  // -1, 0, 1
    };
    // The first differing element decides, whatever the lengths: -3 9 sorts before 2, and 5 after
    // 4 100. Length counts only when one is a prefix of the other.
    Case cases[] = {
        {ints({}), ints({}), 0},        {ints({}), ints({-1}), -1},     {ints({1, 2}), ints({1, 2, 0}), -1},
        {ints({-3, 9}), ints({2}), -1}, {ints({5}), ints({4, 100}), 1},
    };
    for (const Case& c : cases) {
        const auto r = c.a <=> c.b;
        // The comparison yields an ordering object, not an int, so it is mapped to -1, 0 or 1 to
        // match want.
        CHECK_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.want);
        CHECK_EQ(c.a < c.b, c.want < 0);
        CHECK_EQ(c.b<c.a, c.want> 0);
    }
    // Vectors of strings.
    Vec<alloc::string::String> x, y;
    x.push(alloc::string::String::from("b"));
    y.push(alloc::string::String::from("a"));
    y.push(alloc::string::String::from("z"));
    CHECK(y < x);
}
