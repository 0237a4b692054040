/*
 * Checks the builders behind Debug output: structs, tuples, lists, sets and maps, each in the
 * plain form of {:?} and the indented form of {:#?}. Small types with Debug specializations feed
 * the builders through render, while other tests drive a Formatter over a TestSink directly. Later
 * tests cover the shortcut calls, the library's own types, and what happens when a write fails or
 * a builder is misused. Misuse panics, so it runs in a child process.
 */
#include "core/fmt/builders.hpp"

#include "core/fmt/format_string.hpp"
#include "core/result/result.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Str;
using core::usize;
using core::fmt::DebugValue;
using core::fmt::Formatter;
using core::fmt::Result;
using zt::render;
using zt::TestSink;

namespace {

struct Point {
    int x, y;
};

// Builds whatever the test needs through the builders.
struct Empty {};
// Stands for a type that shows some fields and admits to leaving others out.
struct Opaque {
    int a;
};
// Has nothing to show but still says that something is left out, unlike Empty, which is complete.
struct Hidden {};
struct Pair {
    int a;
    Str b;
};
// Prints as an anonymous tuple of one, the case that needs a comma to differ from a value in
// parentheses.
struct Unit1 {
    int v;
};
struct Named1 {
    int v;
};

// A value whose Debug form writes raw text, line feeds included.
struct Raw {
    Str text;
};

// A map from names to lists of points: nesting three levels deep.
struct Entry {
    Str key;
    core::Slice<const Point> value;
};
struct Atlas {
    core::Slice<const Entry> entries;
};

}  // namespace

