/*
 * Checks how a formatting request turns into writes on a sink, from two directions. Some cases
 * assemble Arguments by hand from text pieces, type-erased argument records and specs, pass them
 * to core::fmt::write, and check the sink's text and call count. Others give a format string to
 * render or format_args, which covers the compile-time parsing along with the renderers. The small
 * renderers defined first serve the hand-built requests: one records the Formatter settings it
 * receives, another forwards to pad.
 */
#include "core/fmt/formatter.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::Str;
using core::usize;
using core::fmt::Alignment;
using core::fmt::ArgSpec;
using core::fmt::Arguments;
using core::fmt::ArgumentV1;
using core::fmt::CountSpec;
using core::fmt::Formatter;
using core::fmt::Result;
using zt::render;
using zt::TestSink;

namespace {

// A renderer that records the settings it was called with.
struct Probe {
    mutable core::Option<usize> width, precision;
    mutable core::u32 flags = 0;
    mutable core::char_ fill = 0;
};

// The driver gets this function together with an untyped address, so the cast holds only if the
// ArgumentV1 entry was built from a Probe; the compiler cannot check the pairing.
Result probe_fmt(const void* value, Formatter& f) {
    const Probe& p = *static_cast<const Probe*>(value);
    p.width = f.width();
    p.precision = f.precision();
    p.flags = f.flags();
    p.fill = f.fill();
    return f.write_str("P");
}

Result str_fmt(const void* value, Formatter& f) { return f.pad(*static_cast<const Str*>(value)); }

struct Point {
    int x, y;
};

}  // namespace

// Has to be declared before a Point is first formatted, since a template may not be specialised
// after it was implicitly instantiated. The nested request writes through the same Formatter, so
// its text lands in place.
template <> struct core::fmt::Display<Point> {
    static Result fmt(const Point& p, Formatter& f) {
        return f.write_fmt(core::fmt::format_args<"({}, {})">(p.x, p.y));
    }
};

TEST_CASE(driver_writes_pieces_and_arguments_in_order) {
    TestSink sink;
    Str value = "X";
    const Str pieces[] = {"a", "b"};
    const ArgumentV1 args[] = {{&value, &str_fmt}};
    CHECK(core::fmt::write(sink, Arguments(pieces, args)).is_ok());
    CHECK_EQ(sink.str(), "aXb");
    CHECK_EQ(sink.calls, 3);

    // An empty first piece costs no sink call; the final piece is written even when empty.
    sink.clear();
    const Str leading_empty[] = {"", ""};
    CHECK(core::fmt::write(sink, Arguments(leading_empty, args)).is_ok());
    CHECK_EQ(sink.str(), "X");
    CHECK_EQ(sink.calls, 2);

    // The empty request writes nothing and succeeds.
    sink.clear();
    CHECK(core::fmt::write(sink, Arguments(core::Slice<const Str>(), core::Slice<const ArgumentV1>())).is_ok());
    CHECK_EQ(sink.calls, 0);
}

TEST_CASE(driver_resolves_counts_from_arguments) {
    TestSink sink;
    Probe probe;
    usize five = 5;
    const ArgumentV1 args[] = {{&probe, &probe_fmt}, ArgumentV1::from_usize(five)};
    const Str pieces[] = {""};
    // Width from a count argument; precision naming an ordinary argument is absent.
    const ArgSpec specs[] = {{0, U'*', Alignment::Center, 1u << core::fmt::FLAG_ALTERNATE, CountSpec::FromArgument(0),
                              CountSpec::FromArgument(1)}};
    CHECK(core::fmt::write(sink, Arguments(pieces, args, specs)).is_ok());
    // The spec's first count, for precision, names entry 0 and its second, for width, names entry
    // 1. Entry 1 was made by from_usize, so width becomes 5; entry 0 is the probe, not a count,
    // which yields no precision instead of an error.
    CHECK(probe.width == core::Some(usize{5}));
    CHECK(probe.precision.is_none());
    CHECK_EQ(probe.flags, 4u);
    CHECK_EQ(probe.fill, U'*');
}

TEST_CASE(driver_stops_at_first_error) {
    TestSink sink;
    sink.fail_after = 1;
    Str value = "X";
    const Str pieces[] = {"a", "b"};
    const ArgumentV1 args[] = {{&value, &str_fmt}};
    CHECK(core::fmt::write(sink, Arguments(pieces, args)).is_err());
    CHECK_EQ(sink.str(), "a");
    // The refused write of the argument counts as the second call; the driver returns there
    // without trying b.
    CHECK_EQ(sink.calls, 2);
}

