// Cursor: reading and seeking (negative and overflowing targets), writing
// into fixed views and into growable buffers past their end.
#include "zeph/io/cursor.hpp"

#include "alloc/vec/vec.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"

using core::i64;
using core::u64;
using core::u8;
using core::usize;
using io_test::bytes;
using io_test::str;
using zeph::io::Cursor;
using zeph::io::ErrorKind;
using zeph::io::SeekFrom;

TEST_CASE(seeking) {
    // The cursor starts at 0, so one step back is already out of range. The failed seek must leave
    // the position where it was.
    Cursor<core::Slice<const u8>> c(bytes("0123456789"));
    zeph::io::Result<u64> neg = c.seek(SeekFrom::Current(-1));
    CHECK(neg.is_err());
    CHECK(neg.unwrap_err().kind() == ErrorKind::InvalidInput);
    CHECK_EQ(zt::render<"{}">(neg.unwrap_err()), "invalid seek to a negative or overflowing position");
    CHECK_EQ(c.position(), u64{0});

    // The position is the one expected after the seek, and for a failing row that is the position
    // left by the row before.
    struct Case {
        SeekFrom from;
        bool ok;
        u64 position;
    };
    // Written as a subtraction because the magnitude of the smallest i64 does not fit into an i64
    // literal.
    const i64 min = -0x7FFF'FFFF'FFFF'FFFF - 1;
    // The rows share one cursor and depend on their order. End counts from length 10: End(5) gives
    // 15, which is allowed past the end, and End(-11) gives -1, which fails and keeps 15. From the
    // largest u64, Current(1) overflows, but Current(min) is valid: 2^64 - 1 - 2^63 = 2^63 - 1.
    const Case cases[] = {
        {SeekFrom::Start(4), true, 4},
        {SeekFrom::Current(3), true, 7},
        {SeekFrom::Current(-7), true, 0},
        {SeekFrom::End(-2), true, 8},
        {SeekFrom::End(5), true, 15},
        {SeekFrom::End(-11), false, 15},
        {SeekFrom::Start(~u64{0}), true, ~u64{0}},
        {SeekFrom::Current(1), false, ~u64{0}},
        {SeekFrom::Current(min), true, 0x7FFF'FFFF'FFFF'FFFF},
        {SeekFrom::End(min), false, 0x7FFF'FFFF'FFFF'FFFF},
    };
    for (const Case& k : cases) {
        zeph::io::Result<u64> r = c.seek(k.from);
        CHECK_EQ(r.is_ok(), k.ok);
        CHECK_EQ(c.position(), k.position);
    }
    // The length comes from the data, although the position is now far beyond it.
    CHECK_EQ(c.stream_len().unwrap(), u64{10});
}

TEST_CASE(reading_from_the_position) {
    Cursor<core::Slice<const u8>> c(bytes("hello"));
    u8 buf[3];
    CHECK_EQ(c.read(core::Slice<u8>(buf)).unwrap(), usize{3});
    CHECK_EQ(c.position(), u64{3});
    // read_exact of more than remains moves nothing.
    CHECK(c.read_exact(core::Slice<u8>(buf)).unwrap_err().kind() == ErrorKind::UnexpectedEof);
    // 2 bytes remain and 3 were asked for. The position stays at 3, so the remaining bytes can
    // still be read.
    CHECK_EQ(c.position(), u64{3});
    // fill_buf shows the unread bytes without moving the position; consume does that. After
    // consume(1) skips "l", read_to_end appends the last byte and returns 1.
    CHECK_EQ(str(c.fill_buf().unwrap()), "lo");
    c.consume(1);
    alloc::vec::Vec<u8> rest;
    CHECK_EQ(c.read_to_end(rest).unwrap(), usize{1});
    CHECK_EQ(str(rest), "o");
    // Beyond the end: nothing to read, no error.
    c.set_position(100);
    CHECK_EQ(c.read(core::Slice<u8>(buf)).unwrap(), usize{0});
    CHECK(c.is_empty());
    // The far position is kept as set, not pulled back to the length of 5.
    CHECK_EQ(c.stream_position().unwrap(), u64{100});
}

TEST_CASE(writing_into_a_vec_fills_the_gap) {
    alloc::vec::Vec<u8> v;
    // The cursor borrows the vector, so the test can look at v directly between writes.
    Cursor<alloc::vec::Vec<u8>&> c(v);
    CHECK_EQ(c.seek(SeekFrom::Start(10)).unwrap(), u64{10});
    CHECK(c.write_all(bytes("ab")).is_ok());
    // The write starts at 10 in an empty vector, so 10 zero bytes are put in first: 10 + 2 = 12.
    CHECK_EQ(v.len(), usize{12});
    for (usize i = 0; i < 10; ++i) CHECK_EQ(v.as_slice().get_unchecked(i), u8{0});
    CHECK_EQ(str(v.as_slice().slice_from(10)), "ab");

    // Overwrites, then extends.
    c.set_position(9);
    // From offset 9, "XYZ" replaces the last zero and "ab", and "W" is appended. The length and
    // the position both become 13.
    CHECK_EQ(c.write(bytes("XYZW")).unwrap(), usize{4});
    CHECK_EQ(str(v.as_slice().slice_from(9)), "XYZW");
    CHECK_EQ(c.position(), u64{13});

    // A new cursor starts at 0 even over a vector that holds data, so the first write overwrites
    // instead of appending.
    Cursor<alloc::vec::Vec<u8>> owned(alloc::vec::Vec<u8>::from(core::Str("abc")));
    CHECK(owned.write_all(bytes("A")).is_ok());
    CHECK_EQ(str(owned.get_ref()), "Abc");
    zeph::io::IoSlice parts[] = {zeph::io::IoSlice(bytes("1")), zeph::io::IoSlice(bytes("2345"))};
    // Continues at position 1: "1" and "2" replace "bc", and "345" extends the vector. Both slices
    // count towards the 5.
    CHECK_EQ(owned.write_vectored(core::Slice<const zeph::io::IoSlice>(parts)).unwrap(), usize{5});
    alloc::vec::Vec<u8> inner = core::move(owned).into_inner();
    CHECK_EQ(str(inner), "A12345");
}

TEST_CASE(writing_into_a_fixed_view_stops_at_its_end) {
    u8 storage[4] = {};
    // Braces are needed here. With round brackets the line would declare a function with a
    // parameter named storage.
    Cursor<core::Slice<u8>> c{core::Slice<u8>(storage)};
    CHECK_EQ(c.write(bytes("abc")).unwrap(), usize{3});
    // One byte of room is left, so "d" is taken and the count is 1. Once the view is full a write
    // returns 0 without an error, and write_all is what turns that 0 into WriteZero.
    CHECK_EQ(c.write(bytes("def")).unwrap(), usize{1});
    CHECK_EQ(c.write(bytes("g")).unwrap(), usize{0});
    CHECK_EQ(str(core::Slice<const u8>(storage, 4)), "abcd");
    zeph::io::Result<void> full = c.write_all(bytes("x"));
    CHECK(full.is_err() && full.unwrap_err().kind() == ErrorKind::WriteZero);
    // A position past the end writes nothing.
    c.set_position(9);
    CHECK_EQ(c.write(bytes("z")).unwrap(), usize{0});
    // A fixed view cannot grow to reach position 9, so nothing is filled in and the position does
    // not move.
    CHECK_EQ(c.position(), u64{9});
    CHECK_EQ(zt::render<"{:?}">(Cursor<core::Slice<const u8>>(bytes("ab"))), "Cursor { inner: [97, 98], pos: 0 }");
}
