// The Write interface: write_all and write_all_vectored (short writes,
// WriteZero, EINTR), write_fmt's error selection, the vectored default, and
// the boxed form.
#include "zeph/io/write.hpp"

#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/impls.hpp"
#include "zeph/io/util.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::ScriptedWriter;
using io_test::str;
using zeph::io::ErrorKind;
using zeph::io::IoSlice;

TEST_CASE(write_all_loops_over_short_writes_and_eintr) {
    ScriptedWriter w;
    w.max_per_write = 3;
    // Bit n of the mask interrupts call n, counted from zero. Calls 0, 2 and 4 therefore write
    // "abc", "def" and "gh", while calls 1 and 3 fail and are repeated with the same data, which
    // makes five calls in all.
    w.eintr_mask = 0b1010;
    CHECK(w.write_all(bytes("abcdefgh")).is_ok());
    CHECK_EQ(str(w.out), "abcdefgh");
    const core::Str chunks[] = {"abc", "def", "gh"};
    CHECK(io_test::chunks_are(w, chunks));
    CHECK_EQ(w.calls, usize{5});

    // A single write passes Interrupted through.
    ScriptedWriter once;
    once.eintr_mask = 1;
    zeph::io::Result<usize> r = once.write(bytes("x"));
    CHECK(r.is_err() && r.unwrap_err().kind() == ErrorKind::Interrupted);
}

TEST_CASE(write_all_reports_write_zero_and_errors) {
    ScriptedWriter zero;
    zero.accept_total = 2;
    // Once the limit is reached, this writer answers with a count of zero instead of an error.
    // write_all has to turn that into WriteZero, since repeating a write that makes no progress
    // would never end. The "ab" taken before it stays written.
    zero.zero_at_limit = true;
    zeph::io::Result<void> r = zero.write_all(bytes("abcd"));
    CHECK(r.is_err());
    CHECK(r.unwrap_err().kind() == ErrorKind::WriteZero);
    CHECK_EQ(zt::render<"{}">(r.unwrap_err()), "failed to write whole buffer");
    CHECK_EQ(str(zero.out), "ab");

    ScriptedWriter full;
    // Without zero_at_limit the writer fails with OS error 28 after one byte, and write_all must
    // hand that error on unchanged.
    full.accept_total = 1;
    zeph::io::Result<void> e = full.write_all(bytes("abc"));
    CHECK(e.is_err() && e.unwrap_err().raw_os_error() == core::Option<core::i32>(28));
}

TEST_CASE(write_all_vectored_advances_the_slices) {
    ScriptedWriter w;
    w.vectored = true;
    w.max_per_write = 4;
    // The first call takes four bytes, "abc" and "d", so advancing must drop three slices, two of
    // them empty, and cut the last one to "e" for the second call. The array is passed as mutable
    // because the slices are advanced in place.
    IoSlice slices[] = {IoSlice(), IoSlice(bytes("abc")), IoSlice(), IoSlice(bytes("de"))};
    CHECK(w.write_all_vectored(core::Slice<IoSlice>(slices)).is_ok());
    CHECK_EQ(w.vectored_calls, usize{2});
    CHECK_EQ(str(w.out), "abcde");

    // EINTR is retried; all-empty slices write nothing.
    ScriptedWriter e;
    e.vectored = true;
    e.eintr_mask = 1;
    IoSlice two[] = {IoSlice(bytes("xy")), IoSlice(bytes("z"))};
    CHECK(e.write_all_vectored(core::Slice<IoSlice>(two)).is_ok());
    CHECK_EQ(str(e.out), "xyz");
    IoSlice empties[] = {IoSlice(), IoSlice()};
    ScriptedWriter none;
    none.vectored = true;
    CHECK(none.write_all_vectored(core::Slice<IoSlice>(empties)).is_ok());
    // Empty slices have to be dropped before the first write. Otherwise the zero count of an empty
    // write would be taken for WriteZero.
    CHECK_EQ(none.calls, usize{0});

    ScriptedWriter zero;
    zero.vectored = true;
    zero.accept_total = 0;
    zero.zero_at_limit = true;
    IoSlice one[] = {IoSlice(bytes("q"))};
    CHECK(zero.write_all_vectored(core::Slice<IoSlice>(one)).unwrap_err().kind() == ErrorKind::WriteZero);
}

TEST_CASE(write_vectored_default_writes_the_first_non_empty_slice) {
    ScriptedWriter w;
    IoSlice slices[] = {IoSlice(), IoSlice(bytes("ab")), IoSlice(bytes("cd"))};
    // With vectored left off, one call covers a single buffer: the empty slice is skipped, "ab" is
    // written and "cd" is left to the caller. Stopping at the empty slice would report 0, which
    // looks like a writer that accepts nothing.
    CHECK_EQ(w.write_vectored(core::Slice<const IoSlice>(slices)).unwrap(), usize{2});
    CHECK_EQ(str(w.out), "ab");
    CHECK(!w.is_write_vectored());
}

