// The process environment as the Linux layer sees it: variables behind the
// environment lock, the current directory, the home and temporary
// directories, the running executable and PATH-style lists. The public
// interface is zeph/env.hpp; the functions here do the work.
//
//     core::Option<OsString> v = os::getenv("HOME");
//     io::Result<void> r = os::setenv("A", "1");      // errors are values here
//     { os::EnvReadGuard guard = os::env_read_lock(); ... read environ ... }
//
// The environment lock is one process-wide reader-writer lock (the futex
// lock of zeph/sys/unix/locks/futex_rwlock.hpp), constant-initialized and
// never destroyed. It guards the C library's environment array: lookups,
// listings and process spawning read-lock it, setting and removing
// variables write-lock it. Every value is copied out while it is held;
// nothing returned points into the environment. Code that calls setenv or
// putenv directly bypasses the lock.
//
// Every name, value and path handed to the C library is copied into a
// CString first; a nul byte in it is the static InvalidInput error "data
// provided contains a nul byte" (getenv: simply no value), never a
// truncation.
//
// Paths are returned as OsString (PathBuf is built on it).
//
// A thread that already holds the lock (a read guard, or the write lock of
// setenv and unsetenv) takes no second lock for a further read guard, so
// reading the environment under the lock (a panic there reads
// VESK_BACKTRACE) cannot deadlock.
//
// Traps: a thread holding EnvReadGuard must not set or remove a variable.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/initializer_list.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/memchr.hpp"
#include "core/str/str.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/internal/snapshot.hpp"

namespace zeph::sys::unix_::os {

using ffi::OsStr;
using ffi::OsString;

// The environment lock held for reading, for as long as the guard lives.
// Process spawning holds one across fork and exec so that the child sees a
// consistent environment.
class [[nodiscard]] EnvReadGuard {
public:
    ZEPH_EXPORT EnvReadGuard();
    ZEPH_EXPORT ~EnvReadGuard();
    EnvReadGuard(const EnvReadGuard&) = delete;
    EnvReadGuard& operator=(const EnvReadGuard&) = delete;
};

inline EnvReadGuard env_read_lock() { return EnvReadGuard(); }

// One environment entry.
template <class S> struct EnvPair {
    S name;
    S value;
};

// A snapshot of the environment, in the C library's order.
class Env : public internal::Snapshot<EnvPair<OsString>> {
public:
    using Snapshot::Snapshot;
};

// Copies every entry of `environ` under the read lock. An empty entry, or
// one without '=' after its first byte, is skipped; a leading '=' belongs to
// the name.
ZEPH_EXPORT Env env();

// The value of `name`; none when it is unset or `name` holds a nul byte.
ZEPH_EXPORT core::Option<OsString> getenv(OsStr name);

// setenv(name, value, 1) / unsetenv(name) under the write lock, which is
// released before they return. The error is the nul-byte error, or the C
// library's errno (EINVAL for an empty name or one containing '=').
ZEPH_EXPORT io::Result<void> setenv(OsStr name, OsStr value);
ZEPH_EXPORT io::Result<void> unsetenv(OsStr name);

// The current directory, however long (getcwd with a buffer that doubles
// from 512 bytes while the C library answers ERANGE).
ZEPH_EXPORT io::Result<OsString> getcwd();
ZEPH_EXPORT io::Result<void> chdir(OsStr path);

// "HOME" when it is set (even empty), else the home directory of the
// password-database entry of the real user id; none when there is none.
ZEPH_EXPORT core::Option<OsString> home_dir();
// "TMPDIR" when it is set (even empty), else "/tmp".
ZEPH_EXPORT OsString temp_dir();
// The target of "/proc/self/exe"; without /proc the Uncategorized error
// "no /proc/self/exe available. Is /proc mounted?".
ZEPH_EXPORT io::Result<::zeph::path::PathBuf> current_exe();

// The separator of PATH-style lists.
inline constexpr char PATH_SEPARATOR = ':';

// The pieces of a PATH-style list: n separators give n + 1 pieces, empty
// ones included. Debug: "SplitPaths { .. }".
class SplitPaths : public internal::Snapshot<OsString> {
public:
    using Snapshot::Snapshot;
};

ZEPH_EXPORT SplitPaths split_paths(OsStr unparsed);

// A piece given to join_paths contains the separator. Display "path segment
// contains separator `:`"; Debug "JoinPathsError".
class JoinPathsError {
public:
    static constexpr core::Str description() { return "failed to join paths"; }
    friend constexpr bool operator==(JoinPathsError, JoinPathsError) { return true; }
};

namespace internal {

inline bool contains_separator(OsStr piece) {
    return core::slice::memchr::memchr(static_cast<core::u8>(PATH_SEPARATOR), piece.as_bytes()).is_some();
}

// A piece of a path list: anything that converts to OsStr, or a C string.
template <class P> OsStr path_piece(const P& path) {
    if constexpr (__is_same(P, const char*) || __is_same(P, char*)) {
        return OsStr(core::Str::from_c_str(path));
    } else {
        return OsStr(path);
    }
}

}  // namespace internal

// The pieces of any range whose elements convert to OsStr (or are C
// strings), with ':' between consecutive ones; JoinPathsError if a piece
// contains ':'.
template <class Range> core::Result<OsString, JoinPathsError> join_paths(const Range& paths) {
    OsString joined;
    bool first = true;
    for (const auto& path : paths) {
        const OsStr piece = internal::path_piece(path);
        if (internal::contains_separator(piece)) return core::Err(JoinPathsError());
        if (!first) joined.push(OsStr(":"));
        joined.push(piece);
        first = false;
    }
    return core::Ok(core::move(joined));
}

inline core::Result<OsString, JoinPathsError> join_paths(std::initializer_list<OsStr> paths) {
    return join_paths<std::initializer_list<OsStr>>(paths);
}

}  // namespace zeph::sys::unix_::os

template <class S> struct core::fmt::Debug<::zeph::sys::unix_::os::EnvPair<S>> {
    static Result fmt(const ::zeph::sys::unix_::os::EnvPair<S>& p, Formatter& f) {
        return f.debug_tuple_field2_finish("", p.name, p.value);
    }
};
template <> struct core::fmt::Debug<::zeph::sys::unix_::os::Env> {
    static Result fmt(const ::zeph::sys::unix_::os::Env&, Formatter& f) {
        return f.debug_struct("Env").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<::zeph::sys::unix_::os::SplitPaths> {
    static Result fmt(const ::zeph::sys::unix_::os::SplitPaths&, Formatter& f) {
        return f.debug_struct("SplitPaths").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Display<::zeph::sys::unix_::os::JoinPathsError> {
    static Result fmt(::zeph::sys::unix_::os::JoinPathsError, Formatter& f) {
        return f.pad("path segment contains separator `:`");
    }
};
template <> struct core::fmt::Debug<::zeph::sys::unix_::os::JoinPathsError> {
    static Result fmt(::zeph::sys::unix_::os::JoinPathsError, Formatter& f) { return f.write_str("JoinPathsError"); }
};
