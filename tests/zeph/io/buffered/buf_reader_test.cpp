// BufReader: block reads and the bypass for large reads, zero-filling at
// most once, seeking (relative moves inside the buffer, the Current
// correction, stream_position's underflow panic), the read_to_* paths and
// line reading across block boundaries.
#include "zeph/io/buffered/buf_reader.hpp"

#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/cursor.hpp"
#include "zeph/io/impls.hpp"

using core::u64;
using core::u8;
using core::usize;
using io_test::bytes;
using io_test::ScriptedReader;
using io_test::str;
using zeph::io::BufReader;
using zeph::io::ErrorKind;
using zeph::io::SeekFrom;

namespace {

using ViewCursor = zeph::io::Cursor<core::Slice<const u8>>;

// Records every seek and answers with a fixed position.
class FixedSeeker : public zeph::io::Read<FixedSeeker>, public zeph::io::Seek<FixedSeeker> {
public:
    zeph::io::Result<usize> read(core::Slice<u8> buf) {
        if (!buf.is_empty()) __builtin_memset(buf.data(), 'r', buf.len());
        return core::Ok(buf.len());
    }
    zeph::io::Result<u64> seek(SeekFrom pos) {
        seeks.push(pos);
        return core::Ok(position);
    }
    alloc::vec::Vec<SeekFrom> seeks;
    u64 position = 0;
};

}  // namespace

TEST_CASE(reads_are_served_from_the_block) {
    ViewCursor inner(bytes("abcdefgh"));
    BufReader<ViewCursor> r(4, core::move(inner));
    u8 two[2];
    CHECK_EQ(r.read(core::Slice<u8>(two)).unwrap(), usize{2});
    CHECK_EQ(str(core::Slice<const u8>(two, 2)), "ab");
    CHECK_EQ(str(r.buffer()), "cd");
    CHECK_EQ(r.get_ref().position(), u64{4});

    // Back within the block: no seek, the consumed bytes come again.
    CHECK(r.seek_relative(-2).is_ok());
    CHECK_EQ(r.read(core::Slice<u8>(two)).unwrap(), usize{2});
    CHECK_EQ(str(core::Slice<const u8>(two, 2)), "ab");

    // A seek discards the buffer, even one that lands inside it.
    CHECK_EQ(r.seek(SeekFrom::Current(0)).unwrap(), u64{2});
    CHECK(r.buffer().is_empty());
    CHECK_EQ(r.get_ref().position(), u64{2});
    CHECK_EQ(r.stream_position().unwrap(), u64{2});

    // Forward within the block, then past it.
    CHECK_EQ(r.read(core::Slice<u8>(two)).unwrap(), usize{2});  // cd, ef buffered
    CHECK(r.seek_relative(1).is_ok());
    CHECK_EQ(str(r.buffer()), "f");
    CHECK(r.seek_relative(3).is_ok());
    CHECK_EQ(r.get_ref().position(), u64{8});
    CHECK(r.buffer().is_empty());
}

TEST_CASE(large_reads_bypass_an_empty_buffer) {
    ScriptedReader inner(core::Str("0123456789abcdef"));
    BufReader<ScriptedReader&> r(4, inner);
    u8 big[6];
    CHECK_EQ(r.read(core::Slice<u8>(big)).unwrap(), usize{6});
    CHECK_EQ(inner.sizes().as_slice().get_unchecked(0), usize{6});
    u8 one[1];
    CHECK_EQ(r.read(core::Slice<u8>(one)).unwrap(), usize{1});
    CHECK_EQ(inner.sizes().as_slice().get_unchecked(1), usize{4});
    // Not empty now: a large read is served from what is buffered.
    CHECK_EQ(r.read(core::Slice<u8>(big)).unwrap(), usize{3});
    CHECK_EQ(str(core::Slice<const u8>(big, 3)), "789");
    CHECK_EQ(inner.calls(), usize{2});
}

TEST_CASE(the_block_is_zero_filled_at_most_once) {
    // A reader with only `read` gets the block zero-filled on the first
    // fill, and never again.
    ScriptedReader plain(core::Str("abcdefghij"));
    plain.max_per_read = 3;
    BufReader<ScriptedReader&> a(8, plain);
    CHECK_EQ(a.fill_buf().unwrap().len(), usize{3});
    CHECK_EQ(a.raw_buffer().initialized(), usize{8});

    // A reader that fills uninitialised memory leaves the rest untouched.
    zeph::io::SliceReader view(core::Str("abc"));
    BufReader<zeph::io::SliceReader&> b(8, view);
    CHECK_EQ(b.fill_buf().unwrap().len(), usize{3});
    CHECK_EQ(b.raw_buffer().initialized(), usize{3});
}

TEST_CASE(fill_buf_errors_leave_the_buffer_empty_and_line_reads_retry) {
    ScriptedReader inner(core::Str("one\r\ntwo\n\nthree"));
    inner.eintr_mask = 0b101;
    inner.max_per_read = 3;
    BufReader<ScriptedReader&> r(4, inner);
    zeph::io::Result<core::Slice<const u8>> first = r.fill_buf();
    CHECK(first.is_err() && first.unwrap_err().kind() == ErrorKind::Interrupted);
    CHECK(r.buffer().is_empty());

    // Lines cross block boundaries; the CR before LF goes too.
    const core::Str expected[] = {"one", "two", "", "three"};
    usize i = 0;
    for (auto& line : r.lines()) {
        CHECK(i < 4);
        CHECK_EQ(line.unwrap().as_str(), expected[i]);
        ++i;
    }
    CHECK_EQ(i, usize{4});
}