// One argument between packed pieces has a path of its own: every shape of
// pieces, and a failing sink at each of its writes.
TEST_CASE(driver_one_argument_shapes) {
    CHECK_EQ(render<"{}">(7), "7");
    CHECK_EQ(render<"a{}">(7), "a7");
    CHECK_EQ(render<"{}b">(-7), "-7b");
    CHECK_EQ(render<"x = {}\n">(42), "x = 42\n");
    CHECK_EQ(render<"{:>3}|">(7), "  7|");
    // The request needs three writes, so 0, 1 and 2 successes make each of them fail once. With
    // fail_after 1, a succeeds, 7 is refused, and calls is 2.
    for (int fail_after = 0; fail_after < 3; ++fail_after) {
        TestSink sink;
        sink.fail_after = fail_after;
        CHECK(core::fmt::write<"a{}b">(sink, 7).is_err());
        CHECK_EQ(sink.calls, fail_after + 1);
    }
}

TEST_CASE(pad_truncates_and_aligns) {
    struct Case {
        Str got, want;
    };
    // Precision cuts before width pads: hello becomes hel, and the three free columns of six split
    // into one left and two right. Both count characters, not bytes, so the two-byte é still gets
    // two pads to reach 3. Width does not shorten text, as hello at width 2 shows.
    const Case cases[] = {
        {render<"{:*^6.3}">(Str("hello")), "*hel**"},
        {render<"{:2}">(Str("hello")), "hello"},
        {render<"{:3}|">(Str("é")), "é  |"},
        {render<"{:>3}">(Str("é")), "  é"},
        {render<"{:.0}|">(Str("abc")), "|"},
        {render<"{:.2}">(Str("éèa")), "éè"},
        {render<"{:-<5}">("ab"), "ab---"},
        {render<"{:🦀^5}">("ab"), "🦀ab🦀🦀"},
        {render<"{:^4}|">(true), "true|"},
        {render<"{:>6}">(false), " false"},
    };
    for (const Case& c : cases) CHECK_EQ(c.got, c.want);
}

TEST_CASE(char_display) {
    CHECK_EQ(render<"{}">(U'x'), "x");
    CHECK_EQ(render<"{:2.0}|">(U'x'), "  |");
    CHECK_EQ(render<"{:^3}">(U'ж'), " ж ");
    CHECK_EQ(render<"{}{}">(U'€', 'a'), "€a");
}

TEST_CASE(pointer_form) {
    const void* p = reinterpret_cast<const void*>(usize{0x1234});
    CHECK_EQ(render<"{:p}">(p), "0x1234");
    // With # the digits are zero-filled. Without a width that means 18 columns, 0x plus sixteen
    // digits; an explicit 10 includes the prefix and leaves eight digits.
    CHECK_EQ(render<"{:#p}">(p), "0x0000000000001234");
    CHECK_EQ(render<"{:#10p}">(p), "0x00001234");
    CHECK_EQ(render<"{:>8p}|">(p), "  0x1234|");
    CHECK_EQ(render<"{:p}">(static_cast<const void*>(nullptr)), "0x0");
}

TEST_CASE(nested_arguments_ignore_outer_settings) {
    CHECK_EQ(render<"[{:>10}]">(core::fmt::format_args<"{}-{}">(Str("a"), Str("b"))), "[a-b]");
}

TEST_CASE(error_display_and_debug) {
    CHECK_EQ(render<"{:<50}|">(core::fmt::Error{}), "an error occurred when formatting an argument     |");
    CHECK_EQ(render<"{:?}">(core::fmt::Error{}), "Error");
}

TEST_CASE(as_str_and_estimated_capacity) {
    const Str one[] = {"ab"};
    const Str two[] = {"", "x"};
    const Str ten[] = {"0123456789"};
    usize n = 1;
    const ArgumentV1 arg[] = {ArgumentV1::from_usize(n)};
    CHECK(Arguments(one, core::Slice<const ArgumentV1>()).as_str() == core::Some(Str("ab")));
    CHECK(Arguments(core::Slice<const Str>(), core::Slice<const ArgumentV1>()).as_str() == core::Some(Str("")));
    CHECK(Arguments(two, arg).as_str().is_none());
    CHECK_EQ(Arguments(one, core::Slice<const ArgumentV1>()).estimated_capacity(), 2u);
    // With arguments the expected estimate is twice the literal text, 10 bytes giving 20, but 0
    // when the request opens with an argument and has as little text as the 1 byte here.
    CHECK_EQ(Arguments(two, arg).estimated_capacity(), 0u);
    CHECK_EQ(Arguments(ten, arg).estimated_capacity(), 20u);
}

// Compiled requests carry their pieces packed (lengths, then the text); the
// same questions get the answers of the equivalent Str pieces, empty pieces
// and a missing trailing piece included.
namespace {

struct PieceFacts {
    usize count;
    core::Option<Str> text;
    usize capacity;
    Str first;
};
// first_piece is asked for only when a piece exists; the - keeps a request without pieces distinct
// from one whose first piece is empty.
PieceFacts facts(const Arguments& args) {
    return PieceFacts{args.piece_count(), args.as_str(), args.estimated_capacity(),
                      args.piece_count() == 0 ? Str("-") : args.first_piece()};
}

}  // namespace

