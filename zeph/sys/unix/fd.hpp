// FileDesc: the Linux layer's working descriptor handle, an OwnedFd with the
// read, write and control operations on it.
//
//     FileDesc fd = FileDesc::from_raw_fd(pipe_read_end);
//     usize n = ZEPH_TRY(fd.read(buf));               // one read(2)
//     ZEPH_TRY(fd.set_nonblocking(true));
//     FileDesc copy = ZEPH_TRY(fd.duplicate());        // close-on-exec, >= 3
//
// Each operation is one system call and none retries on EINTR: Interrupted
// reaches the caller, and the looping operations built on these retry.
// Counts are clamped to READ_LIMIT and vectored calls pass at most MAX_IOV
// slices, so a longer request simply transfers less. The counts the kernel
// returns are within the buffers it was given and are used as they are.
// All operations need only a shared reference; the kernel orders concurrent
// calls.
//
// Debug: FileDesc(OwnedFd { fd: 3 }).
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/write.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/os/fd/raw.hpp"

struct iovec;

namespace zeph::sys::unix_::fd {

using ::zeph::os::fd::BorrowedFd;
using ::zeph::os::fd::OwnedFd;
using ::zeph::os::fd::RawFd;

// The largest count passed to one read or write: the largest ssize_t.
inline constexpr core::usize READ_LIMIT = 0x7FFF'FFFF'FFFF'FFFF;
// The largest number of slices passed to one readv or writev (UIO_MAXIOV).
inline constexpr core::usize MAX_IOV = 1024;

inline constexpr core::usize max_iov() { return MAX_IOV; }

// A reader and writer of the I/O interfaces: generic code over a FileDesc
// calls it directly, and the interfaces add no state (it stays one int).
class FileDesc : public io::ReadWrite<FileDesc> {
public:
    explicit FileDesc(OwnedFd fd) : fd_(core::move(fd)) {}
    explicit FileDesc(::zeph::os::fd::internal::NoFd none) : fd_(none) {}
    // Takes ownership of `fd`; panics when it is -1.
    static FileDesc from_raw_fd(RawFd fd, std::source_location caller = std::source_location::current()) {
        return FileDesc(OwnedFd::from_raw_fd(fd, caller));
    }
    static FileDesc from(OwnedFd&& fd) { return FileDesc(core::move(fd)); }

    FileDesc(FileDesc&&) = default;
    FileDesc& operator=(FileDesc&&) = default;

    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    RawFd into_raw_fd() && { return core::move(fd_).into_raw_fd(); }
    BorrowedFd as_fd() const { return fd_.as_fd(); }
    const OwnedFd& as_inner() const { return fd_; }
    OwnedFd& as_inner_mut() { return fd_; }
    OwnedFd into_inner() && { return core::move(fd_); }

    // read(2) into `buf`.
    ZEPH_EXPORT io::Result<core::usize> read(core::Slice<core::u8> buf) const;
    // readv(2) into the buffers, at most MAX_IOV of them. A Slice has the
    // layout of struct iovec, so the array goes to the kernel as it is.
    ZEPH_EXPORT io::Result<core::usize> read_vectored(core::Slice<const core::Slice<core::u8>> bufs) const;
    // readv(2) over `count` iovecs (clamped to MAX_IOV): for slice types
    // that wrap struct iovec.
    ZEPH_EXPORT io::Result<core::usize> read_vectored_raw(const ::iovec* iov, core::usize count) const;
    io::Result<core::usize> read_vectored(core::Slice<io::IoSliceMut> bufs) const {
        return read_vectored_raw(io::iovec_ptr(bufs), bufs.len());
    }
    constexpr bool is_read_vectored() const { return true; }
    // read(2) straight into the unfilled tail of a borrowed-buffer cursor
    // (io::BorrowedCursor: as_mut_ptr, capacity, advance), which may be
    // uninitialised and is not zero-filled; then advances the cursor by the
    // count, which the cursor checks against its capacity.
    template <class Cursor> io::Result<void> read_buf(Cursor&& cursor) const {
        core::usize n = ZEPH_TRY(read(core::Slice<core::u8>(cursor.as_mut_ptr(), cursor.capacity())));
        cursor.advance(n);
        return core::Ok();
    }
    // pread(2) at `offset`, which is passed as a signed 64-bit value.
    ZEPH_EXPORT io::Result<core::usize> read_at(core::Slice<core::u8> buf, core::u64 offset) const;

    // write(2) of `buf`.
    ZEPH_EXPORT io::Result<core::usize> write(core::Slice<const core::u8> buf) const;
    // writev(2) of the buffers, at most MAX_IOV of them.
    ZEPH_EXPORT io::Result<core::usize> write_vectored(core::Slice<const core::Slice<const core::u8>> bufs) const;
    ZEPH_EXPORT io::Result<core::usize> write_vectored_raw(const ::iovec* iov, core::usize count) const;
    io::Result<core::usize> write_vectored(core::Slice<const io::IoSlice> bufs) const {
        return write_vectored_raw(io::iovec_ptr(bufs), bufs.len());
    }
    constexpr bool is_write_vectored() const { return true; }
    // Writes go straight to the kernel: nothing to flush.
    io::Result<void> flush() const { return core::Ok(); }
    // pwrite(2) at `offset`.
    ZEPH_EXPORT io::Result<core::usize> write_at(core::Slice<const core::u8> buf, core::u64 offset) const;

    // Whether FD_CLOEXEC is set (fcntl F_GETFD).
    ZEPH_EXPORT io::Result<bool> get_cloexec() const;
    // Sets FD_CLOEXEC; the F_SETFD call is made only when the bit is clear.
    ZEPH_EXPORT io::Result<void> set_cloexec() const;
    // ioctl(FIONBIO) with 1 or 0.
    ZEPH_EXPORT io::Result<void> set_nonblocking(bool nonblocking) const;
    // A new FileDesc for the same open file: close-on-exec, numbered >= 3.
    ZEPH_EXPORT io::Result<FileDesc> duplicate() const;

private:
    OwnedFd fd_;
};

}  // namespace zeph::sys::unix_::fd

template <> class core::option::Option<zeph::sys::unix_::fd::FileDesc>
    : public zeph::os::fd::internal::FdOption<zeph::sys::unix_::fd::FileDesc> {
public:
    using FdOption::FdOption;
};
static_assert(sizeof(core::Option<zeph::sys::unix_::fd::FileDesc>) == sizeof(zeph::os::fd::RawFd));

template <> struct core::fmt::Debug<zeph::sys::unix_::fd::FileDesc> {
    static Result fmt(const zeph::sys::unix_::fd::FileDesc& fd, Formatter& f) {
        return f.debug_tuple_field1_finish("FileDesc", fd.as_inner());
    }
};
