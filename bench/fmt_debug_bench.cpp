// Debug output: the printable test, string Debug and a struct through the
// builders, each against the C library's nearest equivalent:
//   is_printable      musl's iswprint (a different rule, the same question)
//   string Debug      a quoted copy through snprintf("\"%s\"") for plain text;
//                     a C escape loop (isprint, snprintf("\\x%02x")) for
//                     escape-heavy text
//   struct Debug      snprintf("Point { x: %d, y: %d }")
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include "bench/harness/bench.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "core/unicode/printable.hpp"
#include "zeph/rt/entry.hpp"

using core::Str;
using core::u32;
using core::usize;

namespace {

// Appends with no check of the room left. Callers set len back to 0 before an operation, and one
// operation's whole output must fit in the 4096 bytes.
class BufSink final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str text) override {
        // Pieces of up to 8 bytes, such as quotes or short field names, are copied in a loop to
        // spare them the cost of a memcpy call.
        if (ZEPH_LIKELY(text.len() <= 8)) {
            for (usize i = 0; i < text.len(); ++i) buf[len + i] = text.data()[i];
        } else {
            ::memcpy(buf + len, text.data(), text.len());
        }
        len += text.len();
        return core::fmt::Ok;
    }
    core::fmt::Result write_char(core::char_ c) override {
        if (ZEPH_LIKELY(c < 0x80)) {
            buf[len++] = static_cast<char>(c);
            return core::fmt::Ok;
        }
        // The encoder writes straight into the buffer at the current end, and its return value is
        // the number of bytes to advance.
        len += core::fmt::encode_utf8_raw(c, buf + len);
        return core::fmt::Ok;
    }
    char buf[4096];
    usize len = 0;
};

struct Point {
    int x, y;
};

// The scalar values in order, surrogates left out.
u32 g_scalars[0x110000 - 0x800];
// Filled once at the start of zeph_main; ends at 0x110000 - 0x800 = 1,112,064, exactly the size of
// g_scalars.
usize g_scalar_count = 0;

// A C program's escape: printable ASCII as is, a backslash before \ and ",
// everything else in hexadecimal.
ZEPH_NOINLINE usize c_escape(const char* text, usize len, char* out) {
    // A byte grows to at most four, so out needs 4 * len + 2 bytes, plus one for the nul snprintf
    // leaves behind. The largest text compare_str can hold, 1023 bytes, needs 4095 and fits its
    // 4096-byte buffer.
    usize o = 0;
    out[o++] = '"';
    for (usize i = 0; i < len; ++i) {
        // isprint requires a value in the range of unsigned char; a plain char may be negative for
        // bytes from 0x80 up.
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\\' || b == '"') {
            out[o++] = '\\';
            out[o++] = static_cast<char>(b);
        } else if (isprint(b)) {
            out[o++] = static_cast<char>(b);
        } else {
            // Size 5 is four characters and the nul: a tab becomes \x09, snprintf returns 4, and
            // the next write overwrites the nul.
            o += static_cast<usize>(::snprintf(out + o, 5, "\\x%02x", b));
        }
    }
    out[o++] = '"';
    return o;
}

// Times one string both ways and adds a per-byte figure for the library. The text must be
// non-empty, since its length is a divisor, and at most 1023 bytes, so that c_text has room for
// the nul that %s needs.
void compare_str(const char* name, Str text, bool escape_heavy) {
    BufSink sink;
    core::fmt::Formatter f(sink);
    char out[4096];
    char c_text[1024];
    ::memcpy(c_text, text.data(), text.len());
    c_text[text.len()] = '\0';
    zb::Comparison c = zb::compare(
        name, "zeph",
        [&] {
            sink.len = 0;
            (void)core::fmt::Debug<Str>::fmt(text, f);
            zb::do_not_optimize(sink.buf);
        },
        escape_heavy ? "C escape loop" : "snprintf %s",
        [&] {
            if (escape_heavy)
                zb::do_not_optimize(c_escape(c_text, text.len(), out));
            else
                zb::do_not_optimize(::snprintf(out, sizeof out, "\"%s\"", c_text));
            zb::do_not_optimize(out);
        });
    ::printf("    %zu bytes: zeph %.2f ns/byte\n", text.len(), c.first.ns_per_op / static_cast<double>(text.len()));
}

}  // namespace

