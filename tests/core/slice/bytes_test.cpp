/*
 * Tests searching, splitting, and prefix and suffix handling on byte strings. The searches are
 * compared with brute-force ones over random input from a generator started with a constant, the
 * rest with literal expectations. Results that are byte views go through str_of so that they can
 * be compared with text.
 */
#include "core/slice/bytes.hpp"

#include <string.h>

#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/rng.hpp"

using core::None;
using core::Option;
using core::Str;
using core::u8;
using core::usize;
using core::slice::bytes::Bytes;
namespace bytes = core::slice::bytes;

namespace {

using zt_support::bytes_of;
using zt_support::str_of;

// Tries each offset from the front. The bound adds instead of subtracting, because h.len() -
// n.len() would wrap for a needle longer than the haystack; as written, the loop then never runs.
// An empty needle matches at 0, even in an empty haystack.
Option<usize> naive_find(Bytes h, Bytes n) {
    for (usize i = 0; i + n.len() <= h.len(); ++i)
        if (n.len() == 0 || ::memcmp(h.data() + i, n.data(), n.len()) == 0) return i;
    return None;
}
Option<usize> naive_rfind(Bytes h, Bytes n) {
    // Must come before the subtraction below, which would wrap to a huge offset for a longer
    // needle.
    if (n.len() > h.len()) return None;
    // The condition decrements before the body runs, so the count starts one above the last
    // possible offset: lengths 5 and 2 give offsets 3, 2, 1, 0. An empty needle therefore matches
    // at h.len().
    for (usize i = h.len() - n.len() + 1; i-- > 0;)
        if (n.len() == 0 || ::memcmp(h.data() + i, n.data(), n.len()) == 0) return i;
    return None;
}

}  // namespace

TEST_CASE(find_and_rfind_agree_with_a_naive_search) {
    // Small alphabets make partial matches and periodic needles common;
    // haystacks and needles of every length up to 40 and 9 bytes, the
    // needle also longer than the haystack.
    zt_support::Rng rng{12};
    u8 hay[40], pin[9];
    for (int round = 0; round < 4000; ++round) {
        // The bounds 41 and 10 are one above the sizes of `hay` and `pin`, so that full arrays
        // occur too; raise a bound only together with its array.
        const usize h_len = rng.below(41), n_len = rng.below(10), alphabet = 1 + rng.below(3);
        for (usize i = 0; i < h_len; ++i) hay[i] = static_cast<u8>('a' + rng.below(alphabet));
        for (usize i = 0; i < n_len; ++i) pin[i] = static_cast<u8>('a' + rng.below(alphabet));
        const Bytes h(hay, h_len), n(pin, n_len);
        const Option<usize> want = naive_find(h, n), want_back = naive_rfind(h, n);
        if (!(bytes::find(h, n) == want) || !(bytes::rfind(h, n) == want_back)) {
            // Neither comparison can hold, since the inputs contain only small letters, so the
            // test fails with both inputs as operands. Returning stops it at the first mismatch.
            CHECK_EQ(str_of(h), "(a haystack where find or rfind differ)");
            CHECK_EQ(str_of(n), "(its needle)");
            return;
        }
        // A needle of one byte can also be passed as a plain byte, which must give the same
        // answer.
        if (n_len == 1) {
            CHECK(bytes::find(h, pin[0]) == want);
            CHECK(bytes::rfind(h, pin[0]) == want_back);
        }
    }
    // Bytes that are not UTF-8, and NULs, are ordinary bytes.
    CHECK(bytes::find(bytes_of("a\0\xff\0\xff", 5), bytes_of("\0\xff", 2)) == Option<usize>(1));
    // The needle occurs at 1 and at 3, so the two directions differ. The explicit lengths are
    // needed because the literals contain NULs.
    CHECK(bytes::rfind(bytes_of("a\0\xff\0\xff", 5), bytes_of("\0\xff", 2)) == Option<usize>(3));
    CHECK(bytes::find(bytes_of(""), "") == Option<usize>(0));
    CHECK(bytes::rfind(bytes_of("abc"), "") == Option<usize>(3));
}

