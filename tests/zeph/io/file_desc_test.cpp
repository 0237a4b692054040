// FdRef: a descriptor as a stream. read_to_end on a regular file (the read
// sizes and a single allocation when the size is known), EINTR on a real
// pipe (a single read reports it, read_to_end retries), vectored writes and
// a BufWriter over a file.
#include "zeph/io/file_desc.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/time.hpp"
#include "tests/zeph/io/io_test_support.hpp"
#include "zeph/io/buffered/buf_writer.hpp"

using core::u8;
using core::usize;
using io_test::bytes;
using io_test::str;
using zeph::io::ErrorKind;
using zeph::io::FdRef;
using zeph::sys::unix_::fd::FileDesc;

namespace {

// Forwards to a reader and records the size of each read and read_buf.
template <class R> class Counting : public zeph::io::Read<Counting<R>> {
public:
    explicit Counting(R& inner) : inner_(inner) {}
    zeph::io::Result<usize> read(core::Slice<u8> buf) {
        sizes.push(buf.len());
        return inner_.read(buf);
    }
    zeph::io::Result<void> read_buf(zeph::io::BorrowedCursor cursor) {
        sizes.push(cursor.capacity());
        return inner_.read_buf(cursor);
    }
    alloc::vec::Vec<usize> sizes;

private:
    R& inner_;
};

// A file of `len` bytes (i % 251) in a fresh temporary path, open for
// reading.
FileDesc temp_file(usize len) {
    char path[] = "/tmp/zeph_fd_test_XXXXXX";
    int fd = ::mkstemp(path);
    ::unlink(path);
    alloc::vec::Vec<u8> data;
    for (usize i = 0; i < len; ++i) data.push(static_cast<u8>(i % 251));
    usize off = 0;
    while (off < len) off += static_cast<usize>(::write(fd, data.as_ptr() + off, len - off));
    ::lseek(fd, 0, SEEK_SET);
    return FileDesc::from_raw_fd(fd);
}

int g_alarms;
void on_alarm(int) { __atomic_add_fetch(&g_alarms, 1, __ATOMIC_SEQ_CST); }

}  // namespace

TEST_CASE(read_to_end_of_a_file_with_a_known_size_allocates_once) {
    const usize len = 100000;
    FileDesc fd = temp_file(len);
    FdRef file(fd);
    Counting<FdRef> counted(file);
    alloc::vec::Vec<u8> v = alloc::vec::Vec<u8>::with_capacity(len);
    const u8* block = v.as_ptr();
    CHECK_EQ(counted.read_to_end(v).unwrap(), len);
    // The whole file in one read into the spare capacity, then the probe.
    const usize expected[] = {len, 32};
    CHECK(counted.sizes.as_slice() == core::Slice<const usize>(expected));
    CHECK(v.as_ptr() == block);
    CHECK_EQ(v.capacity(), len);
    CHECK_EQ(v.as_slice().get_unchecked(len - 1), static_cast<u8>((len - 1) % 251));
}

TEST_CASE(read_to_end_of_a_file_without_a_size_doubles) {
    FileDesc fd = temp_file(1000);
    FdRef file(fd);
    Counting<FdRef> counted(file);
    alloc::vec::Vec<u8> v;
    CHECK_EQ(counted.read_to_end(v).unwrap(), usize{1000});
    const usize expected[] = {32, 32, 64, 128, 256, 512, 24};
    CHECK(counted.sizes.as_slice() == core::Slice<const usize>(expected));
}