// The specializations must come before the first test that prints these types, or the compiler
// would already have settled on the primary template.
template <> struct core::fmt::Debug<Point> {
    static Result fmt(const Point& p, Formatter& f) {
        return f.debug_struct_field2_finish("Point", "x", p.x, "y", p.y);
    }
};
template <> struct core::fmt::Debug<Empty> {
    static Result fmt(const Empty&, Formatter& f) { return f.debug_struct("Empty").finish(); }
};
template <> struct core::fmt::Debug<Opaque> {
    static Result fmt(const Opaque& o, Formatter& f) {
        // Ending with finish_non_exhaustive instead of finish is what writes the two dots.
        return f.debug_struct("Opaque").field("a", o.a).finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<Hidden> {
    static Result fmt(const Hidden&, Formatter& f) { return f.debug_struct("Hidden").finish_non_exhaustive(); }
};
template <> struct core::fmt::Debug<Pair> {
    // An empty name makes the tuple anonymous, so the output begins with the parenthesis.
    static Result fmt(const Pair& p, Formatter& f) { return f.debug_tuple_field2_finish("", p.a, p.b); }
};
template <> struct core::fmt::Debug<Unit1> {
    static Result fmt(const Unit1& u, Formatter& f) { return f.debug_tuple_field1_finish("", u.v); }
};
template <> struct core::fmt::Debug<Named1> {
    static Result fmt(const Named1& u, Formatter& f) { return f.debug_tuple_field1_finish("Named1", u.v); }
};
template <> struct core::fmt::Debug<Raw> {
    // Writes straight to the formatter without a builder, so any indentation in the output comes
    // from the builder around it.
    static Result fmt(const Raw& r, Formatter& f) { return f.write_str(r.text); }
};
template <> struct core::fmt::Debug<Atlas> {
    static Result fmt(const Atlas& a, Formatter& f) {
        auto map = f.debug_map();
        // The result of entry can be dropped: the builder remembers a failed write, and finish
        // returns it.
        for (const Entry& e : a.entries) map.entry(e.key, e.value);
        return map.finish();
    }
};

TEST_CASE(structs_render_plain_and_pretty) {
    Point p{1, 2};
    CHECK_EQ(render<"{:?}">(p), "Point { x: 1, y: 2 }");
    // The pretty form puts each field on its own line, four spaces in, with a comma after the last
    // one too.
    CHECK_EQ(render<"{:#?}">(p), "Point {\n    x: 1,\n    y: 2,\n}");

    // An empty struct is its bare name, in both forms.
    CHECK_EQ(render<"{:?}">(Empty{}), "Empty");
    CHECK_EQ(render<"{:#?}">(Empty{}), "Empty");

    // Fields left out: ", .. }" after fields, " { .. }" without; the pretty
    // form puts the dots on an indented line of their own.
    CHECK_EQ(render<"{:?}">(Opaque{7}), "Opaque { a: 7, .. }");
    CHECK_EQ(render<"{:#?}">(Opaque{7}), "Opaque {\n    a: 7,\n    ..\n}");
    CHECK_EQ(render<"{:?}">(Hidden{}), "Hidden { .. }");
    // With no field shown there is nothing to put on separate lines, so the pretty form equals the
    // plain one.
    CHECK_EQ(render<"{:#?}">(Hidden{}), "Hidden { .. }");
}

TEST_CASE(tuples_render_plain_and_pretty) {
    // A one-element anonymous tuple keeps its comma, only in plain form.
    CHECK_EQ(render<"{:?}">(Unit1{1}), "(1,)");
    // The comma here is the one each pretty element gets, not the special comma of a one-element
    // tuple.
    CHECK_EQ(render<"{:#?}">(Unit1{1}), "(\n    1,\n)");
    // A name already marks this as a tuple, so one field needs no extra comma.
    CHECK_EQ(render<"{:?}">(Named1{5}), "Named1(5)");
    CHECK_EQ(render<"{:#?}">(Named1{5}), "Named1(\n    5,\n)");
    CHECK_EQ(render<"{:?}">(Pair{1, "b"}), "(1, \"b\")");
    CHECK_EQ(render<"{:#?}">(Pair{1, "b"}), "(\n    1,\n    \"b\",\n)");
}

TEST_CASE(lists_sets_and_maps_render_plain_and_pretty) {
    const int values[] = {1, 2};
    core::Slice<const int> none;
    CHECK_EQ(render<"{:?}">(core::Slice<const int>(values)), "[1, 2]");
    CHECK_EQ(render<"{:#?}">(core::Slice<const int>(values)), "[\n    1,\n    2,\n]");
    CHECK_EQ(render<"{:?}">(none), "[]");
    // An empty list stays on one line even in the pretty form, since line breaks come with the
    // first element.
    CHECK_EQ(render<"{:#?}">(none), "[]");
    const Str words[] = {"a", "b"};
    // A plain array prints as a list without being wrapped in a Slice first.
    CHECK_EQ(render<"{:?}">(words), "[\"a\", \"b\"]");

    TestSink sink;
    // The formatter writes into this sink for the rest of the test, so the sink is cleared between
    // checks; otherwise the outputs would run together.
    Formatter f(sink);
    CHECK(f.debug_set().entries(values).finish().is_ok());
    CHECK_EQ(sink.str(), "{1, 2}");
    sink.clear();
    CHECK(f.debug_set().finish().is_ok());
    CHECK_EQ(sink.str(), "{}");
    sink.clear();
    // entry(k, v) and key(k) followed by value(v) build the same thing and can be mixed within one
    // map.
    CHECK(f.debug_map().entry(Str("a"), 1).key(Str("b")).value(2).finish().is_ok());
    CHECK_EQ(sink.str(), "{\"a\": 1, \"b\": 2}");

    struct KV {
        int key;
        char value;
    };
    // entries takes the key and the value of a pair from the members with these names.
    const KV pairs[] = {{1, 'x'}, {2, 'y'}};
    sink.clear();
    // The range is half open: the second pointer is one past the last pair.
    CHECK(f.debug_map().entries(pairs, pairs + 2).finish().is_ok());
    CHECK_EQ(sink.str(), "{1: 'x', 2: 'y'}");
}

TEST_CASE(nested_values_indent_per_level) {
    const Point first[] = {{1, 2}, {3, 4}};
    // The second list is empty to show that it stays on its own line as [] while its neighbour is
    // spread out.
    const Entry entries[] = {{"k", first}, {"none", core::Slice<const Point>()}};
    Atlas atlas{entries};
    CHECK_EQ(render<"{:?}">(atlas), "{\"k\": [Point { x: 1, y: 2 }, Point { x: 3, y: 4 }], \"none\": []}");
    // Each level adds four spaces: map entries sit at 4, points at 8 and their fields at 12. The
    // nested values know nothing of their depth, as the indentation is added to what they write.
    CHECK_EQ(render<"{:#?}">(atlas),
             "{\n"
             "    \"k\": [\n"
             "        Point {\n"
             "            x: 1,\n"
             "            y: 2,\n"
             "        },\n"
             "        Point {\n"
             "            x: 3,\n"
             "            y: 4,\n"
             "        },\n"
             "    ],\n"
             "    \"none\": [],\n"
             "}");

    // Raw text with line feeds inside a value: every line after a line feed
    // is indented too, and a trailing line feed indents the comma's line.
    Raw two_lines{"one\ntwo"};
    // The second value ends in a line feed, so its comma starts a new line, and that line is
    // indented as well.
    const Raw in_list[] = {two_lines, Raw{"end\n"}};
    CHECK_EQ(render<"{:#?}">(core::Slice<const Raw>(in_list)), "[\n    one\n    two,\n    end\n    ,\n]");
}

TEST_CASE(nested_values_see_the_outer_settings) {
    const int values[] = {1, 22};
    // The width goes to each number and not to the whole list: 1 becomes two spaces and a 1, 22
    // gets one space.
    CHECK_EQ(render<"{:3?}">(core::Slice<const int>(values)), "[  1,  22]");
    // The # asks for the pretty layout and also for the 0x prefix on the numbers; 22 is 0x16.
    CHECK_EQ(render<"{:#x?}">(core::Slice<const int>(values)), "[\n    0x1,\n    0x16,\n]");
    // The sign counts towards the width, so -6 has room for two zeros while 5 gets three.
    CHECK_EQ(render<"{:04?}">(Point{5, -6}), "Point { x: 0005, y: -006 }");
}

// The shortcuts must give the same text as the step-by-step builders, including the bare name for
// no fields and the comma for an anonymous tuple of one.
TEST_CASE(one_call_forms_match_the_builders) {
    TestSink sink;
    Formatter f(sink);
    struct Case {
        Result (*render)(Formatter&);
        Str expected;
    };
    static const Case cases[] = {
        {[](Formatter& g) { return g.debug_struct_field1_finish("S", "a", 1); }, "S { a: 1 }"},
        {[](Formatter& g) { return g.debug_struct_field2_finish("S", "a", 1, "b", 2); }, "S { a: 1, b: 2 }"},
        {[](Formatter& g) { return g.debug_struct_field3_finish("S", "a", 1, "b", 2, "c", 3); },
         "S { a: 1, b: 2, c: 3 }"},
        {[](Formatter& g) { return g.debug_struct_field4_finish("S", "a", 1, "b", 2, "c", 3, "d", 4); },
         "S { a: 1, b: 2, c: 3, d: 4 }"},
        {[](Formatter& g) { return g.debug_struct_field5_finish("S", "a", 1, "b", 2, "c", 3, "d", 4, "e", 5); },
         "S { a: 1, b: 2, c: 3, d: 4, e: 5 }"},
        {[](Formatter& g) { return g.debug_tuple_field1_finish("T", 1); }, "T(1)"},
        {[](Formatter& g) { return g.debug_tuple_field2_finish("T", 1, 2); }, "T(1, 2)"},
        {[](Formatter& g) { return g.debug_tuple_field3_finish("T", 1, 2, 3); }, "T(1, 2, 3)"},
        {[](Formatter& g) { return g.debug_tuple_field4_finish("T", 1, 2, 3, 4); }, "T(1, 2, 3, 4)"},
        {[](Formatter& g) { return g.debug_tuple_field5_finish("T", 1, 2, 3, 4, 5); }, "T(1, 2, 3, 4, 5)"},
        {[](Formatter& g) {
             const Str names[] = {"a", "b"};
             int one = 1;
             Str two = "2";
             // DebugValue hides the type of each value, which lets an int and a Str share one
             // array. The names pair with the values by position.
             const DebugValue values[] = {one, two};
             return g.debug_struct_fields_finish("S", names, values);
         },
         "S { a: 1, b: \"2\" }"},
        {[](Formatter& g) { return g.debug_struct_fields_finish("S", {}, {}); }, "S"},
        {[](Formatter& g) {
             int one = 1;
             const DebugValue values[] = {one};
             return g.debug_tuple_fields_finish("", values);
         },
         "(1,)"},
        {[](Formatter& g) { return g.debug_tuple_fields_finish("T", {}); }, "T"},
    };
    for (const Case& c : cases) {
        // The cases share one sink, so what the previous one wrote has to go first.
        sink.clear();
        CHECK(c.render(f).is_ok());
        CHECK_EQ(sink.str(), c.expected);
    }
}

TEST_CASE(core_types_have_debug_forms) {
    CHECK_EQ(render<"{:?}">(core::Option<int>(core::Some(3))), "Some(3)");
    CHECK_EQ(render<"{:?}">(core::Option<int>()), "None");
    CHECK_EQ(render<"{:#?}">(core::Option<int>(core::Some(3))), "Some(\n    3,\n)");
    int referenced = 4;
    // An Option of a reference prints the value referred to, not an address.
    CHECK_EQ(render<"{:?}">(core::Option<int&>(referenced)), "Some(4)");

    CHECK_EQ(render<"{:?}">(core::Result<int, Str>(core::Ok(1))), "Ok(1)");
    CHECK_EQ(render<"{:?}">(core::Result<int, Str>(core::Err(Str("no")))), "Err(\"no\")");
    // A success without a value prints as the empty tuple.
    CHECK_EQ(render<"{:?}">(core::Result<void, int>(core::Ok())), "Ok(())");

    core::panic::Location here = core::panic::Location::internal_constructor("a/b.cpp", 3, 9);
    CHECK_EQ(render<"{:?}">(here), "Location { file: \"a/b.cpp\", line: 3, col: 9 }");
    const Str message_pieces[] = {"boom"};
    // One literal piece and no arguments make a message that is the plain text boom.
    core::fmt::Arguments message(message_pieces, core::Slice<const core::fmt::ArgumentV1>());
    // The message is passed by pointer because it may be absent. It prints as Some(boom) without
    // quotes, being formatted text and not a string value.
    core::panic::PanicInfo info(core::panic::PayloadRef(), &message, here, true);
    CHECK_EQ(render<"{:?}">(info),
             "PanicInfo { payload: Any { .. }, message: Some(boom), location: Location { file: \"a/b.cpp\", line: 3, "
             "col: 9 }, can_unwind: true }");
    // A null message pointer prints as None.
    core::panic::PanicInfo bare(core::panic::PayloadRef(), nullptr, here, false);
    CHECK(zt::contains(render<"{:?}">(bare), "message: None, "));

    CHECK_EQ(render<"{:?}">(core::fmt::Alignment::Center), "Center");
    CHECK_EQ(render<"{:?}">(core::fmt::Error{}), "Error");
}

TEST_CASE(sink_errors_stop_the_builder) {
    // Fail at every possible write of a pretty nested value: the builder
    // makes no call after the failing one and reports the error.
    const Point points[] = {{1, 2}, {3, 4}};
    for (int fail_after = 0; fail_after < 40; ++fail_after) {
        TestSink sink;
        // The number of writes that succeed before the sink fails: with 0 the very first call
        // fails.
        sink.fail_after = fail_after;
        Formatter f(sink);
        // There is no format string to carry the #, so the flag is set by hand. FLAG_ALTERNATE is
        // a bit position and not a mask, hence the shift.
        f.set_flags(1u << core::fmt::FLAG_ALTERNATE);
        Result r = f.debug_list().entries(points).finish();
        // Once fail_after reaches the number of writes the value needs, the failure never happens
        // and the result must be ok.
        if (sink.calls > fail_after) {
            CHECK(r.is_err());
            // The failing call is the last one. With fail_after at 3, the fourth call fails and
            // the count must stay at 4.
            CHECK_EQ(sink.calls, fail_after + 1);
        } else {
            CHECK(r.is_ok());
        }
    }
    // A failed map makes no discipline checks: a lone key is no panic then.
    TestSink sink;
    // The map's opening brace is the first write, so the builder has failed before either key is
    // given.
    sink.fail_after = 0;
    Formatter f(sink);
    CHECK(f.debug_map().key(1).key(2).finish().is_err());
}

TEST_CASE(map_misuse_and_field_count_mismatch_panic) {
    struct Case {
        void (*body)();
        Str message;
    };
    // Three cases break the order of a map, which is key, then value, then finish; the last gives
    // two names but one value. Each body makes its own sink, since a lambda that converts to a
    // function pointer cannot capture one.
    static const Case cases[] = {
        {[] {
             TestSink sink;
             Formatter f(sink);
             (void)f.debug_map().key(1).key(2);
         },
         "attempted to begin a new map entry without completing the previous one"},
        {[] {
             TestSink sink;
             Formatter f(sink);
             (void)f.debug_map().value(1);
         },
         "attempted to format a map value before its key"},
        {[] {
             TestSink sink;
             Formatter f(sink);
             (void)f.debug_map().entry(1, 2).key(3).finish();
         },
         "attempted to finish a map with a partial entry"},
        {[] {
             TestSink sink;
             Formatter f(sink);
             const Str names[] = {"a", "b"};
             int one = 1;
             // One value against two names must stop with a panic; the message shows 2 on the left
             // for the names and 1 on the right for the values.
             const DebugValue values[] = {one};
             (void)f.debug_struct_fields_finish("S", names, values);
         },
         "assertion failed: `(left == right)`\n  left: `2`,\n right: `1`"},
    };
    for (const Case& c : cases) {
        zt::ChildResult child = zt::run_in_child(c.body);
        // Anything but a normal exit with status 0 counts as a panic here, whether a signal or
        // another status ended the child.
        CHECK(!(child.exited && child.status == 0));
        // The error output holds more than the message, such as the position, so the test looks
        // for the message inside it.
        CHECK(zt::contains(child.err_str(), c.message));
        // The position is the caller's, in this file.
        CHECK(zt::contains(child.err_str(), "builders_test.cpp"));
    }
}
