/*
 * Checks path parsing, comparison, editing and formatting on literal inputs, mostly through tables
 * whose rows give a path and the expected text. The helpers turn paths, optional parts and
 * components into strings, so a failed check compares readable values. Component iteration is the
 * base of the rest: it is first checked forwards, backwards and mixed, and then equality, order,
 * hashing, prefix queries and map lookup are expected to follow the same component view, not the
 * raw bytes. The tests share no mutable state, so their order does not matter.
 */
#include "zeph/path.hpp"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"
#include "zeph/collections/hash/map.hpp"

using alloc::string::String;
using alloc::vec::Vec;
using core::Option;
using core::Str;
using core::u8;
using core::usize;
using zeph::ffi::OsStr;
using zeph::path::Component;
using zeph::path::Components;
using zeph::path::Path;
using zeph::path::PathBuf;

namespace {

// The bytes need not be UTF-8: the rows with \xff pass through here too.
Str text(OsStr s) { return zt_support::str_of(s.as_bytes()); }
Str text(Path p) { return text(p.as_os_str()); }
Str text(const PathBuf& p) { return text(p.as_os_str()); }

// "none" for a missing value, else its bytes.
Str opt(Option<OsStr> s) { return s.is_some() ? text(s.unwrap_unchecked()) : Str("none"); }
// A path literally called "none" would look the same as a missing one, so no row may use that
// name. A present but empty path gives "", which stays distinct from "none".
Str opt(Option<Path> p) { return p.is_some() ? text(p.unwrap_unchecked()) : Str("none"); }

// The components as "/|a|..", from the front.
String joined(Path p) {
    // The root counts as a part of its own, spelled "/", so "/a//b" gives "/|a|b" while "a/b"
    // gives "a|b".
    String out;
    bool first = true;
    for (OsStr part : p.iter()) {
        if (!first) out.push_str("|");
        out.push_str(text(part));
        first = false;
    }
    return out;
}

// The Debug form names the kind as well as the text, so a CurDir and a Normal component can't be
// mistaken for each other when the strings are compared.
String debug(const Component& c) { return alloc::fmt::format<"{:?}">(c); }

}  // namespace

// Cases where pathlib.PurePosixPath and this parser follow the same rules
// (computed with Python 3); "?" marks a column where they differ (Python's
// parent of "a" is ".", its suffix rules for a trailing dot differ, it
// takes ".." as a file name), which the tests below cover by the rules of
// this library.
TEST_CASE(agrees_with_pathlib_where_the_rules_agree) {
    // In name, stem and ext a null pointer means that the value must be missing. The columns parts
    // and parent are turned into a Str directly and so must not be null.
    struct Row {
        const char* path;
        const char* parts;
        const char* name;
        const char* stem;
        const char* ext;
        const char* parent;
    };
    // The literals with \xff are split before the "c" because a hex escape takes every hex digit
    // that follows, and "c" is one.
    static const Row rows[] = {
        {"/", "/", nullptr, nullptr, nullptr, "?"},
        {"/a", "/|a", "a", "a", nullptr, "/"},
        {"a", "a", "a", "a", nullptr, "?"},
        {"a/b", "a|b", "b", "b", nullptr, "a"},
        {"a//b/", "a|b", "b", "b", nullptr, "a"},
        {"///a//b///", "/|a|b", "b", "b", nullptr, "/a"},
        {"/a/./b/.", "/|a|b", "b", "b", nullptr, "/a"},
        {"a/./b", "a|b", "b", "b", nullptr, "a"},
        {"../a", "..|a", "a", "a", nullptr, ".."},
        {"a/..", "a|..", nullptr, nullptr, nullptr, "?"},
        {"a/../b", "a|..|b", "b", "b", nullptr, "a/.."},
        {"foo.txt", "foo.txt", "foo.txt", "foo", "txt", "?"},
        {"dir/foo.tar.gz", "dir|foo.tar.gz", "foo.tar.gz", "foo.tar", "gz", "dir"},
        {".bashrc", ".bashrc", ".bashrc", ".bashrc", nullptr, "?"},
        {"a/.hidden.x", "a|.hidden.x", ".hidden.x", ".hidden", "x", "a"},
        {"x/y.z/", "x|y.z", "y.z", "y", "z", "x"},
        {"/usr/lib/", "/|usr|lib", "lib", "lib", nullptr, "/usr"},
        {"a b/c\xc3\xa9", "a b|c\xc3\xa9", "c\xc3\xa9", "c\xc3\xa9", nullptr, "a b"},
        {"b\xff"
         "c/d",
         "b\xff"
         "c|d",
         "d", "d", nullptr,
         "b\xff"
         "c"},
        {"..", "..", nullptr, nullptr, nullptr, "?"},
        {"a/b/...", "a|b|...", "...", "?", "?", "a/b"},
    };
    for (const Row& row : rows) {
        Path p{Str::from_c_str(row.path)};
        CHECK_EQ(joined(p), Str::from_c_str(row.parts));
        // Accepts anything for "?", and maps a null expectation to "none", the word opt gives for
        // a missing value.
        auto same = [](Str got, const char* want) {
            if (want != nullptr && strcmp(want, "?") == 0) return true;
            return got == Str::from_c_str(want == nullptr ? "none" : want);
        };
        CHECK(same(opt(p.file_name()), row.name));
        CHECK(same(opt(p.file_stem()), row.stem));
        CHECK(same(opt(p.extension()), row.ext));
        // pathlib renders the parent anew; here it is a view of the bytes
        // ("///a//b///" has the parent "///a"): equal by components.
        if (strcmp(row.parent, "?") != 0) CHECK(p.parent().unwrap() == Path(Str::from_c_str(row.parent)));
    }
}

