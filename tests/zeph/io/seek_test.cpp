// The Seek interface's provided operations and SeekFrom's Debug form.
#include "zeph/io/seek.hpp"

#include "alloc/vec/vec.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using core::u64;

namespace {

// A stream of length 50 that records its seeks.
class Recorder : public zeph::io::Seek<Recorder> {
public:
    zeph::io::Result<u64> seek(zeph::io::SeekFrom pos) {
        seeks.push(pos);
        switch (pos.tag()) {
            case zeph::io::SeekFrom::Tag::Start: at = pos.start_offset(); break;
            case zeph::io::SeekFrom::Tag::End: at = static_cast<u64>(50 + pos.relative_offset()); break;
            case zeph::io::SeekFrom::Tag::Current:
                at = static_cast<u64>(static_cast<core::i64>(at) + pos.relative_offset());
                break;
        }
        return core::Ok(at);
    }
    u64 at = 0;
    alloc::vec::Vec<zeph::io::SeekFrom> seeks;
};

}  // namespace

TEST_CASE(provided_operations) {
    Recorder r;
    r.at = 7;
    CHECK_EQ(r.stream_len().unwrap(), u64{50});
    // Current, End, then back to where it was.
    CHECK_EQ(r.seeks.len(), core::usize{3});
    CHECK(r.seeks.as_slice().get_unchecked(2) == zeph::io::SeekFrom::Start(7));
    CHECK_EQ(r.stream_position().unwrap(), u64{7});
    CHECK(r.rewind().is_ok());
    CHECK_EQ(r.at, u64{0});
    CHECK(r.seek_relative(5).is_ok());
    CHECK_EQ(r.at, u64{5});

    // At the end already: no seek back.
    Recorder e;
    e.at = 50;
    CHECK_EQ(e.stream_len().unwrap(), u64{50});
    CHECK_EQ(e.seeks.len(), core::usize{2});
}

TEST_CASE(debug_form) {
    CHECK_EQ(zt::render<"{:?}">(zeph::io::SeekFrom::Start(3)), "Start(3)");
    CHECK_EQ(zt::render<"{:?}">(zeph::io::SeekFrom::End(-2)), "End(-2)");
    CHECK_EQ(zt::render<"{:?}">(zeph::io::SeekFrom::Current(0)), "Current(0)");
}
