// core::result::Result<T, E>: a success value or an error, never ignored.
//
//     core::Result<usize, ParseIntError> r = parse(text);
//     if (r.is_err()) return core::Err(r.unwrap_err_unchecked());
//     return core::Ok(r.unwrap_unchecked() * 2);
//
// core::Ok(v) and core::Err(e) make values that convert to any Result with a
// matching side, so functions return them directly. Result<void, E> carries
// no success value. ZEPH_TRY (core/try.hpp) propagates errors. The checked
// accessors that panic (`unwrap`, `expect`, `unwrap_err`) live with the
// panic entry points.
#pragma once

#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"

namespace core::result {

template <class T> struct OkValue {
    T value;
};
template <> struct OkValue<void> {};

template <class E> struct ErrValue {
    E error;
};

template <class T, class E> class [[nodiscard]] Result {
public:
    template <class U>
        requires is_constructible_v<T, U&&>
    constexpr Result(OkValue<U>&& ok) : value_(core::forward<U>(ok.value)), is_ok_(true) {}
    template <class F>
        requires is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : error_(core::forward<F>(err.error)), is_ok_(false) {}

    constexpr Result(const Result& other) requires(is_trivially_copyable_v<T> && is_trivially_copyable_v<E>) = default;
    constexpr Result(const Result& other) : is_ok_(other.is_ok_) {
        if (is_ok_) new (&value_) T(other.value_);
        else new (&error_) E(other.error_);
    }
    constexpr Result(Result&& other) requires(is_trivially_copyable_v<T> && is_trivially_copyable_v<E>) = default;
    constexpr Result(Result&& other) : is_ok_(other.is_ok_) {
        if (is_ok_) new (&value_) T(core::move(other.value_));
        else new (&error_) E(core::move(other.error_));
    }
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&& other) {
        if (this != &other) {
            destroy();
            is_ok_ = other.is_ok_;
            if (is_ok_) new (&value_) T(core::move(other.value_));
            else new (&error_) E(core::move(other.error_));
        }
        return *this;
    }

    constexpr ~Result() requires(is_trivially_destructible_v<T> && is_trivially_destructible_v<E>) = default;
    constexpr ~Result() { destroy(); }

    constexpr bool is_ok() const { return is_ok_; }
    constexpr bool is_err() const { return !is_ok_; }

    // Callers must have checked is_ok() / is_err().
    constexpr T& unwrap_unchecked() & { return value_; }
    constexpr const T& unwrap_unchecked() const& { return value_; }
    constexpr T&& unwrap_unchecked() && { return core::move(value_); }
    constexpr E& unwrap_err_unchecked() & { return error_; }
    constexpr const E& unwrap_err_unchecked() const& { return error_; }
    constexpr E&& unwrap_err_unchecked() && { return core::move(error_); }

    // Protocol of ZEPH_TRY.
    constexpr ErrValue<E> propagate_err() && { return ErrValue<E>{core::move(error_)}; }
    constexpr T release_value() && { return core::move(value_); }

private:
    constexpr void destroy() {
        if (is_ok_) {
            if constexpr (!is_trivially_destructible_v<T>) value_.~T();
        } else {
            if constexpr (!is_trivially_destructible_v<E>) error_.~E();
        }
    }

    union {
        T value_;
        E error_;
    };
    bool is_ok_;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    constexpr Result(OkValue<void>) : none_(), is_ok_(true) {}
    template <class F>
        requires is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : error_(core::forward<F>(err.error)), is_ok_(false) {}

    constexpr Result(const Result&) requires is_trivially_copyable_v<E> = default;
    constexpr Result(const Result& other) : none_(), is_ok_(other.is_ok_) {
        if (!is_ok_) new (&error_) E(other.error_);
    }
    constexpr Result(Result&&) requires is_trivially_copyable_v<E> = default;
    constexpr Result(Result&& other) : none_(), is_ok_(other.is_ok_) {
        if (!is_ok_) new (&error_) E(core::move(other.error_));
    }
    Result& operator=(const Result&) = delete;

    constexpr ~Result() requires is_trivially_destructible_v<E> = default;
    constexpr ~Result() {
        if (!is_ok_) error_.~E();
    }

    constexpr bool is_ok() const { return is_ok_; }
    constexpr bool is_err() const { return !is_ok_; }
    constexpr E& unwrap_err_unchecked() & { return error_; }
    constexpr const E& unwrap_err_unchecked() const& { return error_; }
    constexpr E&& unwrap_err_unchecked() && { return core::move(error_); }

    constexpr ErrValue<E> propagate_err() && { return ErrValue<E>{core::move(error_)}; }
    constexpr void release_value() && {}

private:
    struct Empty {};
    union {
        Empty none_;
        E error_;
    };
    bool is_ok_;
};

}  // namespace core::result

namespace core {

using result::Result;

template <class T> constexpr result::OkValue<remove_cvref_t<T>> Ok(T&& value) {
    return result::OkValue<remove_cvref_t<T>>{core::forward<T>(value)};
}
constexpr result::OkValue<void> Ok() { return {}; }
template <class E> constexpr result::ErrValue<remove_cvref_t<E>> Err(E&& error) {
    return result::ErrValue<remove_cvref_t<E>>{core::forward<E>(error)};
}

}  // namespace core
