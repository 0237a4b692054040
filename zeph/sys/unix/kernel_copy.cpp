#include "zeph/sys/unix/kernel_copy.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "zeph/sys/unix/cvt.hpp"

// The C library's copy_file_range when it has one; the raw system call
// otherwise.
extern "C" ssize_t copy_file_range(int, off_t*, int, off_t*, size_t, unsigned) __attribute__((weak));

namespace zeph::sys::unix_::kernel_copy {

namespace {

using core::i64;
using core::u64;
using core::usize;

// Process-wide, relaxed: they only ever move towards "unavailable", and a
// second probe by a racing thread is harmless.
constinit core::u8 HAS_COPY_FILE_RANGE = NOT_PROBED;
constinit bool HAS_SENDFILE = true;
constinit bool HAS_SPLICE = true;

i64 raw_copy_file_range(int in, int out, usize len) {
    if (&::copy_file_range != nullptr) return ::copy_file_range(in, nullptr, out, nullptr, len, 0);
    return ::syscall(326, static_cast<long>(in), 0L, static_cast<long>(out), 0L, static_cast<long>(len), 0L);
}

// Calls `call` again while it fails with EINTR: an interrupted call moved
// nothing, and returning the error would lose the count already moved.
template <class F> i64 retry_eintr(F&& call) {
    for (;;) {
        const i64 r = call();
        if (r != -1 || os::errno_() != EINTR) return r;
    }
}

}  // namespace

FdMeta FdMeta::of_fd(core::i32 fd) {
    fs::Stat st{};
    if (::fstat(fd, reinterpret_cast<struct ::stat*>(&st)) == -1) return NoneObtained();
    return Metadata(fs::FileAttr(st));
}

core::u8 has_copy_file_range() { return __atomic_load_n(&HAS_COPY_FILE_RANGE, __ATOMIC_RELAXED); }
bool has_sendfile() { return __atomic_load_n(&HAS_SENDFILE, __ATOMIC_RELAXED); }
bool has_splice() { return __atomic_load_n(&HAS_SPLICE, __ATOMIC_RELAXED); }

CopyResult copy_regular_files(core::i32 reader, core::i32 writer, u64 max_len) {
    switch (has_copy_file_range()) {
        case NOT_PROBED: {
            // Supported exactly when the call reaches the descriptor check:
            // a filter or an old kernel answers otherwise.
            const i64 r = raw_copy_file_range(INVALID_FD, INVALID_FD, 1);
            const bool ok = r == -1 && os::errno_() == EBADF;
            __atomic_store_n(&HAS_COPY_FILE_RANGE, ok ? AVAILABLE : UNAVAILABLE, __ATOMIC_RELAXED);
            if (!ok) return CopyResult::Fallback(0);
            break;
        }
        case UNAVAILABLE: return CopyResult::Fallback(0);
        default: break;
    }
    u64 written = 0;
    while (written < max_len) {
        const u64 left = max_len - written;
        const usize chunk = left < COPY_FILE_RANGE_CHUNK ? static_cast<usize>(left) : COPY_FILE_RANGE_CHUNK;
        const i64 r = retry_eintr([&] { return raw_copy_file_range(reader, writer, chunk); });
        if (r == 0) return written == 0 ? CopyResult::Fallback(0) : CopyResult::Ended(written);
        if (r > 0) {
            written += static_cast<u64>(r);
            continue;
        }
        const core::i32 code = os::errno_();
        if (code == EOVERFLOW) return CopyResult::Fallback(written);
        if (written == 0 &&
            (code == EPERM || code == EBADF || code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP))
            return CopyResult::Fallback(0);
        return CopyResult::Error(io::Error::from_raw_os_error(code), written);
    }
    return CopyResult::Ended(written);
}

CopyResult sendfile_splice(SpliceMode mode, core::i32 reader, core::i32 writer, u64 len) {
    bool* flag = mode == SpliceMode::Sendfile ? &HAS_SENDFILE : &HAS_SPLICE;
    if (!__atomic_load_n(flag, __ATOMIC_RELAXED)) return CopyResult::Fallback(0);
    u64 written = 0;
    while (written < len) {
        const u64 left = len - written;
        const usize chunk = left < SENDFILE_CHUNK ? static_cast<usize>(left) : SENDFILE_CHUNK;
        const i64 r = retry_eintr([&]() -> i64 {
            if (mode == SpliceMode::Sendfile) return ::sendfile(writer, reader, nullptr, chunk);
            return ::splice(reader, nullptr, writer, nullptr, chunk, 0);
        });
        if (r == 0) break;
        if (r > 0) {
            written += static_cast<u64>(r);
            continue;
        }
        const core::i32 code = os::errno_();
        // Refusals before any byte moved mean "another way"; after
        // progress they are errors like any other, never a panic.
        if ((code == ENOSYS || code == EPERM) && written == 0) {
            __atomic_store_n(flag, false, __ATOMIC_RELAXED);
            return CopyResult::Fallback(0);
        }
        if (code == EINVAL && written == 0) return CopyResult::Fallback(0);
        if (code == EOVERFLOW && mode == SpliceMode::Sendfile) return CopyResult::Fallback(written);
        return CopyResult::Error(io::Error::from_raw_os_error(code), written);
    }
    return CopyResult::Ended(written);
}

}  // namespace zeph::sys::unix_::kernel_copy
