// zeph::io::FdRef: a borrowed descriptor (`const FileDesc&`) as a reader
// and writer of the I/O interfaces.
//
//     zeph::io::FdRef in(fd);
//     ZEPH_TRY(in.read_to_end(bytes));        // the provided loop, over read(2)
//     zeph::io::BufWriter<zeph::io::FdRef> out(zeph::io::FdRef(fd));
//
// Every operation is the descriptor's own single system call (no EINTR
// retry: Interrupted reaches the caller, and the provided looping operations
// retry it): read, readv (the IoSliceMut array goes to the kernel as it
// is), read_buf straight into a cursor's uninitialised tail without
// zero-filling, write, writev; both sides are vectored; flush does nothing.
// Since the descriptor's operations need only a shared reference, any
// number of FdRefs may use one descriptor, which is how a shared reference
// to a descriptor is a stream and how the owners of descriptors (files,
// pipes, the standard streams) forward their stream operations.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/borrowed_buf.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/write.hpp"
#include "zeph/sys/unix/fd.hpp"

namespace zeph::io {

class FdRef : public Read<FdRef>, public Write<FdRef> {
public:
    explicit FdRef(const sys::unix::fd::FileDesc& fd) : fd_(&fd) {}

    const sys::unix::fd::FileDesc& get_ref() const { return *fd_; }

    Result<core::usize> read(core::Slice<core::u8> buf) { return fd_->read(buf); }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        return fd_->read_vectored_raw(iovec_ptr(bufs), bufs.len());
    }
    bool is_read_vectored() const { return true; }
    Result<void> read_buf(BorrowedCursor cursor) { return fd_->read_buf(cursor); }

    Result<core::usize> write(core::Slice<const core::u8> data) { return fd_->write(data); }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        return fd_->write_vectored_raw(iovec_ptr(bufs), bufs.len());
    }
    bool is_write_vectored() const { return true; }
    Result<void> flush() { return core::Ok(); }

private:
    const sys::unix::fd::FileDesc* fd_;
};

}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::io::FdRef> {
    static Result fmt(const zeph::io::FdRef& r, Formatter& f) {
        return f.debug_tuple_field1_finish("FdRef", r.get_ref());
    }
};
