#include "zeph/sys/unix/pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/try.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::sys::unix_::pipe {

io::Result<FileDesc> move_above_stdio(FileDesc fd) {
    if (fd.as_raw_fd() > 2) return core::Ok(core::move(fd));
    return fd.duplicate();  // F_DUPFD_CLOEXEC from 3; the original closes here
}

io::Result<Pipes> open_pipe() {
    int fds[2];
    ZEPH_TRY(cvt(::pipe2(fds, O_CLOEXEC)));
    FileDesc reader = FileDesc::from_raw_fd(fds[0]);
    FileDesc writer = FileDesc::from_raw_fd(fds[1]);
    if (ZEPH_UNLIKELY(fds[0] < 3 || fds[1] < 3)) {
        reader = ZEPH_TRY(move_above_stdio(core::move(reader)));
        writer = ZEPH_TRY(move_above_stdio(core::move(writer)));
    }
    return core::Ok(Pipes{AnonPipe(core::move(reader)), AnonPipe(core::move(writer))});
}

namespace {

// Reads `p` into `v` until its end or an error. True at the end; false when
// the pipe is merely empty for now (WouldBlock).
io::Result<bool> drain(AnonPipe& p, ::alloc::vec::Vec<core::u8>& v) {
    io::Result<core::usize> r = p.read_to_end(v);
    if (r.is_ok()) return core::Ok(true);
    if (r.unwrap_err_unchecked().kind() == io::ErrorKind::WouldBlock) return core::Ok(false);
    return core::Err(core::move(r).unwrap_err_unchecked());
}

// The other pipe finished: read `p` to its end, blocking.
io::Result<void> finish(AnonPipe& p, ::alloc::vec::Vec<core::u8>& v) {
    ZEPH_TRY(p.file_desc().set_nonblocking(false));
    ZEPH_TRY(p.read_to_end(v));
    return core::Ok();
}

}  // namespace

io::Result<void> read_pair(AnonPipe p1, ::alloc::vec::Vec<core::u8>& v1, AnonPipe p2, ::alloc::vec::Vec<core::u8>& v2) {
    ZEPH_TRY(p1.file_desc().set_nonblocking(true));
    ZEPH_TRY(p2.file_desc().set_nonblocking(true));
    ::pollfd fds[2] = {{p1.as_raw_fd(), POLLIN, 0}, {p2.as_raw_fd(), POLLIN, 0}};
    for (;;) {
        ZEPH_TRY(cvt_r([&] { return ::poll(fds, 2, -1); }));
        if (fds[0].revents != 0 && ZEPH_TRY(drain(p1, v1))) return finish(p2, v2);
        if (fds[1].revents != 0 && ZEPH_TRY(drain(p2, v2))) return finish(p1, v1);
    }
}

}  // namespace zeph::sys::unix_::pipe
