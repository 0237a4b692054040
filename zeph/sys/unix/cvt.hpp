// The system-call conventions of the Linux layer: the one place where the C
// library's errno becomes a zeph::io::Error, and the one loop that retries
// a call interrupted by a signal.
//
//     usize n = ZEPH_TRY(cvt(::read(fd, buf, len)));              // -1 -> last_os_error
//     int fd = ZEPH_TRY(cvt_r([&] { return ::open(p, flags); }));  // retried on EINTR
//     ZEPH_TRY(cvt_nz(::pthread_attr_init(&attr)));               // an error number returned
//
// Which calls retry on EINTR is a choice each caller makes: single reads and
// writes never do. decode_error_kind maps a Linux error number to its kind;
// os::error_string renders the C library's (musl's) message for it.
//
// Trap: cvt must see the call's return value before anything else that may
// change errno runs on the same thread.
#pragma once

#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"
#include "zeph/io/error/error.hpp"

namespace zeph::sys::unix_ {

// The kind of a Linux error number; every number not in the table
// (including 0, negative numbers and numbers above 122) is Uncategorized.
ZEPH_EXPORT io::ErrorKind decode_error_kind(core::i32 errno_);

namespace os {

// The calling thread's error number.
ZEPH_EXPORT core::i32 errno_();
// Sets the calling thread's error number.
ZEPH_EXPORT void set_errno(core::i32 value);
// The C library's message for `errno_`: strerror_r into a zeroed 128-byte
// buffer, up to the first NUL. Panics with "strerror_r failure" when
// strerror_r fails, and with the unwrap panic when the text is not UTF-8.
ZEPH_EXPORT ::alloc::string::String error_string(core::i32 errno_);

// The same text, written into `buf` instead of a new String (what the
// Display and Debug forms of an Os error use, to render without
// allocating). The view points into `buf`.
inline constexpr core::usize ERROR_STRING_BUFFER = 128;
ZEPH_EXPORT core::Str error_string_into(core::i32 errno_, char (&buf)[ERROR_STRING_BUFFER]);

}  // namespace os

// The integer types that system calls return, where -1 means failure.
template <class T>
concept IsMinusOne = __is_same(T, core::i8) || __is_same(T, core::i16) || __is_same(T, core::i32) ||
                     __is_same(T, core::i64) || __is_same(T, long long);

template <IsMinusOne T> constexpr bool is_minus_one(T value) { return value == -1; }

// Ok(value), or the calling thread's errno when value is -1.
template <IsMinusOne T> inline io::Result<T> cvt(T value) {
    if (ZEPH_UNLIKELY(is_minus_one(value))) return core::Err(io::Error::last_os_error());
    return core::Ok(value);
}

// Calls `call` and applies cvt; calls again while the outcome is an
// Interrupted error, and returns the first other outcome.
template <class F> inline auto cvt_r(F&& call) -> io::Result<decltype(call())> {
    for (;;) {
        io::Result<decltype(call())> r = cvt(call());
        if (ZEPH_LIKELY(r.is_ok()) || !r.unwrap_err_unchecked().is_interrupted()) return r;
    }
}

// For calls that return an error number instead of setting errno: 0 is
// success, anything else the Os error of that number.
inline io::Result<void> cvt_nz(core::i32 status) {
    if (ZEPH_LIKELY(status == 0)) return core::Ok();
    return core::Err(io::Error::from_raw_os_error(status));
}

}  // namespace zeph::sys::unix_
