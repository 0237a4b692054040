// LineWriter and LineWriterShim: completed lines go out at once, the cut
// rules for the buffered tail after a partial write, write_all's single
// write, vectored writes, and flushing a buffer that ends with a line.
#include "zeph/io/buffered/line_writer.hpp"

#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/buffered/line_writer_shim.hpp"
#include "zeph/io/util.hpp"

using core::usize;
using io_test::bytes;
using io_test::ScriptedWriter;
using io_test::str;
using zeph::io::BufWriter;
using zeph::io::IoSlice;
using zeph::io::LineWriter;
using zeph::io::LineWriterShim;

TEST_CASE(lines_go_out_the_rest_waits) {
    ScriptedWriter w;
    LineWriter<ScriptedWriter&> lw(10, w);
    CHECK_EQ(lw.write(bytes("ab")).unwrap(), usize{2});
    CHECK_EQ(w.calls, usize{0});
    CHECK_EQ(lw.write(bytes("cd\nef")).unwrap(), usize{5});
    // The buffered "ab" as the flush, then the line directly.
    const core::Str chunks[] = {"ab", "cd\n"};
    CHECK(io_test::chunks_are(w, chunks));
    CHECK_EQ(str(lw.buffer()), "ef");
    CHECK_EQ(lw.write(bytes("g")).unwrap(), usize{1});
    CHECK_EQ(str(lw.buffer()), "efg");
    CHECK(lw.flush().is_ok());
    CHECK_EQ(str(w.out), "abcd\nefg");
}

TEST_CASE(a_partial_line_write_buffers_the_rest_of_the_lines_only) {
    ScriptedWriter w;
    w.max_per_write = 2;
    BufWriter<ScriptedWriter&> b(10, w);
    LineWriterShim<ScriptedWriter&> shim(b);
    // 2 written, then "c\n" buffered: the tail is cut at the newline.
    CHECK_EQ(shim.write(bytes("abc\ndef")).unwrap(), usize{4});
    CHECK_EQ(str(b.buffer()), "c\n");

    // The buffer now ends with a completed line: a write without a newline
    // flushes it first.
    CHECK_EQ(shim.write(bytes("x")).unwrap(), usize{1});
    CHECK_EQ(str(w.out), "abc\n");
    CHECK_EQ(str(b.buffer()), "x");
}

TEST_CASE(a_long_unwritten_rest_is_cut_to_the_capacity) {
    struct Case {
        const char* data;
        usize expected;
        const char* buffered;
    };
    // Capacity 4, one byte accepted per write.
    const Case cases[] = {
        {"abcdefg\nhi\n", 5, "bcde"},  // no newline in the first 4 after it
        {"ab\ncdefgh\n", 3, "b\n"},    // cut after the last newline within them
        {"a\n", 2, "\n"},              // the rest of the line fits
        {"a\nbcdefg", 2, "\n"},        // nothing after the last newline
    };
    for (const Case& c : cases) {
        ScriptedWriter w;
        w.max_per_write = 1;
        BufWriter<ScriptedWriter&> b(4, w);
        LineWriterShim<ScriptedWriter&> shim(b);
        CHECK_EQ(shim.write(bytes(core::Str::from_c_str(c.data))).unwrap(), c.expected);
        CHECK_EQ(str(b.buffer()), c.buffered);
    }

    // Everything written: the whole tail after the lines is buffered.
    ScriptedWriter all;
    BufWriter<ScriptedWriter&> b(8, all);
    LineWriterShim<ScriptedWriter&> shim(b);
    CHECK_EQ(shim.write(bytes("one\ntwo")).unwrap(), usize{7});
    CHECK_EQ(str(b.buffer()), "two");

    // A writer that takes nothing: 0, nothing buffered.
    ScriptedWriter none;
    none.accept_total = 0;
    none.zero_at_limit = true;
    BufWriter<ScriptedWriter&> nb(8, none);
    CHECK_EQ(LineWriterShim<ScriptedWriter&>(nb).write(bytes("x\ny")).unwrap(), usize{0});
    CHECK(nb.buffer().is_empty());
}

