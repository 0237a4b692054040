/*
 * Pushes whole buffers through write(2), carrying on after EINTR and short counts.
 * RawStderr::write_str makes every call itself, while finish_write_all resumes after its caller's
 * first write, so errno must still be that write's when it starts.
 */
#include "zeph/sys/unix/stdio.hpp"

#include <errno.h>
#include <unistd.h>

namespace zeph::sys::unix_::stdio {

core::fmt::Result RawStderr::write_str(core::Str text) {
    const char* p = text.data();
    core::usize left = text.len();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress might never end.
        if (n <= 0) return core::fmt::Error{};
        p += n;
        left -= static_cast<core::usize>(n);
    }
    return core::fmt::Ok;
}

io::Result<void> finish_write_all(::zeph::os::fd::RawFd fd, core::Slice<const core::u8> bytes, ssize_t first,
                                  core::usize& written) {
    const core::usize len = bytes.len();
    written = 0;
    for (ssize_t n = first;;) {
        if (n > 0) {
            // With 10 bytes and a first count of 4, the next write offers 6 from offset 4.
            written += static_cast<core::usize>(n);
            if (written >= len) return core::Ok();
        } else if (n == 0) {
            return core::Ok();
        } else {
            const int code = errno;
            if (code == EBADF) {
                written = len;
                return core::Ok();
            }
            if (code != EINTR) return core::Err(io::Error::from_raw_os_error(code));
        }
        const core::usize left = len - written;
        n = ::write(fd, bytes.data() + written, left < fd::READ_LIMIT ? left : fd::READ_LIMIT);
    }
}

}  // namespace zeph::sys::unix_::stdio
