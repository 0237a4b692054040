// Owned and borrowed file descriptors.
//
//     auto fd = zeph::os::fd::OwnedFd::from_raw_fd(::dup(0));  // closes it when destroyed
//     zeph::os::fd::BorrowedFd b = fd.as_fd();                 // a free copy, never closes
//     zeph::io::Result<OwnedFd> c = b.try_clone_to_owned();     // close-on-exec, number >= 3
//     core::Option<OwnedFd> none;                              // one int: -1
//
// OwnedFd holds one descriptor and closes it once, in its destructor; the
// result of close is ignored and never retried (after EINTR the descriptor
// is gone on Linux). BorrowedFd is valid while its owner lives. Neither ever
// holds -1, so an Option of either (or of a type made of an OwnedFd, such as
// FileDesc) is the integer itself with -1 for None (FdOption below).
//
// Debug: OwnedFd { fd: 3 }, BorrowedFd { fd: 3 }.
//
// Traps: from_raw_fd and borrow_raw panic on -1; a moved-from OwnedFd holds
// -1 and may only be assigned or destroyed.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/os/fd/raw.hpp"

namespace zeph::os::fd {

namespace internal {

// The tag of the one constructor that makes a handle hold -1: used by the
// optional-value machinery (FdOption) and by moved-from handles only.
struct NoFd {};

// Panics for from_raw_fd(-1): an inequality assertion with both sides -1.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void owned_fd_invalid(core::panic::LocationRef caller);
// Panics for borrow_raw(-1).
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void borrowed_fd_invalid(core::panic::LocationRef caller);

}  // namespace internal

class OwnedFd;

class BorrowedFd {
public:
    // A view of `fd`, which the caller keeps open while the view is used.
    static BorrowedFd borrow_raw(RawFd fd, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(fd == -1)) internal::borrowed_fd_invalid(caller);
        return BorrowedFd(fd);
    }

    constexpr RawFd as_raw_fd() const { return fd_; }
    constexpr BorrowedFd as_fd() const { return *this; }

    // fcntl(F_DUPFD_CLOEXEC, 3): a new descriptor, close-on-exec, numbered
    // 3 or higher. Not retried on EINTR.
    ZEPH_EXPORT io::Result<OwnedFd> try_clone_to_owned() const;

private:
    explicit constexpr BorrowedFd(RawFd fd) : fd_(fd) {}
    RawFd fd_;
};