// Every interleaving of next and next_back yields each component once, in
// order from its own end; the root and a leading "." are not taken twice
// and no byte of the body is lost.
TEST_CASE(every_interleaving_of_both_ends_yields_each_component_once) {
    // The inputs put separators and dots at the start, middle and end, where the front and back
    // cursors could meet inside skipped bytes. "a/./b/." has only two components to hand out,
    // although four pieces stand between its separators.
    static const char* const paths[] = {"/a",     "./a",  "/", ".",  "a",   "//a//b/", "./a/b/..", "a/./b/.",
                                        "/./a/.", "../x", "",  "./", "a/.", "/ab/cd",  "./.a/b",   "/../.."};
    for (const char* s : paths) {
        Path p{Str::from_c_str(s)};
        Vec<String> all;
        for (Component c : p.components()) all.push(debug(c));
        const usize n = all.len();
        // Each mask is one schedule: bit k picks the end that step k reads from. There are n + 1
        // bits because one more step is needed to see the end, so "/a" with two components runs 8
        // schedules. The count doubles with each component, so long paths would make this slow.
        for (usize mask = 0; mask < (usize{1} << (n + 1)); ++mask) {
            Components it = p.components();
            Vec<String> front;
            Vec<String> back;
            for (usize step = 0;; ++step) {
                const bool from_back = ((mask >> step) & 1) != 0;
                Option<Component> c = from_back ? it.next_back() : it.next();
                // Only None ends the loop, so the final call may come from either end, depending
                // on the last bit of the mask.
                if (c.is_none()) break;
                (from_back ? back : front).push(debug(c.unwrap_unchecked()));
            }
            // Once exhausted, both ends must stay so, whichever end took the last component.
            CHECK(it.next().is_none());
            CHECK(it.next_back().is_none());
            // The total together with the two loops below proves that nothing is lost or repeated:
            // front must be a prefix of the full list, back a reversed suffix, and their lengths
            // add up to n.
            CHECK_EQ(front.len() + back.len(), n);
            // The extra bound on n keeps the index inside the full list if an iterator yields too
            // much; the length check has reported it by then.
            for (usize i = 0; i < front.len() && i < n; ++i) CHECK_EQ(front[i], all[i]);
            for (usize i = 0; i < back.len() && i < n; ++i) CHECK_EQ(back[i], all[n - 1 - i]);
        }
    }
}