TEST_CASE(split_once_cuts_around_the_first_or_last_match) {
    struct Case {
        const char* haystack;
        const char* needle;
        const char* first;  // null: no match
        const char* second;
        const char* last_first;
        const char* last_second;
    };
    const Case cases[] = {
        {"4:cpu,cpuacct:/grp", ":", "4", "cpu,cpuacct:/grp", "4:cpu,cpuacct", "/grp"},
        {"a::b::c", "::", "a", "b::c", "a::b", "c"},
        {":x:", ":", "", "x:", ":x", ""},
        {"abc", "abc", "", "", "", ""},
        {"abc", "x", nullptr, nullptr, nullptr, nullptr},
        {"ab", "abc", nullptr, nullptr, nullptr, nullptr},
        {"", ":", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Option<bytes::Halves> once = bytes::split_once(bytes_of(c.haystack), Str::from_c_str(c.needle));
        const Option<bytes::Halves> last = bytes::rsplit_once(bytes_of(c.haystack), Str::from_c_str(c.needle));
        CHECK_EQ(once.is_some(), c.first != nullptr);
        CHECK_EQ(last.is_some(), c.first != nullptr);
        // Protects the unchecked unwraps and keeps the null expectations out of the text
        // comparisons. A wrongly missing match has already failed above.
        if (once.is_none() || last.is_none()) continue;
        CHECK_EQ(str_of(once.unwrap_unchecked().first), c.first);
        CHECK_EQ(str_of(once.unwrap_unchecked().second), c.second);
        CHECK_EQ(str_of(last.unwrap_unchecked().first), c.last_first);
        CHECK_EQ(str_of(last.unwrap_unchecked().second), c.last_second);
    }
    // A byte needle, and halves that point into the haystack.
    const Bytes line = bytes_of("key=value=more");
    const bytes::Halves kv = bytes::split_once(line, '=').unwrap();
    // The first '=' is at index 3, so the second half starts at 4.
    CHECK(kv.first.data() == line.data() && kv.second.data() == line.data() + 4);
    CHECK_EQ(str_of(bytes::rsplit_once(line, '=').unwrap().second), "more");
}

TEST_CASE(prefixes_and_suffixes) {
    const Bytes path = bytes_of("/sys/fs/cgroup");
    CHECK(bytes::starts_with(path, "/sys") && bytes::starts_with(path, "") && bytes::starts_with(path, path));
    CHECK(!bytes::starts_with(path, "/sys/fs/cgroup/") && !bytes::starts_with(path, "sys"));
    CHECK(bytes::ends_with(path, "cgroup") && bytes::ends_with(path, "") && !bytes::ends_with(path, "/cgroup/"));
    CHECK(!bytes::starts_with(bytes_of(""), "a") && !bytes::ends_with(bytes_of(""), "a"));
    CHECK_EQ(str_of(bytes::strip_prefix(path, "/sys/").unwrap()), "fs/cgroup");
    CHECK_EQ(str_of(bytes::strip_suffix(path, "/cgroup").unwrap()), "/sys/fs");
    CHECK_EQ(str_of(bytes::strip_prefix(path, path).unwrap()), "");
    CHECK(bytes::strip_prefix(path, "/proc").is_none());
    CHECK(bytes::strip_suffix(path, "/sys").is_none());
    CHECK(bytes::strip_suffix(bytes_of("x"), "xx").is_none());
    // The trimming of core/slice/ascii.hpp under the same name.
    CHECK_EQ(str_of(bytes::trim_ascii(bytes_of(" 100000\r\n"))), "100000");
}

TEST_CASE(split_yields_every_piece_between_separators) {
    struct Case {
        const char* haystack;
        const char* pieces;  // joined with '|'
    };
    const Case cases[] = {
        {"a,,b", "a||b"}, {"", ""}, {",", "|"}, {"abc", "abc"}, {",a,", "|a|"},
    };
    for (const Case& c : cases) {
        // Each separator turns into one '|', so the joined text is as long as its haystack, and a
        // new case must fit in 32 bytes.
        char joined[32] = {};
        usize n = 0;
        // Testing n != 0 instead would lose a separator after an empty first piece: "," must give
        // "|".
        bool first = true;
        for (Bytes piece : bytes::split(bytes_of(c.haystack), ',')) {
            if (!first) joined[n++] = '|';
            first = false;
            ::memcpy(joined + n, piece.data(), piece.len());
            n += piece.len();
        }
        CHECK_EQ(Str(joined, n), c.pieces);
    }
    bytes::Split s = bytes::split(bytes_of("id:rest:more"), ':');
    CHECK_EQ(str_of(s.next().unwrap()), "id");
    // Asking for the remainder consumes nothing, as the next piece is still "rest".
    CHECK_EQ(str_of(s.remainder()), "rest:more");
    CHECK_EQ(str_of(s.next().unwrap()), "rest");
    CHECK_EQ(str_of(s.next().unwrap()), "more");
    CHECK(s.next().is_none() && s.remainder().is_empty());
}
