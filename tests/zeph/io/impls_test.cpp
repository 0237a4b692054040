// Byte views and growable buffers as streams.
#include "zeph/io/impls.hpp"

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::str;
using zeph::io::ErrorKind;
using zeph::io::IoSlice;
using zeph::io::IoSliceMut;
using zeph::io::SliceReader;
using zeph::io::SliceWriter;
using zeph::io::VecWriter;

TEST_CASE(slice_reader) {
    SliceReader r(core::Str("abcdef"));
    u8 one[1];
    CHECK_EQ(r.read(core::Slice<u8>(one)).unwrap(), usize{1});
    CHECK_EQ(one[0], u8{'a'});
    u8 a[2], b[8];
    IoSliceMut bufs[] = {IoSliceMut(a), IoSliceMut(b)};
    // One byte is already gone, so five are left: two fill a and "def" goes into b. A read that
    // stopped at the first buffer would return 2.
    CHECK_EQ(r.read_vectored(core::Slice<IoSliceMut>(bufs)).unwrap(), usize{5});
    CHECK_EQ(str(core::Slice<const u8>(b, 3)), "def");
    CHECK(r.remaining().is_empty());

    SliceReader s(core::Str("xyz"));
    u8 four[4];
    // Four bytes are asked of a three-byte view. The error comes without moving the position,
    // which is why read_to_string below still gets the whole "xyz".
    CHECK(s.read_exact(core::Slice<u8>(four)).unwrap_err().kind() == ErrorKind::UnexpectedEof);
    CHECK_EQ(s.remaining().len(), usize{3});  // nothing consumed
    alloc::string::String t = alloc::string::String::from("<");
    // The count covers only the bytes added, 3, and not the "<" that was already in the string.
    CHECK_EQ(s.read_to_string(t).unwrap(), usize{3});
    CHECK_EQ(t.as_str(), "<xyz");
    CHECK(s.remaining().is_empty());

    // The byte 0xFF cannot occur in UTF-8. The failed conversion leaves it unread, so the caller
    // can still fetch it as raw bytes.
    SliceReader bad(core::Str("\xff"));
    alloc::string::String u;
    CHECK(bad.read_to_string(u).unwrap_err().kind() == ErrorKind::InvalidData);
    CHECK_EQ(bad.remaining().len(), usize{1});

    u8 storage[2];
    zeph::io::BorrowedBuf buf = zeph::io::BorrowedBuf::from_uninit(storage, 2);
    SliceReader c(core::Str("klm"));
    // Only two of the three bytes fit. Copying them both fills and initialises the storage, so
    // init_len goes from 0 to 2.
    CHECK(c.read_buf(buf.unfilled()).is_ok());
    CHECK_EQ(str(buf.filled()), "kl");
    CHECK_EQ(buf.init_len(), usize{2});
}

TEST_CASE(slice_writer_and_vec_writer) {
    u8 storage[5] = {};
    SliceWriter w{core::Slice<u8>(storage)};
    CHECK_EQ(w.write(bytes("ab")).unwrap(), usize{2});
    IoSlice parts[] = {IoSlice(bytes("cd")), IoSlice(bytes("efg"))};
    // Three of the five bytes are free: "cd" fits whole and "efg" gives only its "e". A full
    // buffer shows up as a short count, not as an error.
    CHECK_EQ(w.write_vectored(core::Slice<const IoSlice>(parts)).unwrap(), usize{3});
    CHECK_EQ(str(core::Slice<const u8>(storage, 5)), "abcde");

    u8 small[3] = {};
    SliceWriter x{core::Slice<u8>(small)};
    // The first three bytes fit, and the error is raised for the two left over. The part already
    // written stays in the buffer.
    zeph::io::Result<void> r = x.write_all(bytes("12345"));
    CHECK(r.is_err() && r.unwrap_err().kind() == ErrorKind::WriteZero);
    CHECK_EQ(str(core::Slice<const u8>(small, 3)), "123");

    alloc::vec::Vec<u8> v;
    VecWriter vw(v);
    CHECK(vw.write_all(bytes("one ")).is_ok());
    IoSlice more[] = {IoSlice(bytes("two ")), IoSlice(), IoSlice(bytes("three"))};
    // The count is the sum over the slices, 4 + 0 + 5 = 9. The empty slice in the middle must not
    // end the write early.
    CHECK_EQ(vw.write_vectored(core::Slice<const IoSlice>(more)).unwrap(), usize{9});
    CHECK(vw.flush().is_ok());
    CHECK_EQ(str(v), "one two three");
    CHECK(vw.is_write_vectored());
}
