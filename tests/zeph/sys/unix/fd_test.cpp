/*
 * Exercises an owning file descriptor on real pipes and memory files while watching the calls it
 * makes. Its reads, writes and fcntl calls run through one global spy, which counts them and can
 * invent the result of a read or write. A test that counts calls resets the spy just before them,
 * and one that fakes results resets it again at the end, or later tests would get the fakes. Flags
 * are verified with direct system calls, which bypass the spy and leave its counts alone.
 */
#include "zeph/sys/unix/fd.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"
#include "tests/zeph/io/error_test_support.hpp"

using core::Slice;
using core::u8;
using core::usize;
using zeph::io::ErrorKind;
using zeph::os::fd::OwnedFd;
using zeph::os::fd::RawFd;
using zeph::sys::unix_::fd::FileDesc;
namespace fd_ = zeph::sys::unix_::fd;

// The program's read, write and fcntl stand in for the C library's, also for
// the library's own calls, so that the tests see what reaches the kernel.
// Outside a spying test they forward to the system calls.
namespace {

using zt_support::bytes_of;

// The tests fill this by position, so the order of the fields matters.
struct Spy {
    bool fake_io;  // read/write return `fake_result` without a system call
    long fake_result;
    int fake_errno;
    usize last_count;
    int io_calls;
    int fcntl_calls;
};
Spy spy = {};

long fake_or(long real_call_number, int fd, const void* buf, usize count) {
    ++spy.io_calls;
    // Recorded before the choice between real and fake, so a test sees the count the library asked
    // for in both modes.
    spy.last_count = count;
    if (!spy.fake_io) return ::syscall(real_call_number, fd, buf, count);
    // errno is set only together with -1, as a real call would do.
    if (spy.fake_result == -1) errno = spy.fake_errno;
    return spy.fake_result;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) { return fake_or(SYS_read, fd, buf, count); }
extern "C" ssize_t write(int fd, const void* buf, size_t count) { return fake_or(SYS_write, fd, buf, count); }
extern "C" int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    ++spy.fcntl_calls;
    return static_cast<int>(::syscall(SYS_fcntl, fd, cmd, arg));
}

namespace {

struct Pipe {
    FileDesc r, w;
};

// A pipe made the way a caller outside the library might: without
// close-on-exec.
Pipe make_pipe() {
    int fds[2];
    // Without a pipe no test can go on, so the whole process ends with a status of its own.
    if (::pipe(fds) != 0) ::_exit(99);
    return Pipe{FileDesc::from_raw_fd(fds[0]), FileDesc::from_raw_fd(fds[1])};
}

// F_GETFD fails on a number that is not open, and changes nothing on one that is.
bool is_open(RawFd fd) { return ::syscall(SYS_fcntl, fd, F_GETFD, 0) != -1; }

}  // namespace

TEST_CASE(read_and_write_move_bytes) {
    Pipe p = make_pipe();
    CHECK_EQ(p.w.write(bytes_of("hello")).unwrap(), usize{5});
    u8 buf[16];
    // The pattern makes bytes that a read should not touch recognisable afterwards.
    __builtin_memset(buf, 0xAA, sizeof buf);
    CHECK_EQ(p.r.read(Slice<u8>(buf, 3)).unwrap(), usize{3});
    CHECK(buf[0] == 'h' && buf[2] == 'l' && buf[3] == 0xAA);
    // Asks for 16 bytes and gets the 2 that are left. They overwrite the start of "hel", which
    // leaves "lol" in the buffer.
    CHECK_EQ(p.r.read(Slice<u8>(buf, sizeof buf)).unwrap(), usize{2});
    CHECK(buf[0] == 'l' && buf[1] == 'o' && buf[2] == 'l');
    // An empty read is one call that returns 0.
    CHECK_EQ(p.r.read(Slice<u8>()).unwrap(), usize{0});
}

namespace {

// The cursor interface read_buf writes through: a tail of a caller's buffer.
struct TailCursor {
    u8* base;
    usize filled, cap;
    u8* as_mut_ptr() { return base + filled; }
    usize capacity() const { return cap - filled; }
    void advance(usize n) {
        // Claiming more bytes than there is room for would break filled <= cap, so the process
        // stops at once.
        if (n > capacity()) ::_exit(98);
        filled += n;
    }
};

}  // namespace

