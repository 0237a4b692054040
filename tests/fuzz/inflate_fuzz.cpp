// The DEFLATE decoder: the input itself as a zlib stream into buffers of
// several sizes (only an exact fill succeeds), and the input wrapped in a
// stream of stored blocks, which must come back unchanged.
#include "backtrace/symbolize/inflate.hpp"
#include "tests/fuzz/fuzz.hpp"

namespace {

using core::u32;
using core::u8;
using core::usize;

u8 g_out[1 << 17];
u8 g_stream[1 << 17];

void run(zfuzz::Bytes input) {
    using zeph::stacktrace::symbolize::inflate::zlib_decompress;
    // As a stream: the first two bytes choose the size of the buffer.
    if (input.len() >= 2) {
        const usize size = (usize(input.data()[0]) << 8 | input.data()[1]) % sizeof g_out;
        (void)zlib_decompress(zfuzz::Bytes(input.data() + 2, input.len() - 2), core::Slice<u8>(g_out, size));
    }
    // Stored blocks of at most 1000 bytes, then the Adler-32 trailer.
    usize n = 0;
    g_stream[n++] = 0x78;
    g_stream[n++] = 0x01;
    usize at = 0;
    do {
        const usize len = input.len() - at < 1000 ? input.len() - at : 1000;
        const bool last = at + len == input.len();
        g_stream[n++] = last ? 1 : 0;
        g_stream[n++] = static_cast<u8>(len);
        g_stream[n++] = static_cast<u8>(len >> 8);
        g_stream[n++] = static_cast<u8>(~len);
        g_stream[n++] = static_cast<u8>(~len >> 8);
        __builtin_memcpy(g_stream + n, input.data() + at, len);
        n += len;
        at += len;
    } while (at < input.len());
    u32 a = 1, b = 0;
    for (usize i = 0; i < input.len(); ++i) {
        a = (a + input.data()[i]) % 65521;
        b = (b + a) % 65521;
    }
    const u32 adler = (b << 16) | a;
    g_stream[n++] = static_cast<u8>(adler >> 24);
    g_stream[n++] = static_cast<u8>(adler >> 16);
    g_stream[n++] = static_cast<u8>(adler >> 8);
    g_stream[n++] = static_cast<u8>(adler);
    FUZZ_CHECK(zlib_decompress(zfuzz::Bytes(g_stream, n), core::Slice<u8>(g_out, input.len())),
               "a stored stream failed");
    FUZZ_CHECK(__builtin_memcmp(g_out, input.data(), input.len()) == 0, "a stored stream changed");
}

const char* const TOKENS[] = {"\x78\x9c", "\x78\x01", "\x78\xda", nullptr};

}  // namespace

const zfuzz::Target zfuzz::TARGET{"inflate", run, TOKENS, 4096};
