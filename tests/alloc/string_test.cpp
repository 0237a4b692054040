/*
 * Checks the growable UTF-8 text type through its bytes, lengths, capacities and buffer pointers.
 * The cases build strings from literals, grow them by characters, views or formatted output, and
 * compare the result through as_str(). Others hand the buffer to a byte vector and back, cut text
 * at character boundaries, and sort. The cut inside a character runs in a child process, whose
 * error text is then searched.
 */
#include "alloc/string.hpp"

#include "alloc/slice.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using alloc::string::String;
using core::usize;

TEST_CASE(push_appends_utf8_of_every_length) {
    struct Case {
        core::char_ c;
        const char* bytes;
    };
    const Case cases[] = {
        {U'a', "a"},
        {U'\u00e9', "\xc3\xa9"},
        {U'\u20ac', "\xe2\x82\xac"},
        {U'\U0001F600', "\xf0\x9f\x98\x80"},
    };
    String s;
    for (const Case& c : cases) {
        String one;
        one.push(c.c);
        CHECK_EQ(one.as_str(), c.bytes);
        s.push(c.c);
    }
    // The four characters take 1, 2, 3 and 4 bytes, and len() counts bytes, hence 10.
    CHECK_EQ(s.len(), usize{10});
    CHECK_EQ(s.as_str(), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST_CASE(a_string_is_a_sink_that_never_fails) {
    String s = String::from("x");
    // A sink by its operations alone: no interface pointer inside.
    static_assert(sizeof(String) == 3 * sizeof(usize));
    core::fmt::SinkAdapter<String> sink(s);
    CHECK(sink.write_str(" = ").is_ok());
    CHECK(sink.write_char(U'\u00b5').is_ok());
    CHECK(core::fmt::write<"{:>5}|{:#x}">(s, 42, 255).is_ok());
    CHECK_EQ(s.as_str(), "x = \xc2\xb5   42|0xff");

    // A String renders as its text, padded like any text.
    CHECK_EQ(zt::render<"[{:<6}]">(String::from("ab")), "[ab    ]");

    // Appending a view of itself.
    String twice = String::from("abc");
    // The argument points into the buffer that this push may have to replace, so the text must
    // survive the growth: 3 bytes become 6, then 12.
    twice.push_str(twice.as_str());
    twice.push_str(twice.as_str());
    CHECK_EQ(twice.as_str(), "abcabcabcabc");
}

TEST_CASE(copies_and_conversions) {
    String empty;
    // An empty string owns no allocation, yet its data pointer is not null: it is the address 1.
    CHECK_EQ(reinterpret_cast<usize>(empty.as_str().data()), usize{1});
    CHECK(empty.as_str() == "");

    String s = String::from("hello");
    CHECK_EQ(s.capacity(), usize{5});
    String c = s.clone();
    CHECK(c == s);
    CHECK(c.as_str().data() != s.as_str().data());

    alloc::vec::Vec<core::u8> bytes = s.into_bytes();
    CHECK(s.is_empty());
    CHECK_EQ(bytes.len(), usize{5});
    String back = String::from_utf8_unchecked(core::move(bytes));
    CHECK_EQ(back.as_str(), "hello");
}

TEST_CASE(truncate_only_at_character_boundaries) {
    String s = String::from("a\xc3\xa9z");
    // The accented letter fills bytes 1 and 2, so 3 is a boundary and only the z goes. The cut at
    // 2 further down lands inside that letter.
    s.truncate(3);
    CHECK_EQ(s.as_str(), "a\xc3\xa9");
    s.truncate(10);
    CHECK_EQ(s.len(), usize{3});

    zt::ChildResult r = zt::run_in_child([] {
        String t = String::from("a\xc3\xa9");
        t.truncate(2);
    });
    CHECK(zt::contains(r.err_str(), "'assertion failed: self.is_char_boundary(new_len)'"));
}

TEST_CASE(strings_compare_and_sort_as_written) {
    using alloc::string::String;
    alloc::vec::Vec<String> words;
    for (const char* w : {"pear", "Apple", "fig", "apple", "", "figs"})
        words.push(String::from(core::Str::from_c_str(w)));
    alloc::slice::sort(words);
    // Byte order puts 'A' (0x41) before 'a' (0x61), and a prefix such as fig before figs.
    const char* sorted[] = {"", "Apple", "apple", "fig", "figs", "pear"};
    for (core::usize i = 0; i < words.len(); ++i) CHECK_EQ(words[i].as_str(), sorted[i]);
    // Against views, on either side.
    CHECK(words[1] < core::Str("apple") && core::Str("apple") <= words[2] && core::Str("b") > words[2]);
    CHECK(String::from("b") > String::from("abc"));
}