TEST_CASE(read_buf_fills_the_tail_without_zeroing) {
    Pipe p = make_pipe();
    CHECK_EQ(p.w.write(bytes_of("xyz")).unwrap(), usize{3});
    u8 buf[8];
    __builtin_memset(buf, 0xAA, sizeof buf);
    // Two bytes are taken and the limit is 6, which leaves room for 4 from buf + 2. The pipe holds
    // 3, so filled becomes 5; buf[5] lies inside the room and must keep its pattern, while buf[6]
    // lies beyond the limit.
    TailCursor c{buf, 2, 6};
    spy = Spy{};
    CHECK(p.r.read_buf(c).is_ok());
    CHECK_EQ(spy.last_count, usize{4});
    CHECK_EQ(c.filled, usize{5});
    CHECK(buf[1] == 0xAA && buf[2] == 'x' && buf[4] == 'z' && buf[5] == 0xAA && buf[6] == 0xAA);
    // A failed read leaves the cursor where it was.
    CHECK(p.r.set_nonblocking(true).is_ok());
    // One byte of room is left and the write end is still open, so the empty pipe gives EAGAIN and
    // not an end of file.
    CHECK(p.r.read_buf(c).unwrap_err().kind() == ErrorKind::WouldBlock);
    CHECK_EQ(c.filled, usize{5});
}

TEST_CASE(vectored_calls_pass_at_most_max_iov_slices) {
    Pipe p = make_pipe();
    // The empty piece in the middle must neither end the write nor add to the count: 2 + 0 + 3 is
    // 5.
    Slice<const u8> pieces[3] = {bytes_of("ab"), bytes_of(""), bytes_of("cde")};
    CHECK_EQ(p.w.write_vectored(Slice<const Slice<const u8>>(pieces, 3)).unwrap(), usize{5});
    u8 a[1], b[3], c[8];
    // The five bytes are spread in order: "a" fills the first slice, "bcd" the second, and "e"
    // starts the third.
    Slice<u8> outs[3] = {Slice<u8>(a, 1), Slice<u8>(b, 3), Slice<u8>(c, 8)};
    CHECK_EQ(p.r.read_vectored(Slice<const Slice<u8>>(outs, 3)).unwrap(), usize{5});
    CHECK(a[0] == 'a' && b[0] == 'b' && b[2] == 'd' && c[0] == 'e');
    CHECK(p.r.is_read_vectored() && p.w.is_write_vectored());

    // 2,000 one-byte slices: the first 1,024 go, and the count says so.
    static u8 ones[2000];
    static Slice<const u8> many[2000];
    for (usize i = 0; i < 2000; ++i) {
        ones[i] = static_cast<u8>(i);
        many[i] = Slice<const u8>(&ones[i], 1);
    }
    CHECK_EQ(p.w.write_vectored(Slice<const Slice<const u8>>(many, 2000)).unwrap(), fd_::MAX_IOV);
    // The second write puts 2,048 bytes in the pipe, so the read below is held to 1,024 by its
    // slices and not by a lack of data.
    CHECK_EQ(p.w.write_vectored(Slice<const Slice<const u8>>(many, 2000)).unwrap(), fd_::MAX_IOV);
    static u8 back[2000];
    static Slice<u8> into[2000];
    for (usize i = 0; i < 2000; ++i) into[i] = Slice<u8>(&back[i], 1);
    CHECK_EQ(p.r.read_vectored(Slice<const Slice<u8>>(into, 2000)).unwrap(), fd_::MAX_IOV);
    // 1023 is 255 as a byte, which differs from the zero of untouched static storage; the next
    // element must still be zero.
    CHECK(back[1023] == static_cast<u8>(1023) && back[1024] == 0);
}