TEST_CASE(read_exact_and_read_to_end) {
    ScriptedReader inner(core::Str("abcdefghij"));
    inner.max_per_read = 3;
    BufReader<ScriptedReader&> r(4, inner);
    u8 two[2];
    CHECK(r.read_exact(core::Slice<u8>(two)).is_ok());  // fills 3, serves 2
    CHECK_EQ(inner.calls(), usize{1});
    u8 five[5];
    CHECK(r.read_exact(core::Slice<u8>(five)).is_ok());  // loops through read
    CHECK_EQ(str(core::Slice<const u8>(five, 5)), "cdefg");
    alloc::vec::Vec<u8> rest;
    CHECK_EQ(r.read_to_end(rest).unwrap(), usize{3});
    CHECK_EQ(str(rest), "hij");
    u8 more[1];
    zeph::io::Result<void> eof = r.read_exact(core::Slice<u8>(more));
    CHECK(eof.is_err() && eof.unwrap_err().kind() == ErrorKind::UnexpectedEof);

    // The buffered bytes are appended first.
    ScriptedReader again(core::Str("0123456"));
    BufReader<ScriptedReader&> b(4, again);
    u8 one[1];
    CHECK_EQ(b.read(core::Slice<u8>(one)).unwrap(), usize{1});
    alloc::vec::Vec<u8> all;
    CHECK_EQ(b.read_to_end(all).unwrap(), usize{6});
    CHECK_EQ(str(all), "123456");
}

TEST_CASE(read_to_string_into_empty_and_non_empty_strings) {
    ScriptedReader good(core::Str("caf\xc3\xa9"));
    BufReader<ScriptedReader&> a(2, good);
    alloc::string::String s;
    CHECK_EQ(a.read_to_string(s).unwrap(), usize{5});
    CHECK_EQ(s.as_str(), "caf\xc3\xa9");

    // Not empty: the new bytes are checked on their own, the string is
    // untouched if they are not valid.
    ScriptedReader bad(core::Str("ok\xff"));
    BufReader<ScriptedReader&> b(2, bad);
    alloc::string::String t = alloc::string::String::from("keep");
    zeph::io::Result<usize> r = b.read_to_string(t);
    CHECK(r.is_err() && r.unwrap_err().kind() == ErrorKind::InvalidData);
    CHECK_EQ(t.as_str(), "keep");

    ScriptedReader bad2(core::Str("ok\xff"));
    BufReader<ScriptedReader&> c(2, bad2);
    alloc::string::String u;
    CHECK(c.read_to_string(u).is_err());
    CHECK_EQ(u.as_str(), "");
}

TEST_CASE(seek_current_corrects_for_unread_bytes) {
    FixedSeeker inner;
    inner.position = 100;
    BufReader<FixedSeeker&> r(8, inner);
    u8 three[3];
    CHECK_EQ(r.read(core::Slice<u8>(three)).unwrap(), usize{3});  // 5 unread
    CHECK_EQ(r.seek(SeekFrom::Current(10)).unwrap(), u64{100});
    CHECK(inner.seeks.as_slice().get_unchecked(0) == SeekFrom::Current(5));

    // n - unread overflows: seek back over the unread bytes, then by n.
    CHECK_EQ(r.read(core::Slice<u8>(three)).unwrap(), usize{3});
    CHECK(r.seek(SeekFrom::Current(core::i64{-0x7FFF'FFFF'FFFF'FFFF} - 1)).is_ok());
    CHECK_EQ(inner.seeks.len(), usize{3});
    CHECK(inner.seeks.as_slice().get_unchecked(1) == SeekFrom::Current(-5));
    CHECK(inner.seeks.as_slice().get_unchecked(2) == SeekFrom::Current(core::i64{-0x7FFF'FFFF'FFFF'FFFF} - 1));

    // Start and End pass through unchanged.
    CHECK(r.seek(SeekFrom::End(-1)).is_ok());
    CHECK(inner.seeks.as_slice().get_unchecked(3) == SeekFrom::End(-1));
}

TEST_CASE(stream_position_underflow_panics) {
    zt::ChildResult c = zt::run_in_child([] {
        FixedSeeker inner;
        inner.position = 1;
        BufReader<FixedSeeker&> r(8, inner);
        u8 one[1];
        (void)r.read(core::Slice<u8>(one));  // 7 unread, inner claims 1
        (void)r.stream_position();
    });
    CHECK(io_test::panicked(c));
    CHECK(zt::contains(c.err_str(), "overflow when subtracting remaining buffer size from inner stream position"));
}

TEST_CASE(vectored_reads_and_debug) {
    ViewCursor inner(bytes("abcdefgh"));
    BufReader<ViewCursor> r(4, core::move(inner));
    u8 a[1], b[2];
    zeph::io::IoSliceMut bufs[] = {zeph::io::IoSliceMut(a), zeph::io::IoSliceMut(b)};
    CHECK_EQ(r.read_vectored(core::Slice<zeph::io::IoSliceMut>(bufs)).unwrap(), usize{3});
    CHECK_EQ(str(core::Slice<const u8>(b, 2)), "bc");
    CHECK(r.is_read_vectored());
    CHECK_EQ(zt::render<"{:?}">(r),
             "BufReader { reader: Cursor { inner: [97, 98, 99, 100, 101, 102, 103, 104], pos: 4 }, buffer: 1/4 }");
    ViewCursor back = core::move(r).into_inner();
    CHECK_EQ(back.position(), u64{4});
}