// A "." survives only as the very first piece of a relative path: "./a" keeps CurDir, but "/./a"
// and "a/." drop it. ".." stays a component wherever it stands.
TEST_CASE(components_keep_only_a_leading_cur_dir_and_never_resolve_parent_dir) {
    struct Row {
        const char* path;
        const char* debug;
    };
    static const Row rows[] = {
        {"//a//b/", "[RootDir, Normal(\"a\"), Normal(\"b\")]"},
        {".", "[CurDir]"},
        {"./", "[CurDir]"},
        {"a/.", "[Normal(\"a\")]"},
        {"../a", "[ParentDir, Normal(\"a\")]"},
        {"./a", "[CurDir, Normal(\"a\")]"},
        {".a", "[Normal(\".a\")]"},
        {"/./a", "[RootDir, Normal(\"a\")]"},
        {"", "[]"},
    };
    for (const Row& row : rows) {
        Path p{Str::from_c_str(row.path)};
        Vec<Component> parts;
        for (Component c : p.components()) parts.push(c);
        String shown = alloc::fmt::format<"{:?}">(parts);
        CHECK_EQ(shown, Str::from_c_str(row.debug));
        // Backwards, the same in reverse.
        Vec<Component> reversed;
        Components it = p.components();
        // A range-for only walks forwards, so the backward pass calls next_back by hand until it
        // gives None.
        for (Option<Component> c = it.next_back(); c.is_some(); c = it.next_back()) reversed.push(c.unwrap_unchecked());
        CHECK_EQ(reversed.len(), parts.len());
        for (usize i = 0; i < parts.len() && i < reversed.len(); ++i) CHECK(reversed[i] == parts[parts.len() - 1 - i]);
    }
    // Formatting below must not consume this iterator, as it is advanced step by step further
    // down.
    Components it = Path("/a/b/").components();
    CHECK_EQ(alloc::fmt::format<"{:?}">(it), "Components([RootDir, Normal(\"a\"), Normal(\"b\")])");
    CHECK_EQ(alloc::fmt::format<"{:?}">(Path("a/b").iter()), "Iter([\"a\", \"b\"])");
    // as_path gives what is left without trailing separators or "." pieces, although those bytes
    // are still in the source.
    CHECK_EQ(text(Path("a/b/").components().as_path()), "a/b");
    CHECK_EQ(text(Path("a/./").components().as_path()), "a");
    // Takes the root, so the remainder turns from absolute to relative: "a/b". The next_back below
    // then takes "b" and leaves "a".
    it.next();
    CHECK_EQ(text(it.as_path()), "a/b");
    it.next_back();
    CHECK_EQ(text(it.as_path()), "a");
}

TEST_CASE(equality_and_ordering_are_by_components) {
    CHECK(Path("a/b") == Path("a//b/"));
    CHECK(Path("a/b") == Path("a/./b"));
    CHECK(Path("/a/b") == Path("//a/b/."));
    // A leading "." is a component, so it makes the paths unequal; and CurDir sorts before a
    // normal name, which gives the "less than" on the next line.
    CHECK(!(Path("./a/b") == Path("a/b")));
    CHECK(Path("./a/b") < Path("a/b"));
    CHECK(!(Path("a/b") < Path("a/b/")));
    struct Row {
        const char* left;
        const char* right;
        int order;
    };
    // "a/b." against "a/b/" tells the two orders apart: by bytes "." (0x2e) comes before "/"
    // (0x2f), but by components "b." is longer than "b" and so greater. A path that is a prefix of
    // the other sorts first, as "" does before ".".
    static const Row rows[] = {
        {"a/b", "a/c", -1},      {"a/bc", "a/b/c", 1},   {"a/b", "a/b/c", -1},  {"/a", "a", -1},
        {"a/..", "a/.b", -1},    {"a/./b", "a/b/c", -1}, {"x/../y", "x/y", -1}, {"a/b.", "a/b/", 1},
        {"/z", "/a/b", 1},       {"", ".", -1},          {"ab", "a", 1},        {"a/b\xff", "a/b/x", 1},
        {"a/bb/../c", "a/b", 1},
    };
    for (const Row& row : rows) {
        Path l{Str::from_c_str(row.left)};
        Path r{Str::from_c_str(row.right)};
        CHECK_EQ(Path::compare(l, r), row.order);
        // Swapping the sides must flip the sign exactly; compare is held to -1, 0 and 1, not just
        // to a sign.
        CHECK_EQ(Path::compare(r, l), -row.order);
        CHECK_EQ(l == r, row.order == 0);
    }
}

