// BufWriter: when it buffers and when it writes through, partial flushes
// that never write a byte twice (errors, EINTR, WriteZero, unwinding),
// vectored writes, into_inner/into_parts and the Debug forms.
#include "zeph/io/buffered/buf_writer.hpp"

#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "unwind_glue/cxa_catch.hpp"
#include "zeph/io/cursor.hpp"
#include "zeph/io/util.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::ScriptedWriter;
using io_test::str;
using zeph::io::BufWriter;
using zeph::io::ErrorKind;
using zeph::io::IoSlice;

// The inner writer is held by reference, so the test can read its counters while the buffer is
// alive. The capacity of 8 sets the limits: 7 bytes fit and stay, while a write as long as the
// whole buffer gains nothing from a copy and bypasses it.
TEST_CASE(small_writes_are_buffered_large_ones_go_through) {
    ScriptedWriter w;
    BufWriter<ScriptedWriter&> b(8, w);
    CHECK_EQ(b.write(bytes("1234567")).unwrap(), usize{7});
    CHECK_EQ(w.calls, usize{0});
    CHECK_EQ(str(b.buffer()), "1234567");
    CHECK(b.flush().is_ok());
    // flush does two things: it empties the buffer into the inner writer, then passes the flush on
    // to that writer, once.
    CHECK_EQ(w.flushes, usize{1});

    // 8 bytes into an empty buffer of 8: straight to the inner writer.
    CHECK_EQ(b.write(bytes("abcdefgh")).unwrap(), usize{8});
    // The direct path leaves no copy behind. If the 8 bytes were also kept, the next flush would
    // write them a second time.
    CHECK(b.buffer().is_empty());

    // 3 bytes while 6 are held: the 6 are flushed first, the 3 buffered.
    CHECK(b.write_all(bytes("ABCDEF")).is_ok());
    // 6 + 3 = 9 exceeds the capacity of 8, so the held bytes must leave before the new ones.
    // Writing "xyz" first would reorder the output.
    CHECK(b.write_all(bytes("xyz")).is_ok());
    CHECK_EQ(str(b.buffer()), "xyz");
    // One entry per inner write, in order: the flush, the direct write, and the flush forced by
    // "xyz". "xyz" itself is missing because it is still held.
    const core::Str chunks[] = {"1234567", "abcdefgh", "ABCDEF"};
    CHECK(io_test::chunks_are(w, chunks));

    // 5 bytes into exactly 5 spare: no flush (the fast path needs strictly
    // less than the spare room, the slower one takes an exact fit).
    CHECK(b.write_all(bytes("12345")).is_ok());
    CHECK_EQ(str(b.buffer()), "xyz12345");
    // The count is still 3, which shows that filling the buffer to exactly 3 + 5 = 8 does not
    // trigger a write by itself.
    CHECK_EQ(w.calls, usize{3});
}

TEST_CASE(partial_flush_never_writes_a_byte_twice) {
    ScriptedWriter w;
    w.max_per_write = 4;
    // With 4 bytes at most per write and 6 in total, the flush gets "abcd" out, then "ef", and
    // then fails with code 28. The 6 bytes accepted must leave the buffer even though the flush as
    // a whole returns an error.
    w.accept_total = 6;
    BufWriter<ScriptedWriter&> b(16, w);
    CHECK(b.write_all(bytes("abcdefghij")).is_ok());
    zeph::io::Result<void> r = b.flush();
    CHECK(r.is_err() && r.unwrap_err().raw_os_error() == core::Option<core::i32>(28));
    CHECK_EQ(str(w.out), "abcdef");
    CHECK_EQ(str(b.buffer()), "ghij");

    // The writer recovers: only the rest goes out.
    w.accept_total = core::USIZE_MAX;
    // "k" joins the held "ghij" (5 of 16 bytes), so the next flush continues at "g". Had the
    // failed flush kept all ten bytes, "abcdef" would appear twice in the output.
    CHECK(b.write_all(bytes("k")).is_ok());
    CHECK(b.flush().is_ok());
    CHECK_EQ(str(w.out), "abcdefghijk");
}

