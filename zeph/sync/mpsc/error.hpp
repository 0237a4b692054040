// The error values of the channels, with their Display and Debug forms.
//
// | value                               | Display                                       |
// |-------------------------------------|-----------------------------------------------|
// | RecvError                           | receiving on a closed channel                 |
// | TryRecvError::Empty                 | receiving on an empty channel                 |
// | TryRecvError::Disconnected          | receiving on a closed channel                 |
// | RecvTimeoutError::Timeout           | timed out waiting on channel                  |
// | RecvTimeoutError::Disconnected      | channel is empty and sending half is closed   |
// | SendError<T>                        | sending on a closed channel                   |
// | TrySendError<T>::Full               | sending on a full channel                     |
// | TrySendError<T>::Disconnected       | sending on a closed channel                   |
//
// Display pads its text (width and fill apply); description() returns it.
// The send errors give the message back: `e.value` / `e.into_inner()`;
// their Debug forms never show it ("SendError { .. }", "Full(..)").
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/str/str.hpp"

namespace zeph::sync::mpsc {

class RecvError {
public:
    static constexpr core::Str description() { return "receiving on a closed channel"; }
    friend constexpr bool operator==(RecvError, RecvError) { return true; }
};

class TryRecvError {
public:
    enum Kind : core::u8 { Empty = 0, Disconnected = 1 };
    constexpr TryRecvError(Kind k) : kind_(k) {}
    constexpr TryRecvError(RecvError) : kind_(Disconnected) {}
    constexpr Kind kind() const { return kind_; }
    constexpr core::Str description() const {
        if (kind_ == Empty) return "receiving on an empty channel";
        return "receiving on a closed channel";
    }
    friend constexpr bool operator==(TryRecvError a, TryRecvError b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

class RecvTimeoutError {
public:
    enum Kind : core::u8 { Timeout = 0, Disconnected = 1 };
    constexpr RecvTimeoutError(Kind k) : kind_(k) {}
    constexpr RecvTimeoutError(RecvError) : kind_(Disconnected) {}
    constexpr Kind kind() const { return kind_; }
    constexpr core::Str description() const {
        if (kind_ == Timeout) return "timed out waiting on channel";
        return "channel is empty and sending half is closed";
    }
    friend constexpr bool operator==(RecvTimeoutError a, RecvTimeoutError b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// A message sent after the receiver was gone, given back.
template <class T> struct SendError {
    T value;
    T into_inner() && { return core::move(value); }
    static constexpr core::Str description() { return "sending on a closed channel"; }
};

// A message try_send could not deliver, given back.
template <class T> class TrySendError {
public:
    enum Kind : core::u8 { Full = 0, Disconnected = 1 };
    TrySendError(Kind k, T&& v) : kind_(k), value(core::move(v)) {}
    // A SendError is a disconnection.
    TrySendError(SendError<T>&& e) : kind_(Disconnected), value(core::move(e.value)) {}
    Kind kind() const { return kind_; }
    bool is_full() const { return kind_ == Full; }
    bool is_disconnected() const { return kind_ == Disconnected; }
    T into_inner() && { return core::move(value); }
    core::Str description() const {
        if (kind_ == Full) return "sending on a full channel";
        return "sending on a closed channel";
    }

private:
    Kind kind_;

public:
    T value;
};

namespace internal {
ZEPH_EXPORT core::fmt::Result debug_recv_error(core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_try_recv_error(TryRecvError e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_recv_timeout_error(RecvTimeoutError e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_send_error(core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_try_send_error(bool full, core::fmt::Formatter& f);
}  // namespace internal

}  // namespace zeph::sync::mpsc

template <> struct core::fmt::Display<::zeph::sync::mpsc::RecvError> {
    static Result fmt(::zeph::sync::mpsc::RecvError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct core::fmt::Debug<::zeph::sync::mpsc::RecvError> {
    static Result fmt(::zeph::sync::mpsc::RecvError, Formatter& f) {
        return ::zeph::sync::mpsc::internal::debug_recv_error(f);
    }
};
template <> struct core::fmt::Display<::zeph::sync::mpsc::TryRecvError> {
    static Result fmt(::zeph::sync::mpsc::TryRecvError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct core::fmt::Debug<::zeph::sync::mpsc::TryRecvError> {
    static Result fmt(::zeph::sync::mpsc::TryRecvError e, Formatter& f) {
        return ::zeph::sync::mpsc::internal::debug_try_recv_error(e, f);
    }
};
template <> struct core::fmt::Display<::zeph::sync::mpsc::RecvTimeoutError> {
    static Result fmt(::zeph::sync::mpsc::RecvTimeoutError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct core::fmt::Debug<::zeph::sync::mpsc::RecvTimeoutError> {
    static Result fmt(::zeph::sync::mpsc::RecvTimeoutError e, Formatter& f) {
        return ::zeph::sync::mpsc::internal::debug_recv_timeout_error(e, f);
    }
};
template <class T> struct core::fmt::Display<::zeph::sync::mpsc::SendError<T>> {
    static Result fmt(const ::zeph::sync::mpsc::SendError<T>& e, Formatter& f) { return f.pad(e.description()); }
};
template <class T> struct core::fmt::Debug<::zeph::sync::mpsc::SendError<T>> {
    static Result fmt(const ::zeph::sync::mpsc::SendError<T>&, Formatter& f) {
        return ::zeph::sync::mpsc::internal::debug_send_error(f);
    }
};
template <class T> struct core::fmt::Display<::zeph::sync::mpsc::TrySendError<T>> {
    static Result fmt(const ::zeph::sync::mpsc::TrySendError<T>& e, Formatter& f) { return f.pad(e.description()); }
};
template <class T> struct core::fmt::Debug<::zeph::sync::mpsc::TrySendError<T>> {
    static Result fmt(const ::zeph::sync::mpsc::TrySendError<T>& e, Formatter& f) {
        return ::zeph::sync::mpsc::internal::debug_try_send_error(e.is_full(), f);
    }
};
