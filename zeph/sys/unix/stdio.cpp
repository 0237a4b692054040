#include "zeph/sys/unix/stdio.hpp"

#include <errno.h>
#include <unistd.h>

#include "zeph/sys/unix/fd.hpp"

namespace zeph::sys::unix::stdio {

namespace {

// One of the standard descriptors as a FileDesc that is never closed: the
// union keeps the member's destructor from running.
class Unowned {
public:
    explicit Unowned(fd::RawFd raw) : fd_(fd::FileDesc::from_raw_fd(raw)) {}
    Unowned(const Unowned&) = delete;
    Unowned& operator=(const Unowned&) = delete;
    ~Unowned() {}

    const fd::FileDesc* operator->() const { return &fd_; }

private:
    union {
        fd::FileDesc fd_;
    };
};

inline const ::iovec* iovecs(core::Slice<const io::IoSlice> bufs) { return io::iovec_ptr(bufs); }

}  // namespace

io::Result<core::usize> Stdin::read(core::Slice<core::u8> buf) { return Unowned(0)->read(buf); }

io::Result<core::usize> Stdin::read_vectored(core::Slice<io::IoSliceMut> bufs) {
    return Unowned(0)->read_vectored_raw(io::iovec_ptr(bufs), bufs.len());
}

io::Result<void> Stdin::read_buf(io::BorrowedCursor cursor) { return Unowned(0)->read_buf(cursor); }

io::Result<core::usize> Stdout::write(core::Slice<const core::u8> bytes) { return Unowned(1)->write(bytes); }

io::Result<core::usize> Stdout::write_vectored(core::Slice<const io::IoSlice> bufs) {
    return Unowned(1)->write_vectored_raw(iovecs(bufs), bufs.len());
}

io::Result<core::usize> Stderr::write(core::Slice<const core::u8> bytes) { return Unowned(2)->write(bytes); }

io::Result<core::usize> Stderr::write_vectored(core::Slice<const io::IoSlice> bufs) {
    return Unowned(2)->write_vectored_raw(iovecs(bufs), bufs.len());
}

core::fmt::Result RawStderr::write_str(core::Str text) {
    const char* p = text.data();
    core::usize left = text.len();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return core::fmt::Error{};
        p += n;
        left -= static_cast<core::usize>(n);
    }
    return core::fmt::Ok;
}

}  // namespace zeph::sys::unix::stdio
