/*
 * Checks when a text that is either borrowed or owned changes state: appending to a non-empty
 * borrowed text makes it owned, while an empty side lets the other side's text and state stand.
 * Comparing data pointers shows that no bytes were copied.
 */
#include "alloc/borrow/cow.hpp"

#include "tests/harness/harness.hpp"

using alloc::borrow::Cow;
using alloc::string::String;
using core::Str;

TEST_CASE(appending_copies_a_borrowed_text_once) {
    Cow<Str> a = Cow<Str>::Borrowed("a");
    a += Str("b");
    CHECK(a.is_owned());
    CHECK(a == Str("ab"));
    CHECK(a.to_mut().capacity() >= 2);
    a += Str("");
    CHECK(a == Str("ab"));
    a += Cow<Str>::Borrowed("cd");
    CHECK(a == Str("abcd"));
}

TEST_CASE(an_empty_left_side_becomes_the_right_side) {
    // An empty owned string is dropped for a borrowed right side.
    Cow<Str> empty_owned = Cow<Str>::Owned(String::new_());
    static const char B[] = "b";
    empty_owned += Str(B, 1);
    CHECK(empty_owned.is_borrowed());
    // The same address shows that B itself is borrowed, not a copy with equal text.
    CHECK(empty_owned.as_str().data() == B);

    Cow<Str> empty = Cow<Str>::Borrowed("");
    Cow<Str> owned_rhs = Cow<Str>::Owned(String::from("x"));
    empty += owned_rhs;
    CHECK(empty.is_owned() && empty == Str("x"));

    // Appending nothing leaves a borrowed text borrowed.
    Cow<Str> kept = Cow<Str>::Borrowed("k");
    kept += Cow<Str>::Borrowed("");
    CHECK(kept.is_borrowed() && kept == Str("k"));
}

TEST_CASE(into_owned_and_clone) {
    Cow<Str> b = Cow<Str>::Borrowed("text");
    Cow<Str> c = b.clone();
    CHECK(c.is_borrowed() && c.as_str().data() == b.as_str().data());
    // Moving from b leaves s with its own copy, since b only borrowed the literal.
    String s = core::move(b).into_owned();
    CHECK(s == Str("text"));
    Cow<Str> o = Cow<Str>::Owned(String::from("own"));
    CHECK(o.clone().is_owned());
}