// Must stand at a scope enclosing core::fmt, hence outside the unnamed namespace, and before
// zeph_main, which uses it.
template <> struct core::fmt::Debug<Point> {
    static Result fmt(const Point& p, Formatter& f) {
        return f.debug_struct_field2_finish("Point", "x", p.x, "y", p.y);
    }
};

int zeph_main() {
    // The table closes the surrogate gap: index 0xD7FF holds 0xD7FF, and index 0xD800 holds
    // 0xE000.
    for (u32 c = 0; c < 0x110000; ++c)
        if (c < 0xD800 || c > 0xDFFF) g_scalars[g_scalar_count++] = c;

    ::printf("Debug output, ns per operation (median of batches); ratio = other / zeph\n");
    {
        // The two bodies keep separate positions because their batch sizes differ. The count is
        // not a power of two, so wrapping takes a comparison rather than a mask.
        usize i = 0, j = 0;
        zb::compare(
            "is_printable, every scalar value in order", "zeph",
            [&] {
                zb::do_not_optimize(core::unicode::printable::is_printable(g_scalars[i]));
                if (++i == g_scalar_count) i = 0;
            },
            "iswprint",
            [&] {
                zb::do_not_optimize(::iswprint(static_cast<wint_t>(g_scalars[j])));
                if (++j == g_scalar_count) j = 0;
            });
    }
    {
        // The planes where text lives, in random order: no help from the
        // branch predictor walking neighbouring code points.
        constexpr usize N = 4096;
        static u32 picks[N];
        zb::Rng rng{7};
        // Two planes hold 0x20000 code points, less 0x800 surrogates. The highest index, 0x1F7FF,
        // therefore holds 0x1FFFF.
        for (u32& p : picks) p = g_scalars[rng.next() % 0x1F800];  // planes 0 and 1
        // Masking with N - 1 wraps the positions, which works because N is a power of two.
        usize i = 0, j = 0;
        zb::compare(
            "is_printable, random planes 0-1", "zeph",
            [&] { zb::do_not_optimize(core::unicode::printable::is_printable(picks[i++ & (N - 1)])); }, "iswprint",
            [&] { zb::do_not_optimize(::iswprint(static_cast<wint_t>(picks[j++ & (N - 1)]))); });
    }

    compare_str("str Debug, plain ASCII (short)", "hello, world", false);
    compare_str("str Debug, plain ASCII (long)",
                "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
                "Sphinx of black quartz, judge my vow! How vexingly quick daft zebras jump.",
                false);
    // The C side copies these bytes through %s without decoding them, so this case shows what
    // handling non-ASCII characters costs the library.
    compare_str("str Debug, plain non-ASCII", "Grüße aus Köln, naïve café, Ελληνικά, русский, 日本語のテキスト", false);
    compare_str("str Debug, escape-heavy", "C:\\dir\\file\t\"quoted\"\r\nline\x01\x02\x1b[0m\\x\n\"a\"\\b\t\t\n", true);

    {
        // The formatter refers to the sink and is built once outside the timed body, so just the
        // formatting and the length reset are measured.
        BufSink sink;
        core::fmt::Formatter f(sink);
        char out[128];
        Point p{12, -345};
        zb::compare(
            "struct Debug, Point { x, y }", "zeph",
            [&] {
                sink.len = 0;
                (void)core::fmt::Debug<Point>::fmt(p, f);
                zb::do_not_optimize(sink.buf);
            },
            "snprintf", [&] { zb::do_not_optimize(::snprintf(out, sizeof out, "Point { x: %d, y: %d }", p.x, p.y)); });
    }
    return 0;
}