TEST_CASE(counts_larger_than_the_data_panic) {
    zt::ChildResult a = zt::run_in_child([] {
        ScriptedWriter w;
        // The writer claims five bytes more than it took, so write_all tries to continue at 3 + 5
        // = 8 in a buffer of three bytes. The range check has to stop it there.
        w.overreport = 5;
        (void)w.write_all(bytes("abc"));
    });
    CHECK(io_test::panicked(a));
    CHECK(zt::contains(a.err_str(), "range start index 8 out of range for slice of length 3"));

    zt::ChildResult b = zt::run_in_child([] {
        ScriptedWriter w;
        w.vectored = true;
        w.overreport = 5;
        // The vectored loop has its own check: a count beyond the sum of the slice lengths panics
        // while the slices are being advanced, hence the different message.
        IoSlice slices[] = {IoSlice(bytes("abc"))};
        (void)w.write_all_vectored(core::Slice<IoSlice>(slices));
    });
    CHECK(io_test::panicked(b));
    CHECK(zt::contains(b.err_str(), "advancing io slices beyond their length"));
}

namespace {

struct Refuses {};
struct Nested {};

}  // namespace

template <> struct core::fmt::Display<Refuses> {
    // Fails without touching the writer, so write_fmt finds no I/O error to return and must supply
    // its own.
    static Result fmt(const Refuses&, Formatter&) { return Error{}; }
};
// Renders through the writer and ignores a failure, so the engine succeeds.
template <> struct core::fmt::Display<Nested> {
    static Result fmt(const Nested&, Formatter& f) {
        (void)f.write_str("lost");
        return core::fmt::Ok;
    }
};

TEST_CASE(write_fmt_renders_and_chooses_the_error) {
    alloc::vec::Vec<u8> v;
    zeph::io::VecWriter out(v);
    CHECK(out.write_fmt(core::fmt::format_args<"{} {}\n">(42, core::Str("abc"))).is_ok());
    CHECK_EQ(str(v), "42 abc\n");

    // A formatting failure without an I/O error.
    zeph::io::Result<void> r = zeph::io::sink().write_fmt(core::fmt::format_args<"a{}b">(Refuses{}));
    CHECK(r.is_err());
    CHECK(r.unwrap_err().kind() == ErrorKind::Uncategorized);
    CHECK_EQ(zt::render<"{}">(r.unwrap_err()), "formatter error");

    // The I/O error that stopped rendering is the result.
    ScriptedWriter w;
    // "12345" is cut after "123" and the next write fails with error 28. That stops the rendering,
    // so "-6" is never attempted, and the stored I/O error wins over the generic formatter error.
    w.accept_total = 3;
    zeph::io::Result<void> e = w.write_fmt(core::fmt::format_args<"{}-{}">(12345, 6));
    CHECK(e.is_err() && e.unwrap_err().raw_os_error() == core::Option<core::i32>(28));
    CHECK_EQ(str(w.out), "123");

    // A writer error that the rendering swallowed does not fail the call.
    ScriptedWriter s;
    // Writing "lost" fails at once, but Nested returns Ok. The outcome of the rendering decides
    // first; a stored I/O error counts only when the rendering failed.
    s.accept_total = 0;
    CHECK(s.write_fmt(core::fmt::format_args<"{}">(Nested{})).is_ok());
}

namespace {

// Overrides write_all, which the boxed form must keep.
class Counting : public zeph::io::Write<Counting> {
public:
    // The counter lives outside the object because the writer is moved into the box, where the
    // test can't reach its fields. It must outlive the box.
    explicit Counting(usize* all_calls) : all_calls_(all_calls) {}
    zeph::io::Result<usize> write(core::Slice<const u8> data) { return core::Ok(data.len()); }
    // Counts and drops the data without calling write. If the box ran the default loop over write
    // instead, the bytes would still be accepted but the count would stay at zero.
    zeph::io::Result<void> write_all(core::Slice<const u8>) {
        ++*all_calls_;
        return core::Ok();
    }
    zeph::io::Result<void> flush() { return core::Ok(); }

private:
    usize* all_calls_;
};

}  // namespace

TEST_CASE(dyn_write_keeps_overrides) {
    usize all_calls = 0;
    zeph::io::DynWrite w = zeph::io::DynWrite::new_(Counting(&all_calls));
    CHECK(w.write_all(bytes("abc")).is_ok());
    // write_fmt renders through the boxed type's write_all: one per piece.
    CHECK(w.write_fmt(core::fmt::format_args<"{}:{}">(1, 2)).is_ok());
    // One direct call plus the three pieces "1", ":" and "2".
    CHECK_EQ(all_calls, usize{4});
    CHECK(!w.is_write_vectored());

    alloc::vec::Vec<u8> v;
    zeph::io::DynWrite boxed = zeph::io::DynWrite::new_(zeph::io::VecWriter(v));
    CHECK(boxed.write_fmt(core::fmt::format_args<"x={}">(7)).is_ok());
    // The answer comes from the boxed writer: false for Counting above, true for VecWriter here.
    // The box must not settle on a fixed value.
    CHECK(boxed.is_write_vectored());
    CHECK_EQ(str(v), "x=7");
}