TEST_CASE(write_all_sends_the_lines_in_one_write) {
    ScriptedWriter w;
    LineWriter<ScriptedWriter&> lw(16, w);
    CHECK(lw.write_all(bytes("abc")).is_ok());
    CHECK(lw.write_all(bytes("de\nfg\nhi")).is_ok());
    // The held "abc" and the lines leave together.
    const core::Str chunks[] = {"abcde\nfg\n"};
    CHECK(io_test::chunks_are(w, chunks));
    CHECK_EQ(str(lw.buffer()), "hi");

    // With an empty buffer the lines go straight to the writer.
    ScriptedWriter d;
    d.max_per_write = 3;
    LineWriter<ScriptedWriter&> direct(16, d);
    CHECK(direct.write_all(bytes("12345\nrest")).is_ok());
    const core::Str parts[] = {"123", "45\n"};
    CHECK(io_test::chunks_are(d, parts));
    CHECK_EQ(str(direct.buffer()), "rest");

    // Formatted output through a line writer.
    ScriptedWriter f;
    LineWriter<ScriptedWriter&> fw(32, f);
    CHECK(fw.write_fmt(core::fmt::format_args<"x = {}\ny">(42)).is_ok());
    CHECK_EQ(str(f.out), "x = 42\n");
    CHECK_EQ(str(fw.buffer()), "y");
}

TEST_CASE(vectored_line_writes) {
    ScriptedWriter v;
    v.vectored = true;
    LineWriter<ScriptedWriter&> lw(16, v);
    IoSlice slices[] = {IoSlice(bytes("ab")), IoSlice(bytes("c\nd")), IoSlice(), IoSlice(bytes("ef"))};
    CHECK_EQ(lw.write_vectored(core::Slice<const IoSlice>(slices)).unwrap(), usize{7});
    const core::Str chunks[] = {"abc\nd"};
    CHECK(io_test::chunks_are(v, chunks));
    CHECK_EQ(str(lw.buffer()), "ef");
    CHECK(lw.is_write_vectored());

    // No newline anywhere: buffered like a BufWriter.
    IoSlice plain[] = {IoSlice(bytes("gh"))};
    CHECK_EQ(lw.write_vectored(core::Slice<const IoSlice>(plain)).unwrap(), usize{2});
    CHECK_EQ(str(lw.buffer()), "efgh");

    // A short write of the lines: its count, nothing buffered.
    ScriptedWriter s;
    s.vectored = true;
    s.max_per_write = 2;
    LineWriter<ScriptedWriter&> sw(16, s);
    IoSlice lines[] = {IoSlice(bytes("abc\n")), IoSlice(bytes("xy"))};
    CHECK_EQ(sw.write_vectored(core::Slice<const IoSlice>(lines)).unwrap(), usize{2});
    CHECK(sw.buffer().is_empty());

    // Over a writer that is not vectored: write of the first non-empty slice.
    ScriptedWriter p;
    LineWriter<ScriptedWriter&> pw(16, p);
    IoSlice first[] = {IoSlice(), IoSlice(bytes("a\nb")), IoSlice(bytes("c\n"))};
    CHECK_EQ(pw.write_vectored(core::Slice<const IoSlice>(first)).unwrap(), usize{3});
    CHECK_EQ(str(p.out), "a\n");
    CHECK_EQ(str(pw.buffer()), "b");
}

TEST_CASE(into_inner_and_debug) {
    LineWriter<ScriptedWriter> lw(ScriptedWriter{});
    CHECK_EQ(lw.capacity(), usize{1024});
    CHECK(lw.write_all(bytes("half")).is_ok());
    ScriptedWriter inner = core::move(lw).into_inner().unwrap();
    CHECK_EQ(str(inner.out), "half");

    LineWriter<zeph::io::Sink> s(8, zeph::io::sink());
    CHECK(s.write_all(bytes("ab")).is_ok());
    CHECK_EQ(zt::render<"{:?}">(s), "LineWriter { writer: Sink { .. }, buffer: 2/8 }");
}