namespace {

// A helper thread (with SIGALRM blocked, so the signal can only land on the
// reader) waits until the reader blocks in read on the pipe and interrupts
// it. With `write_end` set, it then waits until the reader blocks in read
// once more, writes, and closes the pipe.
struct Interrupter {
    pid_t reader;
    int read_end;
    int write_end;
    bool blocked_again;
};

void* interrupt_reader(void* arg) {
    Interrupter& h = *static_cast<Interrupter*>(arg);
    sigset_t alarm;
    ::sigemptyset(&alarm);
    ::sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    if (zt_support::eventually([&] { return zt_support::in_syscall(h.reader, SYS_read, h.read_end); }))
        ::syscall(SYS_tgkill, ::getpid(), h.reader, SIGALRM);
    if (h.write_end >= 0) {
        h.blocked_again = zt_support::eventually([&] {
            return __atomic_load_n(&g_alarms, __ATOMIC_SEQ_CST) == 1 &&
                   zt_support::in_syscall(h.reader, SYS_read, h.read_end);
        });
        (void)!::write(h.write_end, "late data", 9);
        ::close(h.write_end);
    }
    return nullptr;
}

}  // namespace

TEST_CASE(a_single_read_reports_eintr_read_to_end_retries) {
    int p[2];
    CHECK_EQ(::pipe(p), 0);
    struct sigaction sa;
    ::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &on_alarm;  // no SA_RESTART: a blocked read fails with EINTR
    ::sigaction(SIGALRM, &sa, nullptr);
    FileDesc read_end = FileDesc::from_raw_fd(p[0]);
    FdRef in(read_end);

    g_alarms = 0;
    Interrupter single{zt_support::current_tid(), p[0], -1, false};
    pthread_t thread;
    CHECK_EQ(::pthread_create(&thread, nullptr, &interrupt_reader, &single), 0);
    u8 buf[8];
    zeph::io::Result<usize> r = in.read(core::Slice<u8>(buf));
    ::pthread_join(thread, nullptr);
    CHECK(r.is_err() && r.unwrap_err().kind() == ErrorKind::Interrupted);
    CHECK_EQ(g_alarms, 1);

    // The data comes only after the interrupted read was retried.
    g_alarms = 0;
    Interrupter looping{zt_support::current_tid(), p[0], p[1], false};
    CHECK_EQ(::pthread_create(&thread, nullptr, &interrupt_reader, &looping), 0);
    alloc::vec::Vec<u8> v;
    CHECK_EQ(in.read_to_end(v).unwrap(), usize{9});
    ::pthread_join(thread, nullptr);
    CHECK_EQ(str(v), "late data");
    CHECK_EQ(g_alarms, 1);
    CHECK(looping.blocked_again);
    ::signal(SIGALRM, SIG_DFL);
}

TEST_CASE(vectored_writes_and_a_buffered_file) {
    int p[2];
    CHECK_EQ(::pipe(p), 0);
    FileDesc write_end = FileDesc::from_raw_fd(p[1]);
    FileDesc read_end = FileDesc::from_raw_fd(p[0]);
    FdRef out(write_end);
    zeph::io::IoSlice parts[] = {zeph::io::IoSlice(bytes("ab")), zeph::io::IoSlice(), zeph::io::IoSlice(bytes("cd"))};
    CHECK_EQ(out.write_vectored(core::Slice<const zeph::io::IoSlice>(parts)).unwrap(), usize{4});
    CHECK(out.is_write_vectored());
    {
        zeph::io::BufWriter<FdRef> buffered(FdRef{write_end});
        for (int i = 0; i < 3; ++i)
            CHECK(buffered.write_fmt(core::fmt::format_args<"{} {}\n">(i, core::Str("x"))).is_ok());
    }
    FdRef in(read_end);
    u8 a[3], b[16];
    zeph::io::IoSliceMut into[] = {zeph::io::IoSliceMut(a), zeph::io::IoSliceMut(b)};
    usize n = in.read_vectored(core::Slice<zeph::io::IoSliceMut>(into)).unwrap();
    CHECK_EQ(n, usize{16});
    CHECK_EQ(str(core::Slice<const u8>(a, 3)), "abc");
    CHECK_EQ(str(core::Slice<const u8>(b, 13)), "d0 x\n1 x\n2 x\n");
}
