// Memory sinks for the formatting benchmarks.
//
//     zb::BufSink<64> sink;                      // a fixed buffer of 64 bytes
//     (void)core::fmt::write<"{}">(sink, value);
//     zb::do_not_optimize(sink.buf);
//     sink.len = 0;                              // reset before the next operation
//
// A BufSink appends into its buffer and never checks the room left: each
// operation resets it, and the benchmark sizes N for its longest text. By
// default texts of up to 32 bytes are copied inline, as a hot sink's fast
// path does, and longer ones go through memcpy; with ShortCopy::memcpy every
// text goes through memcpy, the plainest sink there is.
#pragma once

#include <string.h>

#include "bench/harness/bench.hpp"
#include "core/base.hpp"
#include "core/fmt/error.hpp"
#include "core/fmt/write.hpp"
#include "core/str/str.hpp"

namespace zb {

using core::usize;

// Copies n <= 32 bytes without calling musl's memcpy, whose `rep movsq`
// start-up dominates copies this short: two overlapping loads and stores of
// the largest width that fits.
ZEPH_ALWAYS_INLINE void copy_short(char* dst, const char* src, usize n) {
    if (n >= 16) {
        __builtin_memcpy(dst, src, 16);
        __builtin_memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        __builtin_memcpy(dst, src, 8);
        __builtin_memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        __builtin_memcpy(dst, src, 4);
        __builtin_memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

enum class ShortCopy { inline_, memcpy };

template <usize N, ShortCopy C = ShortCopy::inline_> class BufSink final : public core::fmt::Write {
public:
    core::fmt::Result write_str(core::Str text) override {
        if constexpr (C == ShortCopy::inline_) {
            if (ZEPH_LIKELY(text.len() <= 32))
                copy_short(buf + len, text.data(), text.len());
            else
                ::memcpy(buf + len, text.data(), text.len());
        } else {
            __builtin_memcpy(buf + len, text.data(), text.len());
        }
        len += text.len();
        return core::fmt::Ok;
    }
    char buf[N];
    usize len = 0;
};

}  // namespace zb
