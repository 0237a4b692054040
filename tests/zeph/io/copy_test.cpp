#include "zeph/io/copy.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/temp_dir.hpp"
#include "zeph/io/impls.hpp"
#include "zeph/os/unix/net/stream.hpp"

using alloc::vec::Vec;
using core::Slice;
using core::u64;
using core::u8;
using core::usize;
using zeph::fs::File;
using zeph::path::Path;
using zt_support::TempDir;
namespace fs = zeph::fs;
namespace io = zeph::io;
namespace kc = zeph::sys::unix_::kernel_copy;

namespace {

Vec<u8> pattern(usize n) {
    Vec<u8> v = Vec<u8>::with_capacity(n);
    for (usize i = 0; i < n; ++i) v.push(static_cast<u8>((i * 31) ^ (i >> 9)));
    return v;
}

Path p(const TempDir::Name& n) { return Path(n.str()); }

}  // namespace

TEST_CASE(files_copy_through_the_kernel) {
    TempDir dir;
    const Vec<u8> data = pattern(3 << 20);
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    File in = File::open(p(dir.join("src"))).unwrap();
    File out = File::create(p(dir.join("dst"))).unwrap();
    CHECK_EQ(io::copy(in, out).unwrap(), u64{3 << 20});
    CHECK(fs::read(p(dir.join("dst"))).unwrap() == data);
    CHECK_EQ(kc::has_copy_file_range(), kc::AVAILABLE);

    // An empty source: neither copy_file_range nor sendfile applies, splice
    // refuses a regular file, and the buffered loop finds nothing.
    CHECK(fs::write(p(dir.join("empty")), "").is_ok());
    File e = File::open(p(dir.join("empty"))).unwrap();
    File e2 = File::create(p(dir.join("e2"))).unwrap();
    CHECK_EQ(io::copy(e, e2).unwrap(), u64{0});
}

// copy_file_range refuses an O_APPEND writer (EBADF); sendfile takes over.
TEST_CASE(an_append_writer_falls_back_to_sendfile) {
    TempDir dir;
    const Vec<u8> data = pattern(200000);
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    CHECK(fs::write(p(dir.join("log")), "head:").is_ok());
    File in = File::open(p(dir.join("src"))).unwrap();
    File out = fs::OpenOptions().append(true).open(p(dir.join("log"))).unwrap();
    CHECK_EQ(io::copy(in, out).unwrap(), u64{200000});
    Vec<u8> all = fs::read(p(dir.join("log"))).unwrap();
    CHECK_EQ(all.len(), usize{200005});
    CHECK(all.as_slice().slice_from(5) == data.as_slice());
}

TEST_CASE(take_limits_hold_across_stages) {
    TempDir dir;
    const Vec<u8> data = pattern(100000);
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    File in = File::open(p(dir.join("src"))).unwrap();
    File out = File::create(p(dir.join("dst"))).unwrap();
    auto limited = in.take(10);
    CHECK_EQ(io::copy(limited, out).unwrap(), u64{10});
    CHECK_EQ(limited.limit(), u64{0});
    CHECK(fs::read(p(dir.join("dst"))).unwrap().as_slice() == data.as_slice().slice_to(10));
    // The source moved by exactly as much.
    CHECK_EQ(in.stream_position().unwrap(), u64{10});

    // The same over an append writer: copy_file_range refuses, sendfile
    // must still stop at the limit.
    File log = fs::OpenOptions().append(true).create(true).open(p(dir.join("log"))).unwrap();
    auto again = in.take(1000);
    CHECK_EQ(io::copy(again, log).unwrap(), u64{1000});
    CHECK(fs::read(p(dir.join("log"))).unwrap().as_slice() == data.as_slice().slice(10, 1010));
}

TEST_CASE(buffered_ends_are_drained_and_flushed_first) {
    TempDir dir;
    const Vec<u8> data = pattern(50000);
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    io::BufReader<File> in(File::open(p(dir.join("src"))).unwrap());
    u8 first[3];
    CHECK(in.read_exact(Slice<u8>(first, 3)).is_ok());  // the rest of the block stays buffered
    CHECK(in.buffer().len() > 0);
    io::BufWriter<File> out(File::create(p(dir.join("dst"))).unwrap());
    CHECK(out.write_all(Slice<const u8>(first, 3)).is_ok());  // held in the writer
    CHECK_EQ(io::copy(in, out).unwrap(), u64{50000 - 3});
    CHECK(out.flush().is_ok());
    CHECK(fs::read(p(dir.join("dst"))).unwrap() == data);

    // A Take over a BufReader drains only up to its limit.
    io::BufReader<File> in2(File::open(p(dir.join("src"))).unwrap());
    CHECK(in2.read_exact(Slice<u8>(first, 3)).is_ok());
    auto limited = in2.by_ref().take(5);
    Vec<u8> sink;
    io::VecWriter w(sink);
    CHECK_EQ(io::copy(limited, w).unwrap(), u64{5});
    CHECK(sink.as_slice() == data.as_slice().slice(3, 8));
}