// A hasher that keeps what it is fed.
struct Recorder {
    // Each write ends in "|" and each number starts with "#", so the boundaries between calls show
    // up in the text and not only the bytes.
    String fed;
    void write(core::Slice<const u8> bytes) {
        fed.push_str(Str(reinterpret_cast<const char*>(bytes.data()), bytes.len()));
        fed.push_str("|");
    }
    void write_usize(usize n) { fed.push_str(alloc::fmt::format<"#{}">(n).as_str()); }
};

// Paths that compare equal must feed a hasher the same calls, or a hash map would miss them.
// Comparing the recorded input instead of a final hash value rules out chance collisions.
TEST_CASE(hashing_agrees_with_equality_in_one_pass) {
    auto hash = [](Path p) {
        Recorder r;
        p.hash(r);
        return core::move(r.fed);
    };
    // Pins the exact sequence: "a", then "b", then the number 2, with no separator fed.
    CHECK_EQ(hash("a/b"), "a|b|#2");
    CHECK_EQ(hash("a//b"), hash("a/b"));
    CHECK_EQ(hash("a/./b"), hash("a/b"));
    CHECK_EQ(hash("a/b/"), hash("a/b"));
    CHECK_EQ(hash("a/b/."), hash("a/b"));
    CHECK(!(hash("./a") == hash("a")));
    CHECK(!(hash("a/.b") == hash("a/b")));
}

TEST_CASE(parent_file_name_stem_prefix_and_extension) {
    CHECK(Path("/").parent().is_none());
    CHECK(Path("").parent().is_none());
    // A single relative name has a parent, the empty path, whereas "/" and "" have none at all.
    CHECK_EQ(opt(Path("a").parent()), "");
    CHECK_EQ(opt(Path("/a/b/").parent()), "/a");
    CHECK_EQ(opt(Path("./a").parent()), ".");
    CHECK_EQ(opt(Path("a/..").parent()), "a");
    CHECK_EQ(opt(Path("a/.").file_name()), "a");
    struct Row {
        const char* name;
        const char* stem;
        const char* ext;
        const char* prefix;
    };
    // The stem ends at the last dot and the prefix at the first one after the leading character,
    // so "a.tar.gz" has the stem "a.tar" but the prefix "a". A leading dot alone starts no
    // extension. "foo." has an extension that is present and empty, which differs from "none".
    static const Row rows[] = {
        {"foo.txt", "foo", "txt", "foo"}, {".bashrc", ".bashrc", "none", ".bashrc"},
        {"foo.", "foo", "", "foo"},       {"..", "none", "none", "none"},
        {"a.tar.gz", "a.tar", "gz", "a"}, {"...", "..", "", "."},
        {".a.b", ".a", "b", ".a"},        {"x", "x", "none", "x"},
    };
    for (const Row& row : rows) {
        Path p{Str::from_c_str(row.name)};
        CHECK_EQ(opt(p.file_stem()), Str::from_c_str(row.stem));
        CHECK_EQ(opt(p.extension()), Str::from_c_str(row.ext));
        CHECK_EQ(opt(p.file_prefix()), Str::from_c_str(row.prefix));
    }
    Vec<String> chain;
    for (Path a : Path("/a/b").ancestors()) chain.push(String::from(text(a)));
    CHECK_EQ(chain.len(), usize{3});
    // Keeps the indexing in bounds when the length check above has failed.
    if (chain.len() == 3) {
        CHECK_EQ(chain[0], "/a/b");
        CHECK_EQ(chain[1], "/a");
        CHECK_EQ(chain[2], "/");
    }
}

