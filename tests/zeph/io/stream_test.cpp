// Stream types on the mixins: a descriptor-backed reader and writer with one
// by_ref, a type overriding a required operation, forwarding to a target
// that keeps its own overrides, and formatted writing to any writer.
#include "zeph/io/stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/buffered/buf_writer.hpp"
#include "zeph/io/cursor.hpp"
#include "zeph/io/file_desc.hpp"
#include "zeph/io/stdio.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::ScriptedWriter;
using io_test::str;
using zeph::io::ErrorKind;
using zeph::sys::unix_::fd::FileDesc;

namespace {

// One end of a pipe, as a stream type is written.
class PipeEnd : public zeph::io::FdStream<PipeEnd> {
public:
    explicit PipeEnd(FileDesc fd) : fd_(core::move(fd)) {}
    const FileDesc& file_desc() const { return fd_; }

private:
    FileDesc fd_;
};

struct Pipe {
    PipeEnd reader, writer;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ::_exit(99);
    return Pipe{PipeEnd(FileDesc::from_raw_fd(fds[0])), PipeEnd(FileDesc::from_raw_fd(fds[1]))};
}

// A stream whose read is its own (every read returns at most one byte);
// the provided operations must go through it.
class OneByteReads : public zeph::io::FdStream<OneByteReads> {
public:
    explicit OneByteReads(FileDesc fd) : fd_(core::move(fd)) {}
    const FileDesc& file_desc() const { return fd_; }

    zeph::io::Result<usize> read(core::Slice<u8> buf) {
        ++reads;
        return fd_.read(buf.slice_to(buf.len() < 1 ? buf.len() : 1));
    }
    usize reads = 0;

private:
    FileDesc fd_;
};

// Forwards every operation to a scripted writer; the target's write_all is
// counted, so forwarding must reach it rather than loop on write here.
class CountingWriteAll : public zeph::io::Write<CountingWriteAll> {
public:
    zeph::io::Result<usize> write(core::Slice<const u8> data) { return inner.write(data); }
    zeph::io::Result<void> flush() { return inner.flush(); }
    zeph::io::Result<void> write_all(core::Slice<const u8> data) {
        ++write_alls;
        return inner.write_all(data);
    }
    ScriptedWriter inner;
    usize write_alls = 0;
};

class Handle : public zeph::io::ForwardWrite<Handle> {
public:
    explicit Handle(CountingWriteAll& target) : target_(&target) {}
    CountingWriteAll& io_target() const { return *target_; }

private:
    CountingWriteAll* target_;
};

}  // namespace

TEST_CASE(fd_stream_reads_and_writes_through_the_descriptor) {
    Pipe p = make_pipe();
    static_assert(zeph::io::Reader<PipeEnd> && zeph::io::Writer<PipeEnd>);
    static_assert(sizeof(PipeEnd) == sizeof(int));
    CHECK(p.writer.write_all(bytes("hello, pipe")).is_ok());
    CHECK(p.writer.is_write_vectored() && p.reader.is_read_vectored());

    // by_ref is unambiguous and borrows: the reader stays usable.
    alloc::vec::Vec<u8> head;
    CHECK_EQ(p.reader.by_ref().take(5).read_to_end(head).unwrap(), usize{5});
    CHECK_EQ(str(head), "hello");
    { PipeEnd closing = core::move(p.writer); }
    alloc::vec::Vec<u8> rest;
    CHECK_EQ(p.reader.read_to_end(rest).unwrap(), usize{6});
    CHECK_EQ(str(rest), ", pipe");
}

TEST_CASE(fd_stream_overrides_reach_the_provided_operations) {
    Pipe p = make_pipe();
    CHECK(p.writer.write_all(bytes("abcd")).is_ok());
    { PipeEnd closing = core::move(p.writer); }
    OneByteReads r(core::move(p.reader).file_desc().duplicate().unwrap());
    alloc::vec::Vec<u8> all;
    CHECK_EQ(r.read_to_end(all).unwrap(), usize{4});
    CHECK_EQ(str(all), "abcd");
    CHECK(r.reads >= 5);  // four bytes, one per read, then the end
}

TEST_CASE(forwarding_keeps_the_targets_own_operations) {
    CountingWriteAll target;
    target.inner.max_per_write = 2;
    Handle h(target);
    CHECK(h.write_all(bytes("abcde")).is_ok());
    CHECK(zeph::io::write<"{}-{}">(h, 1, "two").is_ok());
    CHECK_EQ(str(target.inner.out), "abcde1-two");
    // write_all once directly, and once per rendered piece of the message.
    CHECK(target.write_alls >= 4);
}

TEST_CASE(write_and_writeln_format_into_any_writer) {
    alloc::vec::Vec<u8> out;
    {
        zeph::io::BufWriter<zeph::io::Cursor<alloc::vec::Vec<u8>&>> w{zeph::io::Cursor<alloc::vec::Vec<u8>&>(out)};
        CHECK(zeph::io::write<"{:>4}|">(w, 42).is_ok());
        CHECK(zeph::io::writeln<"{}={:?}">(w, "k", "v").is_ok());
        CHECK(zeph::io::writeln(w).is_ok());
        CHECK(w.flush().is_ok());
    }
    CHECK_EQ(str(out), "  42|k=\"v\"\n\n");

    // A failed write is the result.
    ScriptedWriter failing;
    failing.accept_total = 3;
    zeph::io::Result<void> r = zeph::io::writeln<"{}">(failing, "too long");
    CHECK(r.is_err() && r.unwrap_err().raw_os_error() == core::Option<core::i32>(28));

    // Standard output's handle and lock are writers too (compile check).
    if (false) {
        (void)zeph::io::writeln<"{}">(zeph::io::stdout_(), 1);
        (void)zeph::io::write<"{}">(zeph::io::stdout_().lock(), 2);
    }
}
