/*
 * Checks that formatting into a new string reserves a sensible capacity, renders the right text
 * and panics if a renderer fails. The capacity cases build Arguments by hand from literal pieces
 * and type-erased value and function pairs, which gives control over the estimate; the other text
 * cases go through compile-time format strings.
 */
#include "alloc/fmt.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"

using alloc::string::String;
using core::Str;
using core::usize;
using core::fmt::Arguments;
using core::fmt::ArgumentV1;

namespace {

// The pointer arrives without its type, so this may only be paired with the address of a Str, as
// in `one` below.
core::fmt::Result str_fmt(const void* value, core::fmt::Formatter& f) { return f.pad(*static_cast<const Str*>(value)); }

// A renderer that fails on its own, although the sink accepted everything.
core::fmt::Result failing_fmt(const void*, core::fmt::Formatter&) { return core::fmt::Error{}; }

}  // namespace

TEST_CASE(format_sizes_the_string_from_the_estimate) {
    Str x = "x";
    const ArgumentV1 one[] = {{&x, &str_fmt}};
    struct Case {
        Arguments args;
        const char* text;
        usize capacity;
    };
    const Str ab[] = {"ab"};
    // The empty first piece puts the argument at the front: "", then the argument x, then "x"
    // gives "xx". With an estimate of 0, the capacity of 8 comes from the string's first growth.
    const Str leading_placeholder[] = {"", "x"};
    // Ten literal bytes double to an estimate of 20, and the 11-byte result fits without growing.
    const Str ten_bytes[] = {"0123456789"};
    const Case cases[] = {
        // Constant text: copied, exactly its length.
        {Arguments(ab, core::Slice<const ArgumentV1>()), "ab", 2},
        {Arguments(core::Slice<const Str>(), core::Slice<const ArgumentV1>()), "", 0},
        // Starts with a placeholder and has little text: no guess.
        {Arguments(leading_placeholder, one), "xx", 8},
        // Twice the literal text.
        {Arguments(ten_bytes, one), "0123456789x", 20},
    };
    for (const Case& c : cases) {
        String s = alloc::fmt::format(c.args);
        CHECK_EQ(s.as_str(), c.text);
        CHECK_EQ(s.capacity(), c.capacity);
    }
    // The estimate itself, before any growth.
    CHECK_EQ(Arguments(leading_placeholder, one).estimated_capacity(), usize{0});
    CHECK_EQ(alloc::fmt::format_inner(Arguments(ab, core::Slice<const ArgumentV1>())).capacity(), usize{2});
}

TEST_CASE(format_with_a_format_string) {
    String s = alloc::fmt::format<"{}+{}={:>4}">(1, 2, 3);
    CHECK_EQ(s.as_str(), "1+2=   3");
    String plain = alloc::fmt::format<"plain">();
    CHECK_EQ(plain.as_str(), "plain");
    String nested = alloc::fmt::format<"[{}]">(String::from("nested"));
    CHECK_EQ(nested.as_str(), "[nested]");
}

TEST_CASE(a_renderer_error_panics) {
    // The panic ends the process it happens in, so it runs in a child and the message is read from
    // its error output.
    zt::ChildResult r = zt::run_in_child([] {
        int unused = 0;
        const ArgumentV1 args[] = {{&unused, &failing_fmt}};
        const Str pieces[] = {"a"};
        (void)alloc::fmt::format(Arguments(pieces, args));
    });
    CHECK(zt::contains(r.err_str(), "'a formatting trait implementation returned an error: Error'"));
}
