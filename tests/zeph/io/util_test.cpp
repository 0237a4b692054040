// empty(), repeat() and sink().
#include "zeph/io/util.hpp"

#include "alloc/vec/vec.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"

using core::u64;
using core::u8;
using core::usize;
using io_test::bytes;
using io_test::str;

TEST_CASE(empty_reads_nothing_and_seeks_to_zero) {
    zeph::io::Empty e = zeph::io::empty();
    u8 buf[4];
    // Zero bytes into a four-byte buffer means end of input, not a lack of room.
    CHECK_EQ(e.read(core::Slice<u8>(buf)).unwrap(), usize{0});
    CHECK(e.fill_buf().unwrap().is_empty());
    alloc::vec::Vec<u8> v;
    CHECK_EQ(e.read_to_end(v).unwrap(), usize{0});
    // The offset is ignored: 100 past the end of an empty stream still lands on 0, where a
    // computed position would give 100.
    CHECK_EQ(e.seek(zeph::io::SeekFrom::End(100)).unwrap(), u64{0});
    CHECK_EQ(e.stream_len().unwrap(), u64{0});
    CHECK_EQ(e.stream_position().unwrap(), u64{0});
    CHECK_EQ(zt::render<"{:?}">(e), "Empty { .. }");
}

TEST_CASE(repeat_fills_everything) {
    zeph::io::Repeat r = zeph::io::repeat('a');
    u8 buf[5];
    CHECK_EQ(r.read(core::Slice<u8>(buf)).unwrap(), usize{5});
    CHECK_EQ(str(core::Slice<const u8>(buf, 5)), "aaaaa");
    u8 storage[7];
    // The storage starts uninitialised, so read_buf has to advance both counts, filled and
    // initialised, to the full 7.
    zeph::io::BorrowedBuf b = zeph::io::BorrowedBuf::from_uninit(storage, 7);
    CHECK(r.read_buf(b.unfilled()).is_ok());
    CHECK_EQ(b.len(), usize{7});
    CHECK_EQ(b.init_len(), usize{7});
    alloc::vec::Vec<u8> v;
    // The limit supplies the end that read_to_end needs, since repeat by itself never reports one.
    CHECK_EQ(zeph::io::repeat('z').take(3).read_to_end(v).unwrap(), usize{3});
    CHECK_EQ(str(v), "zzz");
    CHECK_EQ(zt::render<"{:?}">(r), "Repeat { .. }");
}

TEST_CASE(sink_accepts_everything) {
    zeph::io::Sink s = zeph::io::sink();
    CHECK_EQ(s.write(bytes("abc")).unwrap(), usize{3});
    zeph::io::IoSlice parts[] = {zeph::io::IoSlice(bytes("ab")), zeph::io::IoSlice(bytes("cde"))};
    // The count covers all the slices, 2 + 3 = 5, where taking only the first would give 2.
    CHECK_EQ(s.write_vectored(core::Slice<const zeph::io::IoSlice>(parts)).unwrap(), usize{5});
    CHECK(s.flush().is_ok());
    CHECK_EQ(zt::render<"{:?}">(s), "Sink { .. }");
}
