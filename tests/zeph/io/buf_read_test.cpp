// The BufRead interface: read_until, read_line under the UTF-8 guard, lines
// with CRLF, split, has_data_left, and EINTR from fill_buf.
#include "zeph/io/buf_read.hpp"

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/impls.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::str;
using zeph::io::ErrorKind;
using zeph::io::SliceReader;

namespace {

// Serves its text in pieces of `piece` bytes; fill_buf call i fails with
// EINTR if bit i of `eintr_mask` is set, and with EIO once `fail_at` bytes
// were consumed.
class Pieces : public zeph::io::BufRead<Pieces> {
public:
    explicit Pieces(core::Str text, usize piece) : data_(text.as_bytes()), piece_(piece) {}
    zeph::io::Result<core::Slice<const u8>> fill_buf() {
        usize call = calls_++;
        if (call < 64 && (eintr_mask >> call) & 1) return core::Err(zeph::io::Error::from_raw_os_error(4));
        if (pos_ >= fail_at) return core::Err(zeph::io::Error::from_raw_os_error(5));
        usize n = data_.len() - pos_ < piece_ ? data_.len() - pos_ : piece_;
        return core::Ok(data_.sub_unchecked(pos_, pos_ + n));
    }
    void consume(usize n) { pos_ += n; }

    core::u64 eintr_mask = 0;
    usize fail_at = core::USIZE_MAX;

private:
    core::Slice<const u8> data_;
    usize piece_;
    usize pos_ = 0;
    usize calls_ = 0;
};

}  // namespace

TEST_CASE(read_until_spans_pieces_and_retries_eintr) {
    Pieces p(core::Str("abc,defgh,ij"), 2);
    p.eintr_mask = 0b1001;
    alloc::vec::Vec<u8> v;
    CHECK_EQ(p.read_until(',', v).unwrap(), usize{4});
    CHECK_EQ(str(v), "abc,");
    CHECK_EQ(p.read_until(',', v).unwrap(), usize{6});
    CHECK_EQ(str(v), "abc,defgh,");
    // No delimiter before the end: everything that is left.
    CHECK_EQ(p.read_until(',', v).unwrap(), usize{2});
    CHECK_EQ(p.read_until(',', v).unwrap(), usize{0});
    CHECK_EQ(str(v), "abc,defgh,ij");

    // An error after some bytes: they stay appended.
    Pieces e(core::Str("abcdef"), 2);
    e.fail_at = 4;
    alloc::vec::Vec<u8> w;
    zeph::io::Result<usize> r = e.read_until('\n', w);
    CHECK(r.is_err() && r.unwrap_err().raw_os_error() == core::Option<core::i32>(5));
    CHECK_EQ(str(w), "abcd");
}

TEST_CASE(read_line_keeps_the_newline_and_guards_utf8) {
    SliceReader r(core::Str("first\nsecond"));
    alloc::string::String s;
    CHECK_EQ(r.read_line(s).unwrap(), usize{6});
    CHECK_EQ(s.as_str(), "first\n");
    CHECK_EQ(r.read_line(s).unwrap(), usize{6});
    CHECK_EQ(s.as_str(), "first\nsecond");
    CHECK_EQ(r.read_line(s).unwrap(), usize{0});

    SliceReader bad(core::Str("ok\xff\n"));
    alloc::string::String t = alloc::string::String::from(">");
    zeph::io::Result<usize> e = bad.read_line(t);
    CHECK(e.is_err() && e.unwrap_err().kind() == ErrorKind::InvalidData);
    CHECK_EQ(t.as_str(), ">");

    // A character split across pieces is whole by the end of the line.
    Pieces split(core::Str("\xc3\xa9t\xc3\xa9\n"), 1);
    alloc::string::String u;
    CHECK_EQ(split.read_line(u).unwrap(), usize{6});
    CHECK_EQ(u.as_str(), "\xc3\xa9t\xc3\xa9\n");
}

TEST_CASE(lines_strip_one_line_ending) {
    const u8 text[] = {'a', '\r', '\n', 'b', '\n', '\n', 'c'};
    SliceReader r(core::Slice<const u8>(text, sizeof text));
    auto lines = r.lines();
    const core::Str expected[] = {"a", "b", "", "c"};
    for (core::Str e : expected) {
        core::Option<zeph::io::Result<alloc::string::String>> line = lines.next();
        CHECK(line.is_some());
        CHECK_EQ(line.unwrap().unwrap().as_str(), e);
    }
    CHECK(lines.next().is_none());

    // A lone CR is kept, "\r\r\n" loses only one CR.
    usize n = 0;
    for (auto& line : SliceReader(core::Str("x\r\ny\r\r\nz\r")).lines()) {
        const core::Str want[] = {"x", "y\r", "z\r"};
        CHECK_EQ(line.unwrap().as_str(), want[n]);
        ++n;
    }
    CHECK_EQ(n, usize{3});

    // An error is an item.
    Pieces p(core::Str("ab\ncd\n"), 8);
    p.fail_at = 3;
    auto it = p.lines();
    alloc::string::String first = it.next().unwrap().unwrap();
    CHECK_EQ(first.as_str(), "ab");
    CHECK(it.next().unwrap().is_err());
}

TEST_CASE(split_removes_the_delimiter) {
    auto parts = SliceReader(core::Str("a:bc::d:")).split(':');
    const core::Str expected[] = {"a", "bc", "", "d"};
    usize n = 0;
    for (auto& part : parts) {
        CHECK(n < 4);
        CHECK_EQ(str(part.unwrap()), expected[n]);
        ++n;
    }
    CHECK_EQ(n, usize{4});
}

TEST_CASE(has_data_left) {
    SliceReader r(core::Str("x"));
    CHECK(r.has_data_left().unwrap());
    r.consume(1);
    CHECK(!r.has_data_left().unwrap());
}