TEST_CASE(counts_are_clamped_to_read_limit) {
    static_assert(fd_::READ_LIMIT == 0x7FFF'FFFF'FFFF'FFFFul);
    Pipe p = make_pipe();
    u8 one;
    // A view longer than any buffer: only the count reaches the spy.
    Slice<u8> huge(&one, (usize{1} << 63) + 5);
    // Reads and writes now return 0 without a system call, so the kernel never sees the oversized
    // view.
    spy = Spy{true, 0, 0, 0, 0, 0};
    CHECK_EQ(p.r.read(huge).unwrap(), usize{0});
    CHECK_EQ(spy.last_count, fd_::READ_LIMIT);
    CHECK_EQ(p.w.write(Slice<const u8>(huge)).unwrap(), usize{0});
    CHECK_EQ(spy.last_count, fd_::READ_LIMIT);
    // A count below the limit passes through unchanged.
    CHECK_EQ(p.r.read(Slice<u8>(&one, 1)).unwrap(), usize{0});
    CHECK_EQ(spy.last_count, usize{1});
    spy = Spy{};
}

TEST_CASE(single_calls_do_not_retry_interruptions) {
    Pipe p = make_pipe();
    u8 buf[4];
    spy = Spy{true, -1, EINTR, 0, 0, 0};
    auto r = p.r.read(Slice<u8>(buf, 4));
    // The interruption reaches the caller after one call; repeating it is left to the caller.
    CHECK_EQ(spy.io_calls, 1);
    CHECK(r.unwrap_err().kind() == ErrorKind::Interrupted);
    auto w = p.w.write(Slice<const u8>(buf, 4));
    // The counter was not reset, so 2 means one further call.
    CHECK_EQ(spy.io_calls, 2);
    CHECK(w.unwrap_err().kind() == ErrorKind::Interrupted);
    spy = Spy{};
}

TEST_CASE(positioned_calls_use_the_offset) {
    FileDesc f = FileDesc::from_raw_fd(::memfd_create("zeph-fd-test", MFD_CLOEXEC));
    CHECK_EQ(f.write_at(bytes_of("0123456789"), 0).unwrap(), usize{10});
    // Leaves a gap at offsets 10 and 11 that reads back as zeros. The file is then 14 bytes long,
    // so a read of 8 at offset 8 gets 6 and buf[6] keeps its pattern.
    CHECK_EQ(f.write_at(bytes_of("xy"), 12).unwrap(), usize{2});
    u8 buf[8];
    __builtin_memset(buf, 0xAA, sizeof buf);
    CHECK_EQ(f.read_at(Slice<u8>(buf, 8), 8).unwrap(), usize{6});
    CHECK(buf[0] == '8' && buf[1] == '9' && buf[2] == 0 && buf[4] == 'x' && buf[5] == 'y' && buf[6] == 0xAA);
    // The file position is not moved by either.
    CHECK_EQ(f.read(Slice<u8>(buf, 1)).unwrap(), usize{1});
    CHECK(buf[0] == '0');
    // An offset past the signed range becomes negative: EINVAL.
    CHECK(f.read_at(Slice<u8>(buf, 1), usize{1} << 63).unwrap_err().kind() == ErrorKind::InvalidInput);
}

TEST_CASE(close_on_exec_flag) {
    Pipe p = make_pipe();
    CHECK(!p.r.get_cloexec().unwrap());
    spy = Spy{};
    CHECK(p.r.set_cloexec().is_ok());
    // One call reads the flags and a second writes them back with close-on-exec added.
    CHECK_EQ(spy.fcntl_calls, 2);
    CHECK((::syscall(SYS_fcntl, p.r.as_raw_fd(), F_GETFD, 0) & FD_CLOEXEC) != 0);
    CHECK(p.r.get_cloexec().unwrap());
    // Already set: one F_GETFD and nothing else.
    spy = Spy{};
    CHECK(p.r.set_cloexec().is_ok());
    CHECK_EQ(spy.fcntl_calls, 1);
    // A number taken to be unopened. It is released by into_raw_fd at the end, so that the
    // destructor does not try to close it.
    FileDesc gone = FileDesc::from_raw_fd(4000);
    CHECK(gone.set_cloexec().unwrap_err().raw_os_error() == core::Some(EBADF));
    CHECK(gone.get_cloexec().is_err());
    (void)core::move(gone).into_raw_fd();
}

TEST_CASE(nonblocking_mode) {
    Pipe p = make_pipe();
    CHECK(p.r.set_nonblocking(true).is_ok());
    CHECK((::syscall(SYS_fcntl, p.r.as_raw_fd(), F_GETFL, 0) & O_NONBLOCK) != 0);
    u8 buf[1];
    // Would block forever if the mode had not taken effect, as the pipe is empty.
    CHECK(p.r.read(Slice<u8>(buf, 1)).unwrap_err().kind() == ErrorKind::WouldBlock);
    CHECK(p.r.set_nonblocking(false).is_ok());
    CHECK((::syscall(SYS_fcntl, p.r.as_raw_fd(), F_GETFL, 0) & O_NONBLOCK) == 0);
}

TEST_CASE(duplicate_takes_the_lowest_free_number_from_three) {
    // Runs in a child because it closes every descriptor from 3 to 63, including those the test
    // program may need.
    zt::ChildResult r = zt::run_in_child([] {
        for (int n = 3; n < 64; ++n) ::close(n);
        // Occupies 3 to 9 with copies of standard error, so 10 is the lowest free number. The
        // child hands the duplicate's number back as its exit status; 90 to 92 stand for failed
        // steps.
        for (int n = 3; n <= 9; ++n)
            if (::dup2(2, n) != n) ::_exit(90);
        FileDesc f = FileDesc::from_raw_fd(5);
        auto d = f.duplicate();
        if (d.is_err()) ::_exit(91);
        if (!d.unwrap().get_cloexec().unwrap()) ::_exit(92);
        ::_exit(d.unwrap().as_raw_fd());
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 10);
}

TEST_CASE(closes_on_drop_and_reports_os_errors) {
    Pipe p = make_pipe();
    RawFd raw = p.r.as_raw_fd();
    { FileDesc moved = core::move(p.r); }
    CHECK(!is_open(raw));
    // Ownership moves through OwnedFd with no system call.
    RawFd wraw = p.w.as_raw_fd();
    spy = Spy{};
    // into_inner and from only pass the number along. That it is still open is checked further
    // down, as close is not among the calls the spy counts.
    OwnedFd owned = core::move(p.w).into_inner();
    FileDesc again = FileDesc::from(core::move(owned));
    CHECK_EQ(again.as_raw_fd(), wraw);
    CHECK_EQ(spy.fcntl_calls + spy.io_calls, 0);
    RawFd kept = core::move(again).into_raw_fd();
    CHECK(is_open(kept));
    ::close(kept);

    // The number has just been closed and nothing was opened since, so reading from it gives
    // EBADF. It is released again below to avoid a second close.
    FileDesc bad = FileDesc::from_raw_fd(kept);
    u8 buf[1];
    auto e = bad.read(Slice<u8>(buf, 1));
    CHECK(e.unwrap_err().raw_os_error() == core::Some(EBADF));
    CHECK_EQ(render<"{}">(e.unwrap_err()), "Bad file descriptor (os error 9)");
    (void)core::move(bad).into_raw_fd();
}

TEST_CASE(debug_form_and_optional_handle) {
    FileDesc f = FileDesc::from_raw_fd(::memfd_create("zeph-fd-test", MFD_CLOEXEC));
    // Doubled braces in the format stand for literal ones.
    CHECK_EQ(render<"{:?}">(f), render<"FileDesc(OwnedFd {{ fd: {} }})">(f.as_raw_fd()));
    static_assert(sizeof(FileDesc) == 4);
    core::Option<FileDesc> none;
    RawFd word;
    // An empty Option keeps -1, which is never a valid descriptor, where the number would be.
    // Copying the bytes reads that word without unwrapping.
    __builtin_memcpy(&word, &none, sizeof word);
    CHECK_EQ(word, -1);
    core::Option<FileDesc> some = core::Some(core::move(f));
    CHECK(some.is_some() && some.unwrap().as_raw_fd() >= 3);
}

// Checked while compiling, so a missing conversion stops the build and not just a test.
static_assert(zeph::os::fd::AsRawFd<FileDesc> && zeph::os::fd::IntoRawFd<FileDesc> &&
              zeph::os::fd::FromRawFd<FileDesc> && zeph::os::fd::AsFd<FileDesc>);

TEST_CASE(a_file_desc_is_a_reader_and_writer_of_one_int) {
    static_assert(zeph::io::Reader<FileDesc> && zeph::io::Writer<FileDesc>);
    static_assert(sizeof(FileDesc) == sizeof(int));
}