TEST_CASE(packed_pieces_read_like_str_pieces) {
    int x = 7;
    struct Case {
        PieceFacts got;
        usize count;
        core::Option<Str> text;
        usize capacity;
        Str first;
    };
    // In the last case {{ folds to one brace, so the pieces are a, an empty one and bc{, with
    // nothing stored after the final placeholder: 3 pieces and 4 bytes, doubled to 8.
    const Case cases[] = {
        {facts(core::fmt::format_args<"ab">()), 1, core::Some(Str("ab")), 2, "ab"},
        {facts(core::fmt::format_args<"">()), 0, core::Some(Str("")), 0, "-"},
        {facts(core::fmt::format_args<"{}x">(x)), 2, core::None, 0, ""},
        {facts(core::fmt::format_args<"0123456789{}">(x)), 1, core::None, 20, "0123456789"},
        {facts(core::fmt::format_args<"a{}{}bc{{{}">(x, x, x)), 3, core::None, 8, "a"},
    };
    for (const Case& c : cases) {
        CHECK_EQ(c.got.count, c.count);
        CHECK(c.got.text == c.text);
        CHECK_EQ(c.got.capacity, c.capacity);
        CHECK(c.got.first == c.first);
    }
    CHECK_EQ(render<"a{}{}bc{{{}|{:>3}">(1, 2, 3, 4), "a12bc{3|  4");
}

TEST_CASE(front_end_compiles_specifications) {
    // Literal braces, positional arguments and nested user types.
    CHECK_EQ(render<"{{{}}}">(Str("a")), "{a}");
    CHECK_EQ(render<"}}{1}{0}{1}{{">(Str("a"), Str("b")), "}bab{");
    CHECK_EQ(render<"p = {}!">(Point{1, 2}), "p = (1, 2)!");
    CHECK_EQ(render<"">(), "");
    CHECK_EQ(render<"plain">(), "plain");

    // Width and precision from arguments, with any integer type.
    CHECK_EQ(render<"{:1$}|">(Str("ab"), 4), "ab  |");
    CHECK_EQ(render<"{:>1$.2$}|">(Str("abcdef"), 5, 2), "   ab|");
    // The .* form takes two arguments in turn, the precision 1 and then abc, so the next
    // placeholder continues with z.
    CHECK_EQ(render<"{:.*}|{}">(1, Str("abc"), Str("z")), "a|z");
    CHECK_EQ(render<"{:0$}|">(3), "  3|");
}

TEST_CASE(front_end_uses_no_specifications_for_plain_placeholders) {
    using Plain = core::fmt::rt::Compiled<"a{}b{:?}", 2>;
    static_assert(Plain::simple && Plain::piece_count == 2 && Plain::slot_count == 2);
    using Reordered = core::fmt::rt::Compiled<"{1}{0}", 2>;
    static_assert(!Reordered::simple && Reordered::slot_count == 2);
    using Shared = core::fmt::rt::Compiled<"{0}{0}{0:?}", 1>;
    // Slots are shared by argument and kind of rendering: three placeholders over argument 0 need
    // one Display and one Debug slot, yet three specs.
    static_assert(!Shared::simple && Shared::slot_count == 2 && Shared::spec_count == 3);
    using Star = core::fmt::rt::Compiled<"{:.*}", 2>;
    static_assert(Star::parsed.slots[0].kind == core::fmt::rt::Kind::Count && Star::parsed.slots[1].arg == 1);
    // And each shape renders what its string asks for.
    CHECK_EQ(render<"a{}b{:?}">(1, Str("x")), "a1b\"x\"");
    CHECK_EQ(render<"{1}{0}">(1, 2), "21");
    CHECK_EQ(render<"{0}{0}{0:?}">(Str("q")), "qq\"q\"");
    CHECK_EQ(render<"{:.*}">(2, Str("abc")), "ab");
}

TEST_CASE(formatter_restores_settings_after_failure_free_paths) {
    TestSink sink;
    Formatter f(sink);
    f.set_fill(U'*');
    f.set_width(usize{8});
    f.set_flags(1u << core::fmt::FLAG_SIGN_AWARE_ZERO_PAD);
    // Passing false marks the number as negative. The 0x prefix stays out because the alternate
    // flag is unset, so sign and digit take two of the eight columns and six zeros fill the rest.
    CHECK(f.pad_integral(false, "0x", "5").is_ok());
    CHECK_EQ(sink.str(), "-0000005");
    // The padding above used 0 although the fill is *, so the caller's fill and unset alignment
    // must still be in place afterwards.
    CHECK_EQ(f.fill(), U'*');
    CHECK(f.align().is_none());
}