TEST_CASE(flush_buf_retries_eintr_and_reports_write_zero) {
    ScriptedWriter w;
    // An interrupted write has moved no data, so flush repeats it instead of reporting it. The
    // caller sees success and the text arrives complete, without gaps or repeats.
    w.eintr_mask = 0b101;
    w.max_per_write = 2;
    BufWriter<ScriptedWriter&> b(16, w);
    CHECK(b.write_all(bytes("abcde")).is_ok());
    CHECK(b.flush().is_ok());
    CHECK_EQ(str(w.out), "abcde");

    // This writer takes "a" and then returns a count of 0 without an error. Retrying on 0 could
    // loop forever, so the flush turns it into a WriteZero error and keeps "bc" for a later try.
    ScriptedWriter zero;
    zero.accept_total = 1;
    zero.zero_at_limit = true;
    BufWriter<ScriptedWriter&> z(16, zero);
    CHECK(z.write_all(bytes("abc")).is_ok());
    zeph::io::Result<void> r = z.flush();
    CHECK(r.is_err());
    CHECK(r.unwrap_err().kind() == ErrorKind::WriteZero);
    CHECK_EQ(zt::render<"{}">(r.unwrap_err()), "failed to write the buffered data");
    CHECK_EQ(str(z.buffer()), "bc");
}

TEST_CASE(a_count_beyond_the_buffered_bytes_panics) {
    // The panic ends the process, so the case runs in a child and is judged by its exit and its
    // error output.
    zt::ChildResult r = zt::run_in_child([] {
        ScriptedWriter w;
        // The writer claims 3 bytes more than it was given: 4 + 3 = 7 against a buffered length of
        // 4. The count is used as a slice start and is bounds-checked there, so a false count
        // panics instead of reading past the data.
        w.overreport = 3;
        BufWriter<ScriptedWriter&> b(16, w);
        (void)b.write_all(bytes("abcd"));
        (void)b.flush();
    });
    CHECK(io_test::panicked(r));
    CHECK(zt::contains(r.err_str(), "range start index 7 out of range for slice of length 4"));
}

TEST_CASE(the_destructor_flushes) {
    ScriptedWriter w;
    {
        // The inner block ends the life of b before the checks, while w outlives it as the
        // reference requires.
        BufWriter<ScriptedWriter&> b(16, w);
        CHECK(b.write_all(bytes("tail")).is_ok());
    }
    CHECK_EQ(str(w.out), "tail");
    // Destruction writes out the held bytes but does not call the inner writer's own flush. Code
    // that needs that step has to call flush itself.
    CHECK_EQ(w.flushes, usize{0});
}

