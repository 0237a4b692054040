#include "zeph/sys/unix/args.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"

using alloc::string::String;
using core::Str;
using core::usize;
using zeph::ffi::OsString;
namespace args = zeph::sys::unix_::args;

namespace {

Str text(const OsString& s) { return Str(reinterpret_cast<const char*>(s.as_os_str().as_bytes().data()), s.len()); }

template <core::fmt::FixedString S, class T> String render(const T& value) { return alloc::fmt::format<S>(value); }

}  // namespace

namespace zt {
inline Shown show(const String& s) { return show(s.as_str()); }
}  // namespace zt

TEST_CASE(count_and_vector_decide_how_many_arguments_there_are) {
    static const char* three[] = {"a", "b", "c", nullptr};
    static const char* holed[] = {"a", nullptr, "c", nullptr};
    struct Row {
        core::isize argc;
        const char* const* argv;
        usize expected;
    };
    const Row rows[] = {
        {0, nullptr, 0},  // nothing stored: a program that did not start through the library
        {3, nullptr, 0},  // no vector, whatever the count
        {0, three, 0},   {-1, three, 0}, {2, three, 2},
        {3, three, 3},   {3, holed, 1},  // the list ends at a removed (null) argument
    };
    for (const Row& row : rows) {
        args::init(row.argc, row.argv);
        args::Args a = args::args();
        CHECK_EQ(a.len(), row.expected);
        usize n = 0;
        while (a.next().is_some()) ++n;
        CHECK_EQ(n, row.expected);
    }
}

TEST_CASE(arguments_are_copies_taken_from_either_end) {
    static char first[] = "prog";
    static char second[] = "--name=x y";
    static char third[] = "\xFF\x01";
    static char* argv[] = {first, second, third, nullptr};
    args::init(3, argv);
    args::Args a = args::args();
    // Changing the process's own argument memory later does not reach the
    // snapshot.
    first[0] = 'P';
    CHECK_EQ(render<"{:?}">(a), "[\"prog\", \"--name=x y\", \"\\xFF\\u{1}\"]");

    core::Option<OsString> back = a.next_back();
    CHECK(back.is_some() && text(back.unwrap_unchecked()) == "\xFF\x01");
    CHECK_EQ(a.len(), usize{2});
    core::Option<OsString> front = a.next();
    CHECK(front.is_some() && text(front.unwrap_unchecked()) == "prog");
    CHECK_EQ(render<"{:?}">(a), "[\"--name=x y\"]");
    CHECK(a.next_back().is_some_and([](const OsString& s) { return text(s) == "--name=x y"; }));
    CHECK(a.next().is_none());
    CHECK(a.next_back().is_none());
    CHECK_EQ(render<"{:?}">(a), "[]");

    // A new snapshot sees the change, and a range-for walks it in order.
    String seen;
    for (OsString& arg : args::args()) {
        seen.push_str(text(arg));
        seen.push('|');
    }
    CHECK_EQ(seen, "Prog|--name=x y|\xFF\x01|");
}