TEST_CASE(push_pop_and_the_setters) {
    struct Push {
        const char* base;
        const char* add;
        const char* result;
    };
    // A separator is added only if the base is non-empty and lacks one, an absolute argument
    // replaces the base, and an empty argument leaves a trailing separator.
    static const Push pushes[] = {{"/etc", "passwd", "/etc/passwd"},
                                  {"/etc/", "passwd", "/etc/passwd"},
                                  {"/etc", "/usr", "/usr"},
                                  {"a", "", "a/"},
                                  {"", "a", "a"}};
    for (const Push& row : pushes) {
        PathBuf p = PathBuf::from(Path(Str::from_c_str(row.base)));
        p.push(Str::from_c_str(row.add));
        CHECK_EQ(text(p), Str::from_c_str(row.result));
    }
    PathBuf root = PathBuf::from(Path("/"));
    // pop reports false when there is no parent and leaves the path alone; root is used again
    // below and must still be "/".
    CHECK(!root.pop());
    PathBuf empty;
    CHECK(!empty.pop());
    PathBuf a = PathBuf::from(Path("/a"));
    CHECK(a.pop());
    CHECK_EQ(text(a), "/");

    PathBuf ext = PathBuf::from(Path("a/b.txt/"));
    // The trailing slash goes away with the old extension. An empty extension removes the dot as
    // well, so "a/b.md" becomes "a/b" and not "a/b.".
    CHECK(ext.set_extension("md"));
    CHECK_EQ(text(ext), "a/b.md");
    CHECK(ext.set_extension(""));
    CHECK_EQ(text(ext), "a/b");
    // "/" has no file name to carry an extension, so the call is refused, yet set_file_name below
    // can still append one.
    CHECK(!root.set_extension("x"));
    CHECK_EQ(text(Path("a/b.txt").with_extension("gz")), "a/b.gz");

    root.set_file_name("name");
    CHECK_EQ(text(root), "/name");
    CHECK_EQ(text(Path("a/b").with_file_name("name")), "a/name");
    CHECK_EQ(text(Path("/usr").join("lib")), "/usr/lib");

    // Arguments that are views of the same buffer.
    PathBuf self = PathBuf::from(Path("dir/name.ext"));
    // Shrinking takes away spare capacity, so the push is likely to move the buffer while its
    // argument still points into the old one.
    self.shrink_to_fit();
    self.push(self.as_path());
    CHECK_EQ(text(self), "dir/name.ext/dir/name.ext");
    // The argument is the very text being cut off and rewritten, so the setter must not lose it
    // before it is copied back.
    self.set_extension(self.extension().unwrap());
    CHECK_EQ(text(self), "dir/name.ext/dir/name.ext");
    self.set_file_name(self.file_name().unwrap());
    CHECK_EQ(text(self), "dir/name.ext/dir/name.ext");
    PathBuf abs = PathBuf::from(Path("/x/y"));
    // An absolute argument replaces the whole content, here with a view of that same content.
    abs.push(abs.as_path());
    CHECK_EQ(text(abs), "/x/y");

    Vec<Component> parts;
    for (Component c : Path("/a/../b").components()) parts.push(c);
    // Rebuilding from components puts no second separator after the root and keeps "..".
    CHECK_EQ(text(PathBuf::from_iter(parts)), "/a/../b");
}

