#include "zeph/sys/unix/env.hpp"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "alloc/ffi/c_str.hpp"
#include "alloc/vec/vec.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/fs.hpp"
#include "zeph/sys/unix/locks/futex_rwlock.hpp"

namespace zeph::sys::unix_::os {

namespace {

using alloc::ffi::c_str::CString;
using alloc::vec::Vec;
using core::u8;
using core::usize;

static_assert(_SC_GETPW_R_SIZE_MAX == 70, "the password-buffer query of musl");

// Constant-initialized with a trivial destructor: usable before any
// constructor runs and after every destructor has.
constinit locks::futex_rwlock::RwLock ENV_LOCK;

// How many guards of the environment lock this thread holds. A read guard
// taken while the thread already holds the lock (in either mode) takes it
// no second time: a panic raised under the lock reads VESK_BACKTRACE, and
// locking again would deadlock against a waiting writer or against the
// thread's own write lock.
__thread unsigned ENV_LOCK_HELD = 0;

// The environment lock held for writing, for setenv and unsetenv only.
class EnvWriteGuard {
public:
    EnvWriteGuard() {
        ENV_LOCK.write();
        ++ENV_LOCK_HELD;
    }
    ~EnvWriteGuard() {
        --ENV_LOCK_HELD;
        ENV_LOCK.write_unlock();
    }
    EnvWriteGuard(const EnvWriteGuard&) = delete;
    EnvWriteGuard& operator=(const EnvWriteGuard&) = delete;
};

OsString copy_bytes(const char* bytes, usize len) {
    return OsString::from_vec(Vec<u8>::from(core::Slice<const u8>(reinterpret_cast<const u8*>(bytes), len)));
}

OsString copy_c_string(const char* s) { return copy_bytes(s, ::strlen(s)); }

// The C string of a name, value or path; an interior nul is the static
// nul-byte error.
io::Result<CString> to_c_string(OsStr s) {
    core::Result<CString, alloc::ffi::c_str::NulError> c = CString::new_(s.as_bytes());
    if (ZEPH_UNLIKELY(c.is_err())) return core::Err(io::Error::from(core::move(c).unwrap_err_unchecked()));
    return core::Ok(core::move(c).unwrap_unchecked());
}

}  // namespace

EnvReadGuard::EnvReadGuard() {
    if (ENV_LOCK_HELD++ == 0) ENV_LOCK.read();
}
EnvReadGuard::~EnvReadGuard() {
    if (--ENV_LOCK_HELD == 0) ENV_LOCK.read_unlock();
}

Env env() {
    EnvReadGuard guard;
    char** entries = environ;
    usize count = 0;
    if (entries != nullptr)
        while (entries[count] != nullptr) ++count;
    Vec<EnvPair<OsString>> pairs = Vec<EnvPair<OsString>>::with_capacity(count);
    for (usize i = 0; i < count; ++i) {
        const char* entry = entries[i];
        const usize len = ::strlen(entry);
        if (len == 0) continue;
        // The search starts at the second byte: a leading '=' is part of
        // the name.
        const void* eq = ::memchr(entry + 1, '=', len - 1);
        if (eq == nullptr) continue;
        const usize name_len = static_cast<usize>(static_cast<const char*>(eq) - entry);
        pairs.push(
            EnvPair<OsString>{copy_bytes(entry, name_len), copy_bytes(entry + name_len + 1, len - name_len - 1)});
    }
    return Env(core::move(pairs));
}

core::Option<OsString> getenv(OsStr name) {
    io::Result<CString> key = to_c_string(name);
    if (key.is_err()) return core::None;
    EnvReadGuard guard;
    const char* value = ::getenv(key.unwrap_unchecked().as_ptr());
    if (value == nullptr) return core::None;
    return copy_c_string(value);
}

io::Result<void> setenv(OsStr name, OsStr value) {
    CString key = ZEPH_TRY(to_c_string(name));
    CString val = ZEPH_TRY(to_c_string(value));
    // The guard is released when this function returns, after the error
    // has been read from errno and before any caller reports it.
    EnvWriteGuard guard;
    if (::setenv(key.as_ptr(), val.as_ptr(), 1) == -1) return core::Err(io::Error::last_os_error());
    return core::Ok();
}

io::Result<void> unsetenv(OsStr name) {
    CString key = ZEPH_TRY(to_c_string(name));
    EnvWriteGuard guard;
    if (::unsetenv(key.as_ptr()) == -1) return core::Err(io::Error::last_os_error());
    return core::Ok();
}

io::Result<OsString> getcwd() {
    Vec<u8> buf = Vec<u8>::with_capacity(512);
    for (;;) {
        char* ptr = reinterpret_cast<char*>(buf.as_mut_ptr());
        if (::getcwd(ptr, buf.capacity()) != nullptr) {
            buf.set_len(::strlen(ptr));
            buf.shrink_to_fit();
            return core::Ok(OsString::from_vec(core::move(buf)));
        }
        const core::i32 code = errno_();
        if (code != ERANGE) return core::Err(io::Error::from_raw_os_error(code));
        // One byte beyond the capacity: the amortized policy doubles it.
        buf.reserve(buf.capacity() + 1);
    }
}

io::Result<void> chdir(OsStr path) {
    CString p = ZEPH_TRY(to_c_string(path));
    if (::chdir(p.as_ptr()) == -1) return core::Err(io::Error::last_os_error());
    return core::Ok();
}

core::Option<OsString> home_dir() {
    core::Option<OsString> home = getenv("HOME");
    if (home.is_some()) return home;

    const long answer = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    const usize size = answer < 0 ? 512 : static_cast<usize>(answer);
    Vec<u8> buf = Vec<u8>::with_capacity(size);
    struct passwd entry;
    struct passwd* result = nullptr;
    // A buffer too small for the entry is an error like any other: no retry.
    const int r = ::getpwuid_r(::getuid(), &entry, reinterpret_cast<char*>(buf.as_mut_ptr()), size, &result);
    if (r != 0 || result == nullptr || result->pw_dir == nullptr) return core::None;
    return copy_c_string(result->pw_dir);
}

OsString temp_dir() {
    core::Option<OsString> dir = getenv("TMPDIR");
    if (dir.is_some()) return core::move(dir).unwrap_unchecked();
    return OsString::from(OsStr("/tmp"));
}

io::Result<::zeph::path::PathBuf> current_exe() {
    io::Result<::zeph::path::PathBuf> path = fs::readlink("/proc/self/exe");
    if (path.is_err() && path.unwrap_err_unchecked().kind() == io::ErrorKind::NotFound)
        return core::Err(
            ZEPH_CONST_IO_ERROR(io::ErrorKind::Uncategorized, "no /proc/self/exe available. Is /proc mounted?"));
    return path;
}

SplitPaths split_paths(OsStr unparsed) {
    const core::Slice<const u8> bytes = unparsed.as_bytes();
    Vec<OsString> pieces;
    usize start = 0;
    for (;;) {
        core::Option<usize> at = core::slice::memchr::memchr(static_cast<u8>(PATH_SEPARATOR), bytes.slice_from(start));
        const usize end = at.is_some() ? start + at.unwrap_unchecked() : bytes.len();
        pieces.push(OsString::from(OsStr::from_bytes(bytes.slice(start, end))));
        if (at.is_none()) break;
        start = end + 1;
    }
    return SplitPaths(core::move(pieces));
}

}  // namespace zeph::sys::unix_::os