TEST_CASE(pipes_copy_by_splice) {
    TempDir dir;
    int fds[2];
    CHECK(::pipe2(fds, O_CLOEXEC) == 0);
    const Vec<u8> data = pattern(30000);
    CHECK_EQ(::write(fds[1], data.as_slice().data(), data.len()), static_cast<long>(data.len()));
    ::close(fds[1]);
    File in = File::from_raw_fd(fds[0]);
    File out = File::create(p(dir.join("dst"))).unwrap();
    CHECK_EQ(io::copy(in, out).unwrap(), u64{30000});
    CHECK(fs::read(p(dir.join("dst"))).unwrap() == data);
    CHECK(kc::has_splice());
}

TEST_CASE(other_streams_use_the_buffered_loop) {
    const Vec<u8> data = pattern(20000);
    io::SliceReader in(data.as_slice());
    Vec<u8> sink;
    io::VecWriter out(sink);
    CHECK_EQ(io::copy(in, out).unwrap(), u64{20000});
    CHECK(sink == data);

    // Into a BufWriter: read straight into its spare capacity, the last
    // bytes left there for its own flushing; a small BufWriter goes through
    // the stack buffer.
    for (usize capacity : {usize{8192}, usize{20000}, usize{100}}) {
        io::SliceReader src(data.as_slice());
        Vec<u8> out_bytes;
        {
            io::BufWriter<io::VecWriter> buffered(capacity, io::VecWriter(out_bytes));
            CHECK(buffered.write_all(Slice<const u8>(data.as_slice().data(), 1)).is_ok());
            CHECK_EQ(io::copy(src, buffered).unwrap(), u64{20000});
            // 19,999 bytes fill the spare capacity, are flushed, and the
            // last byte waits in the buffer.
            if (capacity == 20000) CHECK_EQ(buffered.buffer().len(), usize{1});
            CHECK(buffered.flush().is_ok());
        }
        CHECK_EQ(out_bytes.len(), usize{20001});
        CHECK(out_bytes.as_slice().slice_from(1) == data.as_slice());
    }

    // A file into memory: the reader has a descriptor, the writer none.
    TempDir dir;
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    File f = File::open(p(dir.join("src"))).unwrap();
    Vec<u8> sink2;
    io::VecWriter out2(sink2);
    CHECK_EQ(io::copy(f, out2).unwrap(), u64{20000});
    CHECK(sink2 == data);
}

// The kernel methods, called directly: refusals are fallbacks, not errors.
TEST_CASE(kernel_methods_report_fallbacks) {
    TempDir dir;
    CHECK(fs::write(p(dir.join("src")), "abc").is_ok());
    File in = File::open(p(dir.join("src"))).unwrap();
    File out = File::create(p(dir.join("dst"))).unwrap();
    kc::CopyResult zero = kc::copy_regular_files(in.as_raw_fd(), out.as_raw_fd(), 0);
    CHECK(zero.tag() == kc::CopyResult::Tag::Ended && zero.count() == 0);
    // A directory cannot be spliced: EINVAL before any byte is Fallback(0).
    File d = File::open(Path(dir.str())).unwrap();
    kc::CopyResult r = kc::sendfile_splice(kc::SpliceMode::Splice, d.as_raw_fd(), out.as_raw_fd(), 10);
    CHECK(r.tag() == kc::CopyResult::Tag::Fallback && r.count() == 0);
    // A write-only source is an error.
    kc::CopyResult bad = kc::sendfile_splice(kc::SpliceMode::Sendfile, out.as_raw_fd(), in.as_raw_fd(), 10);
    CHECK(bad.tag() == kc::CopyResult::Tag::Error);
}

// A child's output reaches a file by splice; a file reaches a socket by
// sendfile.
TEST_CASE(child_pipes_and_sockets_take_part) {
    TempDir dir;
    zeph::process::Child child = zeph::process::Command("printf")
                                     .arg("%s\\n")
                                     .arg("one")
                                     .arg("two")
                                     .stdout_(zeph::process::Stdio::piped())
                                     .spawn()
                                     .unwrap();
    {
        File out = File::create(p(dir.join("from_child"))).unwrap();
        CHECK_EQ(io::copy(child.stdout_.as_mut().unwrap(), out).unwrap(), u64{8});
    }
    CHECK(child.wait().unwrap().success());
    CHECK(fs::read_to_string(p(dir.join("from_child"))).unwrap() == "one\ntwo\n");

    const Vec<u8> data = pattern(100000);
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    auto pair = zeph::os::unix_::net::UnixStream::pair().unwrap();
    File in = File::open(p(dir.join("src"))).unwrap();
    auto limited = in.take(1000);  // fits the socket's buffer
    CHECK_EQ(io::copy(limited, pair.first).unwrap(), u64{1000});
    Vec<u8> got = Vec<u8>::zeroed(1000);
    CHECK(pair.second.read_exact(got.as_mut_slice()).is_ok());
    CHECK(got.as_slice() == data.as_slice().slice_to(1000));
}
