/*
 * Checks that trimming a byte slice at both ends, at the start or at the end removes the leading
 * or trailing ASCII whitespace and nothing else, by comparing each result with a literal.
 */
#include "core/slice/ascii.hpp"

#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"

using core::Slice;
using core::u8;
using core::usize;

namespace {

using zt_support::bytes_of;

// The literal ends at its first NUL, so an expected value cannot contain one. Lengths are compared
// first, which keeps the unchecked reads inside `a`.
bool equal(Slice<const u8> a, const char* b) {
    usize n = 0;
    while (b[n] != '\0') ++n;
    if (a.len() != n) return false;
    for (usize i = 0; i < n; ++i)
        if (a.get_unchecked(i) != static_cast<u8>(b[i])) return false;
    return true;
}

}  // namespace

TEST_CASE(trims_ascii_whitespace_only) {
    CHECK(equal(core::slice::trim_ascii(bytes_of(" \ta\n")), "a"));
    CHECK(equal(core::slice::trim_ascii_start(bytes_of(" \ta\n")), "a\n"));
    CHECK(equal(core::slice::trim_ascii_end(bytes_of(" \ta\n")), " \ta"));
    CHECK(equal(core::slice::trim_ascii(bytes_of("\x0C\r x y \r\x0C")), "x y"));
    CHECK(equal(core::slice::trim_ascii(bytes_of("  \t\n")), ""));
    CHECK(equal(core::slice::trim_ascii(bytes_of("")), ""));
    // 0x85, 0xA0 and vertical tab are not ASCII whitespace here.
    CHECK(equal(core::slice::trim_ascii(bytes_of("\x85"
                                                 "a"
                                                 "\xA0")),
                "\x85"
                "a"
                "\xA0"));
    CHECK(equal(core::slice::trim_ascii(bytes_of("\x0B"
                                                 "a")),
                "\x0B"
                "a"));
    // A mutable view stays mutable.
    u8 buf[] = {' ', 'z', ' '};
    Slice<u8> trimmed = core::slice::trim_ascii(Slice<u8>(buf));
    // One blank goes from each end, and the result still points into `buf`: it starts at index 1
    // and has length 1.
    CHECK(trimmed.data() == buf + 1 && trimmed.len() == 1);
}
