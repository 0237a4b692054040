// The DEFLATE decoder against streams made by Python's zlib (stored, fixed
// and dynamic blocks; one whose last code ends right before a byte
// boundary, so that the decoder has read the trailer's bytes ahead), and
// its refusals: a wrong size, a damaged trailer, trailing bytes.
#include "backtrace/symbolize/inflate.hpp"

#include "tests/harness/harness.hpp"

namespace {

using core::u8;
using core::usize;
using zeph::stacktrace::symbolize::inflate::zlib_decompress;

struct Case {
    const char* name;
    const char* stream;
    usize stream_len;
    const char* data;
    usize data_len;
};

constexpr Case CASES[] = {
#include "tests/backtrace/symbolize/inflate_cases.inc"
};

core::Slice<const u8> bytes(const char* p, usize n) { return core::Slice<const u8>(reinterpret_cast<const u8*>(p), n); }

u8 g_out[1 << 16];
u8 g_in[1 << 16];

}  // namespace

TEST_CASE(inflates_what_zlib_compressed) {
    for (const Case& c : CASES) {
        CHECK(zlib_decompress(bytes(c.stream, c.stream_len), core::Slice<u8>(g_out, c.data_len)));
        CHECK(__builtin_memcmp(g_out, c.data, c.data_len) == 0);
    }
}

TEST_CASE(refuses_a_wrong_size_a_damaged_trailer_and_trailing_bytes) {
    for (const Case& c : CASES) {
        const auto in = bytes(c.stream, c.stream_len);
        CHECK(!zlib_decompress(in, core::Slice<u8>(g_out, c.data_len + 1)));
        if (c.data_len > 0) CHECK(!zlib_decompress(in, core::Slice<u8>(g_out, c.data_len - 1)));
        __builtin_memcpy(g_in, c.stream, c.stream_len);
        g_in[c.stream_len - 1] ^= 1;
        CHECK(!zlib_decompress(core::Slice<const u8>(g_in, c.stream_len), core::Slice<u8>(g_out, c.data_len)));
        g_in[c.stream_len - 1] ^= 1;
        g_in[c.stream_len] = 0;
        CHECK(!zlib_decompress(core::Slice<const u8>(g_in, c.stream_len + 1), core::Slice<u8>(g_out, c.data_len)));
        for (usize cut = 0; cut < c.stream_len; cut += 7)
            CHECK(!zlib_decompress(core::Slice<const u8>(g_in, cut), core::Slice<u8>(g_out, c.data_len)));
    }
}