TEST_CASE(prefix_queries_compare_whole_components) {
    // As raw text "/a/b" is a prefix of "/a/bc", but the last components "b" and "bc" differ.
    CHECK(!Path("/a/bc").starts_with("/a/b"));
    CHECK(Path("a/b").starts_with("a/b/"));
    CHECK(Path("/a/b").starts_with("/"));
    CHECK(Path("a/b/c").ends_with("b//c"));
    CHECK(!Path("a/bc").ends_with("c"));
    CHECK_EQ(text(Path("/a/b/c").strip_prefix("/a").unwrap()), "b/c");
    // Stripping the whole path succeeds with an empty remainder; only a real mismatch is an error.
    CHECK_EQ(text(Path("/a/b/c").strip_prefix("/a/b/c").unwrap()), "");
    core::Result<Path, zeph::path::StripPrefixError> miss = Path("/a/b/c").strip_prefix("/x");
    CHECK(miss.is_err());
    CHECK_EQ(alloc::fmt::format<"{}">(miss.unwrap_err()), "prefix not found");
}

TEST_CASE(absolute_reads_only_the_current_directory) {
    auto abs = [](Path p) { return String::from(text(zeph::path::absolute(p).unwrap())); };
    // ".." stays because dropping "b/.." could name another file if b is a symbolic link. Exactly
    // two leading slashes are kept, since POSIX lets them have a special meaning, while three or
    // more count as one. The trailing slash also survives.
    CHECK_EQ(abs("//a/./b/../c/"), "//a/b/../c/");
    CHECK_EQ(abs("///a"), "/a");
    CHECK_EQ(abs("/"), "/");
    char cwd[4096];
    CHECK(::getcwd(cwd, sizeof cwd) != nullptr);
    CHECK_EQ(abs("./x"), alloc::fmt::format<"{}/x">(Str::from_c_str(cwd)));
    CHECK_EQ(abs("x//y/"), alloc::fmt::format<"{}/x/y/">(Str::from_c_str(cwd)));
    zeph::io::Result<PathBuf> e = zeph::path::absolute("");
    CHECK(e.is_err());
    CHECK_EQ(alloc::fmt::format<"{}">(e.unwrap_err()), "cannot make an empty path absolute");
}

TEST_CASE(display_is_lossy_and_debug_quotes) {
    // The length is given by hand: a, 0xff, the slash, a quote, b and a quote make 6 bytes.
    Path bad = Path::from_bytes(core::Slice<const u8>(reinterpret_cast<const u8*>("a\xff/\"b\""), 6));
    // Display swaps the invalid byte for U+FFFD, which is EF BF BD in UTF-8; Debug below escapes
    // it as \xFF, so the byte stays visible.
    CHECK_EQ(alloc::fmt::format<"{}">(bad.display()), "a\xef\xbf\xbd/\"b\"");
    CHECK_EQ(alloc::fmt::format<"{:?}">(bad), "\"a\\xFF/\\\"b\\\"\"");
    CHECK_EQ(alloc::fmt::format<"{:>4}">(Path("ab").display()), "  ab");
    CHECK_EQ(alloc::fmt::format<"{:?}">(Path("/a").ancestors()), "Ancestors { next: Some(\"/a\") }");
    CHECK_EQ(alloc::fmt::format<"{:?}">(zeph::path::State::StartDir), "StartDir");
    CHECK(Path("ab").to_str().is_some());
    CHECK(bad.to_str().is_none());
}

// Paths key hash maps: equal paths (by components) find each other.
TEST_CASE(paths_key_hash_maps_by_components) {
    // The keys are owned PathBufs but lookups pass a Path view, so both types must hash and
    // compare alike.
    zeph::collections::HashMap<PathBuf, int> m;
    m.insert(PathBuf::from(Path("/usr/lib")), 1);
    m.insert(PathBuf::from(Path("a/b")), 2);
    CHECK(m.get(Path("/usr//lib/")).is_some());
    CHECK_EQ(m.get(Path("a/./b")).unwrap(), 2);
    CHECK(m.get(Path("./a/b")).is_none());
    // "a//b" equals the stored "a/b", so insert hands back the old value and the map still holds
    // two entries.
    CHECK(m.insert(PathBuf::from(Path("a//b")), 3).is_some());
    CHECK_EQ(m.len(), usize{2});
}
