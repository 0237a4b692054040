/*
 * Classifies Linux error numbers through a table filled at compile time, and wraps the calling
 * thread's errno and the C library's message for a number. decode_error_kind is a bounds check and
 * one lookup. In os, error_string_into writes the message to a caller's buffer, and error_string
 * turns that text into an owned String.
 */
#include "zeph/sys/unix/cvt.hpp"

#include <errno.h>
#include <string.h>

#include "core/panicking.hpp"
#include "core/slice/slice.hpp"
#include "core/str/utf8.hpp"

namespace zeph::sys::unix_ {

// cvt_r decides on a retry through is_interrupted, so a different EINTR must stop the build.
static_assert(EINTR == 4, "io::Error::is_interrupted compares with 4");

namespace {

using io::ErrorKind;

// One byte per Linux error number up to EDQUOT (122); the numbers between
// the listed ones are Uncategorized.
struct KindTable {
    ErrorKind kinds[123];

    constexpr KindTable() : kinds() {
        // The fill has to run first, since the assignments after it overwrite single entries; 0
        // and unlisted numbers such as EIO keep Uncategorized.
        for (ErrorKind& k : kinds) k = ErrorKind::Uncategorized;
        kinds[EPERM] = ErrorKind::PermissionDenied;
        kinds[EACCES] = ErrorKind::PermissionDenied;
        kinds[ENOENT] = ErrorKind::NotFound;
        kinds[EINTR] = ErrorKind::Interrupted;
        kinds[E2BIG] = ErrorKind::ArgumentListTooLong;
        kinds[EAGAIN] = ErrorKind::WouldBlock;
        kinds[ENOMEM] = ErrorKind::OutOfMemory;
        kinds[EBUSY] = ErrorKind::ResourceBusy;
        kinds[EEXIST] = ErrorKind::AlreadyExists;
        kinds[EXDEV] = ErrorKind::CrossesDevices;
        kinds[ENOTDIR] = ErrorKind::NotADirectory;
        kinds[EISDIR] = ErrorKind::IsADirectory;
        kinds[EINVAL] = ErrorKind::InvalidInput;
        kinds[ETXTBSY] = ErrorKind::ExecutableFileBusy;
        kinds[EFBIG] = ErrorKind::FileTooLarge;
        kinds[ENOSPC] = ErrorKind::StorageFull;
        kinds[ESPIPE] = ErrorKind::NotSeekable;
        kinds[EROFS] = ErrorKind::ReadOnlyFilesystem;
        kinds[EMLINK] = ErrorKind::TooManyLinks;
        kinds[EPIPE] = ErrorKind::BrokenPipe;
        kinds[EDEADLK] = ErrorKind::Deadlock;
        kinds[ENAMETOOLONG] = ErrorKind::InvalidFilename;
        kinds[ENOSYS] = ErrorKind::Unsupported;
        kinds[ENOTEMPTY] = ErrorKind::DirectoryNotEmpty;
        kinds[ELOOP] = ErrorKind::FilesystemLoop;
        kinds[EADDRINUSE] = ErrorKind::AddrInUse;
        kinds[EADDRNOTAVAIL] = ErrorKind::AddrNotAvailable;
        kinds[ENETDOWN] = ErrorKind::NetworkDown;
        kinds[ENETUNREACH] = ErrorKind::NetworkUnreachable;
        kinds[ECONNABORTED] = ErrorKind::ConnectionAborted;
        kinds[ECONNRESET] = ErrorKind::ConnectionReset;
        kinds[ENOTCONN] = ErrorKind::NotConnected;
        kinds[ETIMEDOUT] = ErrorKind::TimedOut;
        kinds[ECONNREFUSED] = ErrorKind::ConnectionRefused;
        kinds[EHOSTUNREACH] = ErrorKind::HostUnreachable;
        kinds[ESTALE] = ErrorKind::StaleNetworkFileHandle;
        kinds[EDQUOT] = ErrorKind::FilesystemQuotaExceeded;
    }
};

static_assert(EDQUOT == 122, "the table ends at EDQUOT");
// constexpr runs the constructor at compile time, where an index past the end of kinds is an
// error.
constexpr KindTable KIND_TABLE;

}  // namespace

// The bound is sizeof, a byte count, which equals the number of entries only while ErrorKind is
// one byte wide. -1 converts to 4294967295 and fails the bound; 122 passes it.
io::ErrorKind decode_error_kind(core::i32 errno_) {
    // One unsigned compare covers the negative numbers too.
    if (static_cast<core::u32>(errno_) >= sizeof KIND_TABLE.kinds) return ErrorKind::Uncategorized;
    return KIND_TABLE.kinds[errno_];
}

namespace os {

core::i32 errno_() { return errno; }

void set_errno(core::i32 value) { errno = value; }

core::Str error_string_into(core::i32 errno_, char (&buf)[ERROR_STRING_BUFFER]) {
    __builtin_memset(buf, 0, sizeof buf);
    // musl has only the XSI strerror_r, which returns an int.
    if (::strerror_r(errno_, buf, sizeof buf) < 0) core::panicking::panic("strerror_r failure");
    // strnlen stops at the buffer size, so a text that filled buf without a NUL is not read past
    // its end.
    core::usize len = ::strnlen(buf, sizeof buf);
    return core::str::from_utf8(core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(buf), len)).unwrap();
}

::alloc::string::String error_string(core::i32 errno_) {
    // The view points into this local buffer, so the text has to become a String before the
    // return.
    char buf[ERROR_STRING_BUFFER];
    return ::alloc::string::String::from(error_string_into(errno_, buf));
}

}  // namespace os

}  // namespace zeph::sys::unix_
