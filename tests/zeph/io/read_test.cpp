// The Read interface: read_to_end's read sizes and growth, the UTF-8 guard,
// read_exact, read_buf, EINTR handling, counts larger than the buffer, the
// adapters (bytes, chain, take) and the boxed form.
#include "zeph/io/read.hpp"

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/impls.hpp"
#include "zeph/io/util.hpp"

using core::u8;
using core::usize;
using io_test::ScriptedReader;
using io_test::str;
using zeph::io::ErrorKind;

namespace {

bool sizes_are(const ScriptedReader& r, core::Slice<const usize> expected) { return r.sizes().as_slice() == expected; }

// A reader that records how much of each read_buf cursor was already
// initialised, and fills only `chunk` bytes per call after the default
// zero-fill.
class InitWatcher : public zeph::io::Read<InitWatcher> {
public:
    zeph::io::Result<usize> read(core::Slice<u8> buf) {
        usize n = remaining < chunk ? remaining : chunk;
        if (n > buf.len()) n = buf.len();
        remaining -= n;
        return core::Ok(n);
    }
    zeph::io::Result<void> read_buf(zeph::io::BorrowedCursor cursor) {
        init_seen.push(cursor.init_len());
        return zeph::io::Read<InitWatcher>::read_buf(cursor);
    }
    usize remaining = 100;
    usize chunk = 10;
    alloc::vec::Vec<usize> init_seen;
};

}  // namespace

TEST_CASE(read_to_end_grows_by_the_buffer_policy) {
    ScriptedReader r(
        core::Str("0123456789012345678901234567890123456789012345678901234567890123456789"
                  "012345678901234567890123456789"));
    alloc::vec::Vec<u8> v;
    CHECK_EQ(r.read_to_end(v).unwrap(), usize{100});
    CHECK_EQ(v.len(), usize{100});
    // 32 after the first reservation, then doubling: 64, 128.
    const usize expected[] = {32, 32, 64, 28};
    CHECK(sizes_are(r, expected));
    CHECK_EQ(v.capacity(), usize{128});
}

TEST_CASE(read_to_end_into_an_exactly_sized_buffer_only_probes) {
    ScriptedReader r(core::Str("abcdefghij"));
    alloc::vec::Vec<u8> v = alloc::vec::Vec<u8>::with_capacity(10);
    CHECK_EQ(r.read_to_end(v).unwrap(), usize{10});
    // One read of the whole spare capacity, then the 32-byte probe: no
    // reallocation.
    const usize expected[] = {10, 32};
    CHECK(sizes_are(r, expected));
    CHECK_EQ(v.capacity(), usize{10});
    CHECK_EQ(str(v), "abcdefghij");

    // An empty stream and a pre-sized empty buffer: one read, nothing moves.
    ScriptedReader none(core::Str(""));
    alloc::vec::Vec<u8> w = alloc::vec::Vec<u8>::with_capacity(16);
    CHECK_EQ(none.read_to_end(w).unwrap(), usize{0});
    CHECK_EQ(none.calls(), usize{1});
    CHECK_EQ(w.capacity(), usize{16});
}

TEST_CASE(read_to_end_probe_data_keeps_reading) {
    ScriptedReader r(core::Str("abcdefghijklmnop"));
    alloc::vec::Vec<u8> v = alloc::vec::Vec<u8>::with_capacity(4);
    v.extend_from_slice(io_test::bytes("xy"));
    CHECK_EQ(r.read_to_end(v).unwrap(), usize{16});
    CHECK_EQ(str(v), "xyabcdefghijklmnop");
    // 2 spare bytes, then the probe takes the other 14, then growth.
    CHECK_EQ(r.sizes().as_slice().get_unchecked(0), usize{2});
    CHECK_EQ(r.sizes().as_slice().get_unchecked(1), usize{32});
}

TEST_CASE(read_to_end_never_zero_fills_twice) {
    InitWatcher r;
    alloc::vec::Vec<u8> v;
    CHECK_EQ(r.read_to_end(v).unwrap(), usize{100});
    // Each pass sees the bytes that the previous zero-fill left unfilled.
    CHECK_EQ(r.init_seen.as_slice().get_unchecked(0), usize{0});
    CHECK_EQ(r.init_seen.as_slice().get_unchecked(1), usize{22});
    CHECK_EQ(r.init_seen.as_slice().get_unchecked(2), usize{12});
}

