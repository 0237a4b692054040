// Raw descriptors and the interfaces that exchange them with programs.
//
//     RawFd n = file.as_raw_fd();                    // ownership unchanged
//     RawFd m = core::move(owned).into_raw_fd();     // ownership given up, not closed
//     auto f = zeph::os::fd::OwnedFd::from_raw_fd(m); // ownership taken over
//     zeph::os::fd::BorrowedFd b = file.as_fd();     // a view while `file` lives
//
// The interfaces are member functions; the concepts below name them, so that
// generic code can ask for "anything that has a descriptor":
//   AsRawFd    `RawFd as_raw_fd() const`
//   IntoRawFd  `RawFd into_raw_fd() &&`  (the object no longer closes it)
//   FromRawFd  `static T from_raw_fd(RawFd)`  (panics on -1)
//   AsFd       `BorrowedFd as_fd() const`
// The free function as_raw_fd(x) works for such objects and for a RawFd
// itself.
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"

namespace zeph::os::fd {

// A Linux file descriptor number; -1 means none.
using RawFd = core::i32;

class BorrowedFd;

template <class T>
concept AsRawFd = requires(const T& t) {
    { t.as_raw_fd() } -> core::same_as<RawFd>;
};
template <class T>
concept IntoRawFd = requires(T&& t) {
    { core::move(t).into_raw_fd() } -> core::same_as<RawFd>;
};
template <class T>
concept FromRawFd = requires(RawFd fd) {
    { T::from_raw_fd(fd) } -> core::same_as<T>;
};
template <class T>
concept AsFd = requires(const T& t) {
    { t.as_fd() } -> core::same_as<BorrowedFd>;
};

template <AsRawFd T> constexpr RawFd as_raw_fd(const T& t) { return t.as_raw_fd(); }
constexpr RawFd as_raw_fd(RawFd fd) { return fd; }

}  // namespace zeph::os::fd
