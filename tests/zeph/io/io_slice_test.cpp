// IoSlice and IoSliceMut: the iovec layout, advance and advance_slices with
// their panics, and the Debug form.
#include "zeph/io/io_slice.hpp"

#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using zeph::io::IoSlice;
using zeph::io::IoSliceMut;

TEST_CASE(slices_are_iovecs) {
    IoSlice s(bytes("abc"));
    // Vectored system calls take an array of iovec, so base and length must read back unchanged
    // through the converted pointer.
    const struct iovec* v = zeph::io::iovec_ptr(core::Slice<const IoSlice>(&s, 1));
    CHECK(v->iov_base == s.data());
    CHECK_EQ(v->iov_len, usize{3});
    CHECK_EQ(zt::render<"{:?}">(s), "[97, 98, 99]");
}

TEST_CASE(advance_slices_drops_used_slices) {
    IoSlice slices[] = {IoSlice(bytes("ab")), IoSlice(), IoSlice(bytes("cde")), IoSlice(bytes("f"))};
    core::Slice<IoSlice> bufs(slices);
    // Three bytes use up "ab", pass the empty slice and take the "c" of "cde". bufs itself is
    // updated and now holds "de" and "f".
    IoSlice::advance_slices(bufs, 3);
    CHECK_EQ(bufs.len(), usize{2});
    CHECK_EQ(io_test::str(bufs.get_unchecked(0).as_slice()), "de");
    // Exactly the total: no slice is left.
    IoSlice::advance_slices(bufs, 3);
    CHECK_EQ(bufs.len(), usize{0});

    u8 a[2], b[2];
    IoSliceMut muts[] = {IoSliceMut(a), IoSliceMut(b)};
    core::Slice<IoSliceMut> m(muts);
    // The advance ends exactly on a boundary: a is dropped and b still starts at its first byte.
    IoSliceMut::advance_slices(m, 2);
    CHECK_EQ(m.len(), usize{1});
    CHECK(m.get_unchecked(0).data() == b);

    // A panic ends the process, so the call runs in a child. The slices hold 2 + 1 = 3 bytes, and
    // 4 is one too many.
    zt::ChildResult past = zt::run_in_child([] {
        IoSlice two[] = {IoSlice(bytes("ab")), IoSlice(bytes("c"))};
        core::Slice<IoSlice> all(two);
        IoSlice::advance_slices(all, 4);
    });
    CHECK(io_test::panicked(past));
    CHECK(zt::contains(past.err_str(), "advancing io slices beyond their length"));

    // Advancing a single slice has its own check and message, here with 3 against a length of 2.
    zt::ChildResult one = zt::run_in_child([] {
        IoSlice s(bytes("ab"));
        s.advance(3);
    });
    CHECK(io_test::panicked(one));
    CHECK(zt::contains(one.err_str(), "advancing IoSlice beyond its length"));
}