TEST_CASE(vectored_writes) {
    // Over a vectored writer: small totals are buffered whole.
    ScriptedWriter v;
    v.vectored = true;
    BufWriter<ScriptedWriter&> b(8, v);
    // The total decides, not the single slices: 2 + 0 + 3 = 5 is below 8, so all of them are
    // copied and the full count is returned.
    IoSlice small[] = {IoSlice(bytes("ab")), IoSlice(), IoSlice(bytes("cde"))};
    CHECK_EQ(b.write_vectored(core::Slice<const IoSlice>(small)).unwrap(), usize{5});
    CHECK_EQ(str(b.buffer()), "abcde");
    // 5 held + 9 new exceeds 8, so "abcde" is flushed. The 9 bytes are themselves too long for the
    // buffer and go on as a single vectored call.
    IoSlice big[] = {IoSlice(bytes("12345")), IoSlice(bytes("6789"))};
    CHECK_EQ(b.write_vectored(core::Slice<const IoSlice>(big)).unwrap(), usize{9});
    CHECK_EQ(v.vectored_calls, usize{1});
    const core::Str chunks[] = {"abcde", "123456789"};
    CHECK(io_test::chunks_are(v, chunks));
    CHECK(b.is_write_vectored());

    // Over a plain writer: the first slice like write, then whole slices
    // while they fit.
    ScriptedWriter p;
    BufWriter<ScriptedWriter&> c(8, p);
    // The leading empty slice is skipped. "abc" and "de" make 5 bytes, and "fghi" would make 9,
    // over the capacity of 8, so copying stops there. "j" would still fit but must not be taken:
    // the returned 5 tells the caller that a prefix was consumed.
    IoSlice parts[] = {IoSlice(), IoSlice(bytes("abc")), IoSlice(bytes("de")), IoSlice(bytes("fghi")),
                       IoSlice(bytes("j"))};
    CHECK_EQ(c.write_vectored(core::Slice<const IoSlice>(parts)).unwrap(), usize{5});
    CHECK_EQ(str(c.buffer()), "abcde");
    // The first slice is longer than the buffer, so "abcde" is flushed and the slice is written
    // directly. The call then returns 10 and leaves "x" to the caller.
    IoSlice large[] = {IoSlice(bytes("0123456789")), IoSlice(bytes("x"))};
    CHECK_EQ(c.write_vectored(core::Slice<const IoSlice>(large)).unwrap(), usize{10});
    const core::Str plain[] = {"abcde", "0123456789"};
    CHECK(io_test::chunks_are(p, plain));
    // With nothing to write the result is 0 and no error, so a caller must not read a 0 here as a
    // failed writer.
    IoSlice empties[] = {IoSlice(), IoSlice()};
    CHECK_EQ(c.write_vectored(core::Slice<const IoSlice>(empties)).unwrap(), usize{0});
}

TEST_CASE(into_inner_returns_the_writer_or_the_error_with_the_data) {
    ScriptedWriter failing;
    failing.accept_total = 2;
    // This BufWriter owns its writer, so into_inner can give it away. It must flush first, and
    // when that fails after "ab" the error carries the whole BufWriter, with "cdef" unsent, so no
    // data is lost.
    BufWriter<ScriptedWriter> b(16, core::move(failing));
    CHECK(b.write_all(bytes("abcdef")).is_ok());
    auto r = core::move(b).into_inner();
    CHECK(r.is_err());
    zeph::io::IntoInnerError<BufWriter<ScriptedWriter>> e = core::move(r).unwrap_err_unchecked();
    CHECK(e.error().raw_os_error() == core::Option<core::i32>(28));
    // The wrapper's Display adds no text of its own: it prints exactly what the carried error
    // prints.
    CHECK_EQ(zt::render<"{}">(e), zt::render<"{}">(e.error()));
    BufWriter<ScriptedWriter> back = core::move(e).into_inner();
    CHECK_EQ(str(back.buffer()), "cdef");
    CHECK_EQ(str(back.get_ref().out), "ab");

    // It converts into its error, so ZEPH_TRY can propagate it.
    zeph::io::Error converted = zeph::io::IntoInnerError<BufWriter<ScriptedWriter>>(
        BufWriter<ScriptedWriter>(4, ScriptedWriter()), zeph::io::Error(ErrorKind::Other));
    CHECK(converted.kind() == ErrorKind::Other);

    BufWriter<ScriptedWriter> ok(16, ScriptedWriter());
    CHECK(ok.write_all(bytes("xyz")).is_ok());
    // On success the buffer is emptied before the writer is handed over, so "xyz" is already in
    // its output.
    ScriptedWriter inner = core::move(ok).into_inner().unwrap();
    CHECK_EQ(str(inner.out), "xyz");

    BufWriter<ScriptedWriter> parts(16, ScriptedWriter());
    CHECK(parts.write_all(bytes("kept")).is_ok());
    // Unlike into_inner, into_parts does not flush. It returns the pending bytes beside the
    // writer, whose output is therefore still empty.
    auto p = core::move(parts).into_parts();
    CHECK_EQ(str(p.buffer.unwrap()), "kept");
    CHECK(p.inner.out.is_empty());
}

