/*
 * Runs two implementations of forward and backward byte search over the same slices and requires
 * equal positions.
 */
#include "zeph/sys/unix/memchr.hpp"

#include "core/slice/memchr.hpp"
#include "tests/harness/harness.hpp"

using core::Option;
using core::Slice;
using core::u8;
using core::usize;

namespace {

// Maps none to -1, which no index equals.
long shown(Option<usize> o) { return o.is_some() ? static_cast<long>(o.unwrap_unchecked()) : -1; }

}  // namespace

// The C library's answers are those of the library's own search.
TEST_CASE(agrees_with_the_core_search) {
    static u8 buf[300];
    // The values cycle through 0 to 10 every 11 bytes, so longer views hold repeated matches.
    for (usize i = 0; i < sizeof buf; ++i) buf[i] = static_cast<u8>((i * 37) % 11);
    for (usize len = 0; len <= sizeof buf; len += 7) {
        Slice<const u8> view(buf, len);
        // 11 is never in the buffer, so it tests a miss.
        for (u8 x = 0; x < 12; ++x) {
            CHECK_EQ(shown(zeph::sys::unix_::memchr::memchr(x, view)), shown(core::slice::memchr::memchr(x, view)));
            CHECK_EQ(shown(zeph::sys::unix_::memchr::memrchr(x, view)), shown(core::slice::memchr::memrchr(x, view)));
        }
    }
    // A null pointer with length 0 must give none.
    CHECK(zeph::sys::unix_::memchr::memrchr(0, Slice<const u8>(nullptr, 0)).is_none());
    CHECK(zeph::sys::unix_::memchr::memchr(0, Slice<const u8>()).is_none());
}
