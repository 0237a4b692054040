#include "zeph/os/fd/owned.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/assert.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::os::fd {

namespace internal {

void owned_fd_invalid(core::panic::LocationRef caller) {
    const RawFd fd = -1;
    core::panicking::internal::assert_failed<RawFd, RawFd>(core::panicking::AssertKind::Ne, fd, fd, nullptr, caller);
}

void borrowed_fd_invalid(core::panic::LocationRef caller) {
    core::panicking::panic("assertion failed: fd != u32::MAX as RawFd", caller);
}

}  // namespace internal

io::Result<OwnedFd> BorrowedFd::try_clone_to_owned() const {
    // The lowest free number from 3 up: a duplicate never takes the place of
    // a standard stream that happens to be closed.
    RawFd fd = ZEPH_TRY(sys::unix_::cvt(::fcntl(fd_, F_DUPFD_CLOEXEC, 3)));
    return core::Ok(OwnedFd::from_raw_fd(fd));
}

void OwnedFd::close_raw(RawFd fd) {
    // Linux releases the number even when close reports EINTR or EIO:
    // retrying could close a descriptor that another thread just opened.
    (void)::close(fd);
}

}  // namespace zeph::os::fd