namespace {

// Accepts `accept` bytes on its first write; the next one unwinds.
class Unwinding : public zeph::io::Write<Unwinding> {
public:
    // The exception is borrowed and must outlive this writer.
    explicit Unwinding(zt_unwind::TestException* e) : exception(e) {}
    zeph::io::Result<usize> write(core::Slice<const u8> data) {
        // Counted before raising, so the call that unwinds is included. The tests rely on this to
        // tell two calls from three.
        ++calls;
        if (calls > 1) (void)zt_unwind::raise(*exception);
        usize n = data.len() < accept ? data.len() : accept;
        out.extend_from_slice(data.slice_to(n));
        return core::Ok(n);
    }
    zeph::io::Result<void> flush() { return core::Ok(); }

    // Raised by address, so a handler can compare pointers to prove that it caught this very
    // object.
    zt_unwind::TestException* exception;
    usize accept = 3;
    usize calls = 0;
    alloc::vec::Vec<u8> out;
};

}  // namespace

TEST_CASE(an_unwinding_writer_leaves_the_unwritten_rest) {
    zt_unwind::TestException exception;
    // The flush first writes "abc" and then unwinds on its second call. The 3 written bytes have
    // to be removed while the stack unwinds, since no normal return path runs.
    Unwinding w(&exception);
    bool caught = false;
    {
        BufWriter<Unwinding&> b(16, w);
        CHECK(b.write_all(bytes("abcdefgh")).is_ok());
        try {
            (void)b.flush();
        } catch (...) {
            caught = zeph::unwind_glue::take_caught_exception() == &exception.header;
        }
        CHECK(caught);
        // What was written before the unwinding is gone from the buffer.
        CHECK_EQ(str(b.buffer()), "defgh");
        // Leaving the scope writes nothing more: the writer is marked.
    }
    // One partial write and one that unwound. A third call would mean that the destructor had used
    // the writer again after it failed in the middle of a write.
    CHECK_EQ(w.calls, usize{2});
    CHECK_EQ(str(w.out), "abc");

    zt_unwind::TestException second;
    BufWriter<Unwinding> owned(16, Unwinding(&second));
    CHECK(owned.write_all(bytes("0123456")).is_ok());
    try {
        (void)owned.flush();
    } catch (...) {
        caught = zeph::unwind_glue::take_caught_exception() == &second.header;
    }
    CHECK(caught);
    // Since a write unwound, the buffer part comes back as an error instead of plain bytes: how
    // much of the last write took effect is unknown. The bytes can still be had through into_inner
    // on that error, as a deliberate choice.
    auto parts = core::move(owned).into_parts();
    CHECK(parts.buffer.is_err());
    zeph::io::WriterPanicked panicked = core::move(parts.buffer).unwrap_err_unchecked();
    CHECK_EQ(zt::render<"{}">(panicked), "BufWriter inner writer panicked, what data remains unwritten is not known");
    // 7 bytes were buffered and 3 written, so 4 of the capacity of 16 remain.
    CHECK_EQ(zt::render<"{:?}">(panicked), "WriterPanicked { buffer: 4/16 }");
    alloc::vec::Vec<u8> unwritten = core::move(panicked).into_inner();
    CHECK_EQ(str(unwritten), "3456");
}

TEST_CASE(seek_flushes_first) {
    alloc::vec::Vec<u8> v;
    using C = zeph::io::Cursor<alloc::vec::Vec<u8>&>;
    BufWriter<C> b(16, C(v));
    CHECK(b.write_all(bytes("hello")).is_ok());
    // The held "hello" belongs to offset 0, so it is written before the position changes. Without
    // that flush it would land at offset 1, after a zero byte, with "a" behind it.
    CHECK_EQ(b.seek(zeph::io::SeekFrom::Start(1)).unwrap(), core::u64{1});
    CHECK(b.write_all(bytes("a")).is_ok());
    CHECK(b.flush().is_ok());
    CHECK_EQ(str(v), "hallo");
}

TEST_CASE(debug_forms) {
    BufWriter<zeph::io::Sink> b(16, zeph::io::sink());
    CHECK(b.write_all(bytes("abc")).is_ok());
    // The buffer is shown as length over capacity, not as its contents.
    CHECK_EQ(zt::render<"{:?}">(b), "BufWriter { writer: Sink { .. }, buffer: 3/16 }");
}
