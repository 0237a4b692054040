// The standard descriptors 0, 1 and 2 as raw streams, and unbuffered
// standard error for the panic, abort and out-of-memory paths.
//
//     zeph::sys::unix_::stdio::Stdout out;
//     ZEPH_TRY(out.write_all(core::Str("no buffer, no lock\n").as_bytes()));
//     zeph::sys::unix_::stdio::RawStderr err;        // a core::fmt::Write
//     (void)core::fmt::write<"fatal runtime error: {}\n">(err, message);
//
// Stdin, Stdout and Stderr are empty values: every operation is one read,
// readv, write or writev on the descriptor through FileDesc (counts clamped
// to READ_LIMIT, at most MAX_IOV slices), and none of them owns or ever
// closes the descriptor. Errors, EBADF included, reach the caller as they
// are; the buffered streams of zeph/io/stdio.hpp turn EBADF into success.
// flush does nothing.
//
// RawStderr writes straight to descriptor 2 with write(2), retrying EINTR
// and short writes: no allocation, no lock, no buffer, so it works in any
// state the process may be in. A failed write becomes core::fmt::Error;
// callers on those paths discard it.
#pragma once

#include <unistd.h>

#include "core/base.hpp"
#include "core/fmt/write.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/borrowed_buf.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/stream.hpp"
#include "zeph/io/write.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/sys/unix/fd.hpp"

namespace zeph::sys::unix_::stdio {

// Standard input is read in blocks of this size.
inline constexpr core::usize STDIN_BUF_SIZE = 8 * 1024;

// EBADF: the descriptor is not open.
inline constexpr core::i32 EBADF_CODE = 9;

// Whether `e` says that the descriptor is not open.
inline bool is_ebadf(const io::Error& e) {
    core::Option<core::i32> code = e.raw_os_error();
    return code.is_some() && code.unwrap_unchecked() == EBADF_CODE;
}

// The loop of write_all_or_discard after a first write(2) that returned
// `first` (-1 with errno still set, or fewer bytes than offered).
ZEPH_EXPORT io::Result<void> finish_write_all(::zeph::os::fd::RawFd fd, core::Slice<const core::u8> bytes,
                                              ssize_t first, core::usize& written);

// Writes `bytes` to descriptor `fd` (1 or 2) with write(2) as the buffered
// standard streams do, retrying EINTR and short writes; `written` receives
// the count written. A descriptor that is not open (EBADF) takes
// everything; a write that takes nothing stops the loop (Ok, written short);
// any other error is returned. The first system call is made inline: a
// print then returns through as few frames as possible after it (each
// return above a system call tends to be mispredicted).
ZEPH_ALWAYS_INLINE io::Result<void> write_all_or_discard(::zeph::os::fd::RawFd fd, core::Slice<const core::u8> bytes,
                                                         core::usize& written) {
    const core::usize len = bytes.len();
    const ssize_t n = ::write(fd, bytes.data(), len < fd::READ_LIMIT ? len : fd::READ_LIMIT);
    if (ZEPH_LIKELY(n >= 0 && static_cast<core::usize>(n) == len)) {
        written = len;
        return core::Ok();
    }
    return finish_write_all(fd, bytes, n, written);
}

namespace internal {

// One of the standard descriptors as a FileDesc that is never closed: the
// union keeps the member's destructor from running.
class Unowned {
public:
    explicit Unowned(fd::RawFd raw) : fd_(fd::FileDesc::from_raw_fd(raw)) {}
    Unowned(const Unowned&) = delete;
    Unowned& operator=(const Unowned&) = delete;
    ~Unowned() {}

    operator const fd::FileDesc&() const { return fd_; }

private:
    union {
        fd::FileDesc fd_;
    };
};

}  // namespace internal

// The operations are inline (zeph/io/stream.hpp), so that a print's system
// call is made one frame nearer the top of the stack.
class Stdin : public io::FdRead<Stdin> {
public:
    constexpr Stdin() = default;
    static constexpr Stdin new_() { return Stdin(); }
    static constexpr ::zeph::os::fd::RawFd as_raw_fd() { return 0; }
    static internal::Unowned file_desc() { return internal::Unowned(0); }
};

class Stdout : public io::FdWrite<Stdout> {
public:
    constexpr Stdout() = default;
    static constexpr Stdout new_() { return Stdout(); }
    static constexpr ::zeph::os::fd::RawFd as_raw_fd() { return 1; }
    static internal::Unowned file_desc() { return internal::Unowned(1); }
};

class Stderr : public io::FdWrite<Stderr> {
public:
    constexpr Stderr() = default;
    static constexpr Stderr new_() { return Stderr(); }
    static constexpr ::zeph::os::fd::RawFd as_raw_fd() { return 2; }
    static internal::Unowned file_desc() { return internal::Unowned(2); }
};

// The writer of panic reports: standard error, unbuffered. Always present
// on this platform.
inline core::Option<Stderr> panic_output() { return core::Option<Stderr>(Stderr::new_()); }

class ZEPH_EXPORT RawStderr final : public core::fmt::Write {
public:
    core::fmt::Result write_str(core::Str text) override;
};

}  // namespace zeph::sys::unix_::stdio
