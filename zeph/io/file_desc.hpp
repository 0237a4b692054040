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
#include "zeph/io/stream.hpp"
#include "zeph/io/write.hpp"
#include "zeph/sys/unix/fd.hpp"

namespace zeph::io {

class FdRef : public FdStream<FdRef> {
public:
    explicit FdRef(const sys::unix_::fd::FileDesc& fd) : fd_(&fd) {}

    const sys::unix_::fd::FileDesc& get_ref() const { return *fd_; }
    const sys::unix_::fd::FileDesc& file_desc() const { return *fd_; }

private:
    const sys::unix_::fd::FileDesc* fd_;
};

}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::io::FdRef> {
    static Result fmt(const zeph::io::FdRef& r, Formatter& f) {
        return f.debug_tuple_field1_finish("FdRef", r.get_ref());
    }
};