TEST_CASE(looping_reads_retry_eintr_single_reads_do_not) {
    ScriptedReader r(core::Str("hello world"));
    r.eintr_mask = 0b101;  // calls 0 and 2
    r.max_per_read = 4;
    alloc::vec::Vec<u8> v;
    CHECK_EQ(r.read_to_end(v).unwrap(), usize{11});
    CHECK_EQ(str(v), "hello world");

    ScriptedReader e(core::Str("abcdef"));
    e.eintr_mask = 0b11;
    e.max_per_read = 2;
    u8 buf[6];
    CHECK(e.read_exact(core::Slice<u8>(buf)).is_ok());
    CHECK_EQ(str(core::Slice<const u8>(buf, 6)), "abcdef");

    ScriptedReader single(core::Str("abc"));
    single.eintr_mask = 1;
    zeph::io::Result<usize> once = single.read(core::Slice<u8>(buf));
    CHECK(once.is_err() && once.unwrap_err().kind() == ErrorKind::Interrupted);

    ScriptedReader bytes(core::Str("ab"));
    bytes.eintr_mask = 0b10;
    auto it = bytes.bytes();
    CHECK_EQ(it.next().unwrap().unwrap(), u8{'a'});
    CHECK_EQ(it.next().unwrap().unwrap(), u8{'b'});
    CHECK(it.next().is_none());
}

TEST_CASE(read_to_end_keeps_bytes_before_an_error) {
    ScriptedReader r(core::Str("abcdef"));
    r.fail_at = 4;
    r.max_per_read = 2;
    alloc::vec::Vec<u8> v;
    zeph::io::Result<usize> res = r.read_to_end(v);
    CHECK(res.is_err() && res.unwrap_err().raw_os_error() == core::Option<core::i32>(5));
    CHECK_EQ(str(v), "abcd");
}

TEST_CASE(read_to_string_guards_utf8) {
    const u8 bad[] = {'a', 'b', 'c', 0xFF};
    ScriptedReader r{core::Str(reinterpret_cast<const char*>(bad), 4)};
    alloc::string::String s = alloc::string::String::from("keep");
    zeph::io::Result<usize> res = r.read_to_string(s);
    CHECK(res.is_err());
    CHECK(res.unwrap_err().kind() == ErrorKind::InvalidData);
    CHECK_EQ(zt::render<"{}">(res.unwrap_err()), "stream did not contain valid UTF-8");
    CHECK_EQ(s.as_str(), "keep");

    // A read error after valid bytes keeps them and reports the error.
    ScriptedReader partial(core::Str("valid"));
    partial.fail_at = 3;
    alloc::string::String t;
    zeph::io::Result<usize> res2 = partial.read_to_string(t);
    CHECK(res2.is_err() && res2.unwrap_err().raw_os_error() == core::Option<core::i32>(5));
    CHECK_EQ(t.as_str(), "val");

    // A read error that cuts a character in two leaves the string as it was.
    ScriptedReader cut(core::Str("a\xc3\xa9"));
    cut.fail_at = 2;
    alloc::string::String u;
    CHECK(cut.read_to_string(u).unwrap_err().raw_os_error() == core::Option<core::i32>(5));
    CHECK_EQ(u.as_str(), "");

    ScriptedReader ok(core::Str("gr\xc3\xbc\xc3\x9f"));
    ok.max_per_read = 3;
    alloc::string::String w = alloc::string::String::from(">");
    CHECK_EQ(ok.read_to_string(w).unwrap(), usize{6});
    CHECK_EQ(w.as_str(), ">gr\xc3\xbc\xc3\x9f");
}

TEST_CASE(read_exact_reports_a_short_stream) {
    ScriptedReader r(core::Str("wxyz"));
    u8 buf[10] = {};
    zeph::io::Result<void> res = r.read_exact(core::Slice<u8>(buf));
    CHECK(res.is_err());
    CHECK(res.unwrap_err().kind() == ErrorKind::UnexpectedEof);
    CHECK_EQ(zt::render<"{}">(res.unwrap_err()), "failed to fill whole buffer");
    CHECK_EQ(str(core::Slice<const u8>(buf, 4)), "wxyz");
}

