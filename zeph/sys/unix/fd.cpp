/*
 * Turns descriptor operations into Linux system calls and their outcomes into io::Result values.
 * Transfers first clamp their length or slice count, then pass the raw return to count_of; the
 * slice-based vectored calls reach it through their raw iovec variants. The control operations go
 * through cvt and ZEPH_TRY instead, so the first failing call ends them. Nothing is cached here:
 * flags and offsets live in the kernel.
 */
#include "zeph/sys/unix/fd.hpp"

#include <fcntl.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/meta.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::sys::unix_::fd {

namespace {

// A byte slice goes to readv/writev as an iovec without copying.
static_assert(sizeof(core::Slice<core::u8>) == sizeof(::iovec) && alignof(core::Slice<core::u8>) == alignof(::iovec),
              "a byte slice has the layout of struct iovec");
static_assert(FIONBIO == 0x5421, "the Linux value of FIONBIO");

inline core::usize clamp_len(core::usize len) { return len < READ_LIMIT ? len : READ_LIMIT; }
// The comparison is made in usize, before the narrowing to int: 5000 slices become 1024, and a
// count above the int range cannot wrap to a small or negative one.
inline int clamp_iov(core::usize count) { return static_cast<int>(count < MAX_IOV ? count : MAX_IOV); }

// Only -1 is an error, and errno is read before another call can overwrite it. Zero is a success,
// which for a read into a non-empty buffer means end of file.
inline io::Result<core::usize> count_of(ssize_t ret) {
    if (ZEPH_UNLIKELY(ret == -1)) return core::Err(io::Error::last_os_error());
    return core::Ok(static_cast<core::usize>(ret));
}

}  // namespace

io::Result<core::usize> FileDesc::read(core::Slice<core::u8> buf) const {
    return count_of(::read(as_raw_fd(), buf.data(), clamp_len(buf.len())));
}

io::Result<core::usize> FileDesc::read_vectored(core::Slice<const core::Slice<core::u8>> bufs) const {
    return read_vectored_raw(reinterpret_cast<const ::iovec*>(bufs.data()), bufs.len());
}

io::Result<core::usize> FileDesc::read_vectored_raw(const ::iovec* iov, core::usize count) const {
    return count_of(::readv(as_raw_fd(), iov, clamp_iov(count)));
}

// The descriptor's own file position is neither used nor moved. An offset of 2^63 or more becomes
// negative in the cast, and the kernel answers EINVAL.
io::Result<core::usize> FileDesc::read_at(core::Slice<core::u8> buf, core::u64 offset) const {
    return count_of(::pread(as_raw_fd(), buf.data(), clamp_len(buf.len()), static_cast<off_t>(offset)));
}

io::Result<core::usize> FileDesc::write(core::Slice<const core::u8> buf) const {
    return count_of(::write(as_raw_fd(), buf.data(), clamp_len(buf.len())));
}

io::Result<core::usize> FileDesc::write_vectored(core::Slice<const core::Slice<const core::u8>> bufs) const {
    return write_vectored_raw(reinterpret_cast<const ::iovec*>(bufs.data()), bufs.len());
}

io::Result<core::usize> FileDesc::write_vectored_raw(const ::iovec* iov, core::usize count) const {
    return count_of(::writev(as_raw_fd(), iov, clamp_iov(count)));
}

// On Linux a descriptor opened with O_APPEND appends here whatever the offset.
io::Result<core::usize> FileDesc::write_at(core::Slice<const core::u8> buf, core::u64 offset) const {
    return count_of(::pwrite(as_raw_fd(), buf.data(), clamp_len(buf.len()), static_cast<off_t>(offset)));
}

io::Result<bool> FileDesc::get_cloexec() const {
    int flags = ZEPH_TRY(cvt(::fcntl(as_raw_fd(), F_GETFD)));
    return core::Ok((flags & FD_CLOEXEC) != 0);
}

io::Result<void> FileDesc::set_cloexec() const {
    int flags = ZEPH_TRY(cvt(::fcntl(as_raw_fd(), F_GETFD)));
    // F_SETFD replaces the whole flag set, so the bits just read are carried over.
    int wanted = flags | FD_CLOEXEC;
    if (wanted != flags) ZEPH_TRY(cvt(::fcntl(as_raw_fd(), F_SETFD, wanted)));
    return core::Ok();
}

// The mode belongs to the open file description, so duplicates of this descriptor change with it.
io::Result<void> FileDesc::set_nonblocking(bool nonblocking) const {
    int value = nonblocking ? 1 : 0;
    ZEPH_TRY(cvt(::ioctl(as_raw_fd(), FIONBIO, &value)));
    return core::Ok();
}

io::Result<FileDesc> FileDesc::duplicate() const {
    OwnedFd fd = ZEPH_TRY(fd_.try_clone());
    return core::Ok(FileDesc(core::move(fd)));
}

}  // namespace zeph::sys::unix_::fd