class OwnedFd {
public:
    // Takes ownership of `fd`; panics when it is -1.
    static OwnedFd from_raw_fd(RawFd fd, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(fd == -1)) internal::owned_fd_invalid(caller);
        return OwnedFd(fd);
    }
    explicit constexpr OwnedFd(internal::NoFd) : fd_(-1) {}

    OwnedFd(OwnedFd&& other) : fd_(other.fd_) { other.fd_ = -1; }
    OwnedFd& operator=(OwnedFd&& other) {
        if (this != &other) {
            close_if_open();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { close_if_open(); }

    constexpr RawFd as_raw_fd() const { return fd_; }
    // Gives up ownership: the descriptor stays open.
    RawFd into_raw_fd() && { return core::exchange(fd_, -1); }
    BorrowedFd as_fd() const { return BorrowedFd::borrow_raw(fd_); }

    // A duplicate, as BorrowedFd::try_clone_to_owned.
    io::Result<OwnedFd> try_clone() const { return as_fd().try_clone_to_owned(); }

private:
    explicit constexpr OwnedFd(RawFd fd) : fd_(fd) {}
    void close_if_open() {
        if (fd_ != -1) close_raw(fd_);
    }
    // close(2), its result ignored.
    ZEPH_EXPORT static void close_raw(RawFd fd);

    RawFd fd_;
};

namespace internal {

// Option<T> for a descriptor handle T: T itself, holding -1 for None.
// T provides `explicit T(NoFd)` (a handle holding -1), `as_raw_fd()`, and a
// move that leaves -1 behind. The API is that of core::Option for move-only
// values.
template <class T> class FdOption {
public:
    using value_type = T;

    FdOption() : value_(NoFd{}) {}
    FdOption(core::option::NoneType) : value_(NoFd{}) {}
    FdOption(T&& value) : value_(core::move(value)) {}
    FdOption(FdOption&&) = default;
    FdOption& operator=(FdOption&&) = default;

    bool is_some() const { return value_.as_raw_fd() != -1; }
    bool is_none() const { return value_.as_raw_fd() == -1; }
    explicit operator bool() const { return is_some(); }
    template <class F> bool is_some_and(F&& pred) const {
        return is_some() && static_cast<bool>(core::forward<F>(pred)(value_));
    }

    T& unwrap(std::source_location caller = std::source_location::current()) & {
        if (ZEPH_UNLIKELY(is_none())) core::option::unwrap_failed(caller);
        return value_;
    }
    const T& unwrap(std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_none())) core::option::unwrap_failed(caller);
        return value_;
    }
    T unwrap(std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(is_none())) core::option::unwrap_failed(caller);
        return core::move(value_);
    }
    T& expect(core::Str message, std::source_location caller = std::source_location::current()) & {
        if (ZEPH_UNLIKELY(is_none())) core::option::expect_failed(message, caller);
        return value_;
    }
    const T& expect(core::Str message, std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_none())) core::option::expect_failed(message, caller);
        return value_;
    }
    T expect(core::Str message, std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(is_none())) core::option::expect_failed(message, caller);
        return core::move(value_);
    }

    T& unwrap_unchecked() & { return value_; }
    const T& unwrap_unchecked() const& { return value_; }
    T&& unwrap_unchecked() && { return core::move(value_); }

    template <class F> T unwrap_or_else(F&& make) && {
        return is_some() ? core::move(value_) : core::forward<F>(make)();
    }
    template <class F> auto map(F&& f) && {
        using U = core::remove_cvref_t<decltype(core::forward<F>(f)(core::move(value_)))>;
        if (is_some()) return core::option::Option<U>(core::forward<F>(f)(core::move(value_)));
        return core::option::Option<U>();
    }

    core::option::Option<const T&> as_ref() const {
        return is_some() ? core::option::Option<const T&>(value_) : core::option::Option<const T&>();
    }
    core::option::Option<T&> as_mut() {
        return is_some() ? core::option::Option<T&>(value_) : core::option::Option<T&>();
    }

    // Removes the value, leaving None behind.
    core::option::Option<T> take() { return core::option::Option<T>(core::move(value_)); }
    // Stores `value`, returning the previous contents.
    core::option::Option<T> replace(T value) {
        core::option::Option<T> out = take();
        value_ = core::move(value);
        return out;
    }

private:
    T value_;
};

}  // namespace internal

}  // namespace zeph::os::fd

template <> class core::option::Option<zeph::os::fd::OwnedFd>
    : public zeph::os::fd::internal::FdOption<zeph::os::fd::OwnedFd> {
public:
    using FdOption::FdOption;
};
template <> class core::option::Option<zeph::os::fd::BorrowedFd> {
public:
    using value_type = zeph::os::fd::BorrowedFd;
    constexpr Option() : fd_(-1) {}
    constexpr Option(NoneType) : fd_(-1) {}
    constexpr Option(zeph::os::fd::BorrowedFd fd) : fd_(fd.as_raw_fd()) {}

    constexpr bool is_some() const { return fd_ != -1; }
    constexpr bool is_none() const { return fd_ == -1; }
    constexpr explicit operator bool() const { return fd_ != -1; }
    zeph::os::fd::BorrowedFd unwrap(std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(fd_ == -1)) unwrap_failed(caller);
        return zeph::os::fd::BorrowedFd::borrow_raw(fd_);
    }
    zeph::os::fd::BorrowedFd expect(Str message, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(fd_ == -1)) expect_failed(message, caller);
        return zeph::os::fd::BorrowedFd::borrow_raw(fd_);
    }
    zeph::os::fd::BorrowedFd unwrap_unchecked() const { return zeph::os::fd::BorrowedFd::borrow_raw(fd_); }

private:
    zeph::os::fd::RawFd fd_;
};

static_assert(sizeof(core::Option<zeph::os::fd::OwnedFd>) == sizeof(zeph::os::fd::RawFd));
static_assert(sizeof(core::Option<zeph::os::fd::BorrowedFd>) == sizeof(zeph::os::fd::RawFd));

template <> struct core::fmt::Debug<zeph::os::fd::OwnedFd> {
    static Result fmt(const zeph::os::fd::OwnedFd& fd, Formatter& f) {
        return f.debug_struct_field1_finish("OwnedFd", "fd", fd.as_raw_fd());
    }
};
template <> struct core::fmt::Debug<zeph::os::fd::BorrowedFd> {
    static Result fmt(zeph::os::fd::BorrowedFd fd, Formatter& f) {
        return f.debug_struct_field1_finish("BorrowedFd", "fd", fd.as_raw_fd());
    }
};