TEST_CASE(read_buf_and_read_buf_exact) {
    u8 storage[8];
    zeph::io::BorrowedBuf buf = zeph::io::BorrowedBuf::from_uninit(storage, 8);
    ScriptedReader r(core::Str("abcdefghijk"));
    r.max_per_read = 3;
    CHECK(r.read_buf(buf.unfilled()).is_ok());
    // The default read_buf zero-fills the tail once.
    CHECK_EQ(buf.len(), usize{3});
    CHECK_EQ(buf.init_len(), usize{8});
    CHECK(r.read_buf_exact(buf.unfilled()).is_ok());
    CHECK_EQ(str(buf.filled()), "abcdefgh");
    CHECK_EQ(zt::render<"{:?}">(buf), "BorrowedBuf { init: 8, filled: 8, capacity: 8 }");

    buf.clear();
    CHECK_EQ(buf.init_len(), usize{8});
    zeph::io::Result<void> res = r.read_buf_exact(buf.unfilled());
    CHECK(res.is_err() && res.unwrap_err().kind() == ErrorKind::UnexpectedEof);
    CHECK_EQ(str(buf.filled()), "ijk");
}

TEST_CASE(counts_larger_than_the_buffer_panic) {
    // read_exact advances its view by the count: the slice check stops it.
    zt::ChildResult a = zt::run_in_child([] {
        ScriptedReader r(core::Str("abcdef"));
        r.overreport = 100;
        u8 buf[4];
        (void)r.read_exact(core::Slice<u8>(buf));
    });
    CHECK(io_test::panicked(a));
    CHECK(zt::contains(a.err_str(), "range start index 104 out of range for slice of length 4"));

    // read_to_end advances through the borrowed cursor, which checks too.
    zt::ChildResult b = zt::run_in_child([] {
        ScriptedReader r(core::Str("abcdef"));
        r.overreport = 1000;
        alloc::vec::Vec<u8> v;
        (void)r.read_to_end(v);
    });
    CHECK(io_test::panicked(b));
    CHECK(zt::contains(b.err_str(), "range end index 1006 out of range for slice of length 32"));

    // take checks the limit first, with its own message.
    zt::ChildResult c = zt::run_in_child([] {
        ScriptedReader r(core::Str("abcdef"));
        r.overreport = 10;
        u8 buf[4];
        (void)r.take(3).read(core::Slice<u8>(buf));
    });
    CHECK(io_test::panicked(c));
    CHECK(zt::contains(c.err_str(), "number of read bytes exceeds limit"));

    // bytes reads one byte at a time.
    zt::ChildResult d = zt::run_in_child([] {
        ScriptedReader r(core::Str("abcdef"));
        r.overreport = 1;
        (void)r.bytes().next();
    });
    CHECK(io_test::panicked(d));
    CHECK(zt::contains(d.err_str(), "range end index 2 out of range for slice of length 1"));
}

TEST_CASE(take_limits_and_borrows) {
    ScriptedReader r(core::Str("0123456789"));
    {
        auto t = r.take(5);
        alloc::vec::Vec<u8> v;
        CHECK_EQ(t.read_to_end(v).unwrap(), usize{5});
        CHECK_EQ(str(v), "01234");
        CHECK_EQ(t.limit(), core::u64{0});
        u8 one[1];
        CHECK_EQ(t.read(core::Slice<u8>(one)).unwrap(), usize{0});
    }
    // The reader itself goes on after the borrowed part.
    alloc::vec::Vec<u8> rest;
    CHECK_EQ(r.read_to_end(rest).unwrap(), usize{5});
    CHECK_EQ(str(rest), "56789");

    // read_buf through a limit below the cursor's capacity.
    u8 storage[16];
    zeph::io::BorrowedBuf buf = zeph::io::BorrowedBuf::from_uninit(storage, 16);
    auto rep = zeph::io::repeat('z').take(6);
    CHECK(rep.read_buf(buf.unfilled()).is_ok());
    CHECK_EQ(str(buf.filled()), "zzzzzz");
    CHECK_EQ(buf.init_len(), usize{6});
    CHECK_EQ(rep.limit(), core::u64{0});
}

