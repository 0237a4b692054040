// BorrowedBuf and BorrowedCursor: the counters, zero-filling once, the
// checked advance and append, and the cursor as a writer.
#include "zeph/io/borrowed_buf.hpp"

#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::str;
using zeph::io::BorrowedBuf;
using zeph::io::BorrowedCursor;

TEST_CASE(counters_and_cursor) {
    u8 storage[8];
    // A non-zero pattern, so that a zero found in storage[7] later must have been written by
    // ensure_init.
    __builtin_memset(storage, 0xAA, sizeof storage);
    BorrowedBuf buf = BorrowedBuf::from_uninit(storage, 8);
    BorrowedCursor c = buf.unfilled();
    c.append(bytes("ab"));
    CHECK_EQ(c.written(), usize{2});
    CHECK_EQ(c.capacity(), usize{6});
    CHECK_EQ(buf.init_len(), usize{2});
    CHECK(c.write_all(bytes("cd")).is_ok());
    // A reborrow shares the starting point.
    CHECK_EQ(c.reborrow().written(), usize{4});
    // Four bytes are filled and initialised so far; this zeroes the other four and raises init to
    // 8 while filled stays 4.
    c.ensure_init();
    CHECK_EQ(buf.init_len(), usize{8});
    CHECK_EQ(storage[7], u8{0});
    // Counts the zeroed byte at index 4 as filled without writing it, hence the trailing NUL in
    // the expected text.
    c.advance(1);
    CHECK_EQ(str(buf.filled()), core::Str("abcd\0", 5));
    CHECK_EQ(zt::render<"{:?}">(buf), "BorrowedBuf { init: 8, filled: 5, capacity: 8 }");
    // A new cursor starts at the current fill level, 5, whereas c started at 0.
    CHECK_EQ(zt::render<"{:?}">(buf.unfilled()),
             "BorrowedCursor { buf: BorrowedBuf { init: 8, filled: 5, capacity: 8 }, start: 5 }");

    // An initialised view starts fully initialised; clear keeps init.
    BorrowedBuf full = BorrowedBuf::from(storage);
    CHECK_EQ(full.init_len(), usize{8});
    // Filled becomes 3 with no write, as all 8 bytes are already initialised.
    full.unfilled().advance(3);
    full.clear();
    CHECK_EQ(full.len(), usize{0});
    CHECK_EQ(full.init_len(), usize{8});
}

TEST_CASE(overfilling_panics) {
    // A panic ends the process, so each overfill runs in a child and the parent inspects its
    // result and error text.
    zt::ChildResult a = zt::run_in_child([] {
        u8 storage[2];
        BorrowedBuf buf = BorrowedBuf::from_uninit(storage, 2);
        buf.unfilled().append(bytes("abc"));
    });
    CHECK(io_test::panicked(a));
    CHECK(zt::contains(a.err_str(), "assertion failed: self.capacity() >= buf.len()"));

    zt::ChildResult b = zt::run_in_child([] {
        u8 storage[2];
        BorrowedBuf buf = BorrowedBuf::from_uninit(storage, 2);
        // The limit reported is the capacity of 2, although no byte has been initialised yet.
        buf.unfilled().advance(3);
    });
    CHECK(io_test::panicked(b));
    CHECK(zt::contains(b.err_str(), "range end index 3 out of range for slice of length 2"));
}
