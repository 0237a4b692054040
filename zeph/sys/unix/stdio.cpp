/*
 * Sends text to descriptor 2 in a loop, moving past the bytes each call accepted until none are
 * left.
 */
#include "zeph/sys/unix/stdio.hpp"

#include <errno.h>
#include <unistd.h>

namespace zeph::sys::unix::stdio {

core::fmt::Result RawStderr::write_str(core::Str text) {
    const char* p = text.data();
    core::usize left = text.len();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 also fails, since retrying without progress could loop forever.
        if (n <= 0) return core::fmt::Error{};
        p += n;
        left -= static_cast<core::usize>(n);
    }
    return core::fmt::Ok;
}

}  // namespace zeph::sys::unix::stdio