TEST_CASE(chain_reads_the_first_then_the_second) {
    ScriptedReader a(core::Str("ab"));
    ScriptedReader b(core::Str("cd"));
    auto c = a.chain(b);
    u8 buf[8];
    CHECK_EQ(c.read(core::Slice<u8>(buf)).unwrap(), usize{2});
    CHECK_EQ(c.read(core::Slice<u8>(buf)).unwrap(), usize{2});
    CHECK_EQ(str(core::Slice<const u8>(buf, 2)), "cd");
    CHECK_EQ(c.read(core::Slice<u8>(buf)).unwrap(), usize{0});

    // An empty buffer does not switch to the second reader.
    ScriptedReader x(core::Str("x"));
    auto d = x.chain(zeph::io::SliceReader(core::Str("y")));
    CHECK_EQ(d.read(core::Slice<u8>()).unwrap(), usize{0});
    alloc::string::String s;
    CHECK_EQ(d.read_to_string(s).unwrap(), usize{2});
    CHECK_EQ(s.as_str(), "xy");

    // As a buffered reader.
    auto e = zeph::io::SliceReader(core::Str("one\ntw")).chain(zeph::io::SliceReader(core::Str("o\nthree")));
    alloc::string::String line;
    CHECK_EQ(e.read_line(line).unwrap(), usize{4});
    line = alloc::string::String();
    CHECK_EQ(e.read_line(line).unwrap(), usize{4});
    CHECK_EQ(line.as_str(), "two\n");
}

TEST_CASE(bytes_yields_errors_as_items) {
    ScriptedReader r(core::Str("ab"));
    r.fail_at = 1;
    auto it = r.bytes();
    CHECK_EQ(it.next().unwrap().unwrap(), u8{'a'});
    core::Option<zeph::io::Result<u8>> e = it.next();
    CHECK(e.is_some() && e.unwrap().is_err());
    CHECK_EQ(it.next().unwrap().unwrap(), u8{'b'});
    CHECK(it.next().is_none());

    usize count = 0;
    for (auto& b : zeph::io::SliceReader(core::Str("xyz")).bytes()) count += b.is_ok();
    CHECK_EQ(count, usize{3});
}

namespace {

// Overrides read_to_end and read_exact, so the boxed form must reach them.
class Marked : public zeph::io::Read<Marked> {
public:
    zeph::io::Result<usize> read(core::Slice<u8>) { return core::Ok(usize{0}); }
    zeph::io::Result<usize> read_to_end(alloc::vec::Vec<u8>& v) {
        v.extend_from_slice(io_test::bytes("marked"));
        return core::Ok(usize{6});
    }
};

}  // namespace

TEST_CASE(dyn_read_keeps_overrides) {
    zeph::io::DynRead boxed = zeph::io::DynRead::new_(Marked());
    alloc::vec::Vec<u8> v;
    CHECK_EQ(boxed.read_to_end(v).unwrap(), usize{6});
    CHECK_EQ(str(v), "marked");
    // read_to_string goes through the boxed type's read_to_end too.
    alloc::string::String s;
    CHECK_EQ(boxed.read_to_string(s).unwrap(), usize{6});
    CHECK_EQ(s.as_str(), "marked");

    // The byte view's read_exact consumes nothing when it is too short.
    zeph::io::DynRead view = zeph::io::DynRead::new_(zeph::io::SliceReader(core::Str("abc")));
    u8 buf[4];
    CHECK(view.read_exact(core::Slice<u8>(buf)).is_err());
    CHECK_EQ(view.read(core::Slice<u8>(buf)).unwrap(), usize{3});
    CHECK(view.is_read_vectored());
}

TEST_CASE(read_vectored_default_uses_the_first_non_empty_buffer) {
    ScriptedReader r(core::Str("abcdef"));
    u8 a[2], b[3];
    zeph::io::IoSliceMut bufs[] = {zeph::io::IoSliceMut(), zeph::io::IoSliceMut(a), zeph::io::IoSliceMut(b)};
    CHECK_EQ(r.read_vectored(core::Slice<zeph::io::IoSliceMut>(bufs)).unwrap(), usize{2});
    CHECK(!r.is_read_vectored());
    CHECK_EQ(r.sizes().as_slice().get_unchecked(0), usize{2});
}
