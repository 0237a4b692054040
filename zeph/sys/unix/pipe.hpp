// Anonymous pipes and the two-pipe reader.
//
//     Pipes p = ZEPH_TRY(open_pipe());              // both ends close-on-exec, >= 3
//     ZEPH_TRY(p.writer.write_all(bytes));
//     ZEPH_TRY(read_pair(core::move(out), out_bytes, core::move(err), err_bytes));
//
// AnonPipe is one end of a pipe: a stream over its FileDesc (each
// operation is one system call), convertible to and from
// raw and owned descriptors.
//
// Both ends of a new pipe are numbered 3 or higher: when descriptors 0-2
// are closed, pipe2 would hand them out, and a child given such an end
// through dup2 onto the same number would lose it at exec. An end that
// lands below 3 is moved up with F_DUPFD_CLOEXEC.
//
// read_pair drains two pipes at once without deadlock (a writer blocked on
// a full pipe while the reader waits on the other): it takes both pipes
// over and closes them in every case; the bytes read before an error stay
// in the buffers.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/stream.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/sys/unix/fd.hpp"

namespace zeph::sys::unix_::pipe {

using fd::BorrowedFd;
using fd::FileDesc;
using fd::OwnedFd;
using fd::RawFd;

class AnonPipe : public io::FdStream<AnonPipe> {
public:
    explicit AnonPipe(FileDesc fd) : inner_(core::move(fd)) {}
    explicit AnonPipe(::zeph::os::fd::internal::NoFd none) : inner_(none) {}
    static AnonPipe from_raw_fd(RawFd fd) { return AnonPipe(FileDesc::from_raw_fd(fd)); }
    static AnonPipe from(OwnedFd&& fd) { return AnonPipe(FileDesc(core::move(fd))); }

    AnonPipe(AnonPipe&&) = default;
    AnonPipe& operator=(AnonPipe&&) = default;

    const FileDesc& file_desc() const { return inner_; }
    RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    RawFd into_raw_fd() && { return core::move(inner_).into_raw_fd(); }
    BorrowedFd as_fd() const { return inner_.as_fd(); }
    FileDesc into_file_desc() && { return core::move(inner_); }
    OwnedFd into_owned_fd() && { return core::move(inner_).into_inner(); }

private:
    FileDesc inner_;
};

// The two ends of a new pipe.
struct Pipes {
    AnonPipe reader;
    AnonPipe writer;
};

// pipe2 with O_CLOEXEC; ends below 3 are moved up (see above).
ZEPH_EXPORT io::Result<Pipes> open_pipe();

// Moves `fd` to a close-on-exec descriptor numbered 3 or higher when it is
// below 3 (closing the original); otherwise returns it as it is.
ZEPH_EXPORT io::Result<FileDesc> move_above_stdio(FileDesc fd);

// Reads both pipes to their ends, into `v1` and `v2` (appending). Both are
// put into non-blocking mode and polled together; when one reaches its end,
// the other is read to its end in blocking mode. Interrupted polls and
// reads are retried; any other error is returned at once.
ZEPH_EXPORT io::Result<void> read_pair(AnonPipe p1, ::alloc::vec::Vec<core::u8>& v1, AnonPipe p2,
                                       ::alloc::vec::Vec<core::u8>& v2);

}  // namespace zeph::sys::unix_::pipe

template <> class core::option::Option<zeph::sys::unix_::pipe::AnonPipe>
    : public zeph::os::fd::internal::FdOption<zeph::sys::unix_::pipe::AnonPipe> {
public:
    using FdOption::FdOption;
};

template <> struct core::fmt::Debug<zeph::sys::unix_::pipe::AnonPipe> {
    static Result fmt(const zeph::sys::unix_::pipe::AnonPipe& p, Formatter& f) {
        return f.debug_tuple_field1_finish("AnonPipe", p.file_desc());
    }
};
