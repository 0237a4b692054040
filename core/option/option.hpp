// core::option::Option<T>: a value that may be absent.
//
//     core::Option<int> n = core::Some(3);
//     int k = n.unwrap();                          // 3; panics on None
//     int m = n.map([](int v) { return v * 2; }).unwrap_or(0);
//     core::Option<const int&> r = slice.get(7);   // a reference or None
//
// Constant-evaluable and trivially copyable whenever T is, so options can sit
// in static tables (format specifications) and in registers. Option<T&> holds
// a pointer: None is null.
//
// The checked accessors panic at the caller's position: `unwrap` with
// "called `Option::unwrap()` on a `None` value", `expect(msg)` with `msg`.
// `ok_or` and `ok_or_else` return a core::Result: include
// core/result/result.hpp to use them.
#pragma once

#include "core/base.hpp"
#include "core/lang/compare.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/panic/location_ref.hpp"
#include "core/str/str.hpp"

namespace core::result {
template <class T, class E> class Result;
template <class T> struct OkValue;
template <class E> struct ErrValue;
}  // namespace core::result

namespace core::option {

// Panics with "called `Option::unwrap()` on a `None` value".
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void unwrap_failed(panic::LocationRef caller);
// Panics with `message`.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void expect_failed(Str message, panic::LocationRef caller);

struct NoneType {
    explicit constexpr NoneType(int) {}
};

template <class T> class Option;

template <class T> struct IsOption { static constexpr bool value = false; };
template <class T> struct IsOption<Option<T>> { static constexpr bool value = true; };

template <class T> class Option {
    static constexpr bool plain = is_trivially_copyable_v<T> && __is_trivially_constructible(T);

public:
    using value_type = T;

    // An empty option of a plain type zeroes its value, so that copying it
    // (a copy of all its bytes) copies nothing uninitialized.
    constexpr Option() requires plain : value_(), is_some_(false) {}
    constexpr Option() : none_(), is_some_(false) {}
    constexpr Option(NoneType) requires plain : value_(), is_some_(false) {}
    constexpr Option(NoneType) : none_(), is_some_(false) {}
    constexpr Option(const T& value) : value_(value), is_some_(true) {}
    constexpr Option(T&& value) : value_(core::move(value)), is_some_(true) {}

    constexpr Option(const Option&) requires is_trivially_copyable_v<T>
    = default;
    constexpr Option(const Option& other) : none_(), is_some_(other.is_some_) {
        if (is_some_) new (&value_) T(other.value_);
    }
    constexpr Option(Option&&) requires is_trivially_copyable_v<T>
    = default;
    constexpr Option(Option&& other) : none_(), is_some_(other.is_some_) {
        if (is_some_) new (&value_) T(core::move(other.value_));
    }

    constexpr Option& operator=(const Option&) requires is_trivially_copyable_v<T>
    = default;
    constexpr Option& operator=(const Option& other) {
        if (this != &other) {
            reset();
            if (other.is_some_) new (&value_) T(other.value_);
            is_some_ = other.is_some_;
        }
        return *this;
    }
    constexpr Option& operator=(Option&&) requires is_trivially_copyable_v<T>
    = default;
    constexpr Option& operator=(Option&& other) {
        if (this != &other) {
            reset();
            if (other.is_some_) new (&value_) T(core::move(other.value_));
            is_some_ = other.is_some_;
        }
        return *this;
    }

    constexpr ~Option() requires is_trivially_destructible_v<T>
    = default;
    constexpr ~Option() { reset(); }

    constexpr bool is_some() const { return is_some_; }
    constexpr bool is_none() const { return !is_some_; }
    constexpr explicit operator bool() const { return is_some_; }
    // Whether there is a value and `pred(value)` holds.
    template <class F> constexpr bool is_some_and(F&& pred) const {
        return is_some_ && static_cast<bool>(core::forward<F>(pred)(value_));
    }

    // The value; panics on None.
    constexpr T& unwrap(std::source_location caller = std::source_location::current()) & {
        if (ZEPH_UNLIKELY(!is_some_)) unwrap_failed(caller);
        return value_;
    }
    constexpr const T& unwrap(std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(!is_some_)) unwrap_failed(caller);
        return value_;
    }
    constexpr T unwrap(std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(!is_some_)) unwrap_failed(caller);
        return core::move(value_);
    }

    // The value; panics with `message` on None.
    constexpr T& expect(Str message, std::source_location caller = std::source_location::current()) & {
        if (ZEPH_UNLIKELY(!is_some_)) expect_failed(message, caller);
        return value_;
    }
    constexpr const T& expect(Str message, std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(!is_some_)) expect_failed(message, caller);
        return value_;
    }
    constexpr T expect(Str message, std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(!is_some_)) expect_failed(message, caller);
        return core::move(value_);
    }

    // Callers must have checked is_some().
    constexpr T& unwrap_unchecked() & { return value_; }
    constexpr const T& unwrap_unchecked() const& { return value_; }
    constexpr T&& unwrap_unchecked() && { return core::move(value_); }

    // The value, or `fallback` / `make()` on None.
    constexpr T unwrap_or(T fallback) const& { return is_some_ ? value_ : fallback; }
    constexpr T unwrap_or(T fallback) && { return is_some_ ? core::move(value_) : fallback; }
    template <class F> constexpr T unwrap_or_else(F&& make) const& {
        return is_some_ ? value_ : core::forward<F>(make)();
    }
    template <class F> constexpr T unwrap_or_else(F&& make) && {
        return is_some_ ? core::move(value_) : core::forward<F>(make)();
    }

    // Some(f(value)), or None.
    template <class F> constexpr auto map(F&& f) const& {
        using U = remove_cvref_t<decltype(core::forward<F>(f)(value_))>;
        if (is_some_) return Option<U>(core::forward<F>(f)(value_));
        return Option<U>();
    }
    template <class F> constexpr auto map(F&& f) && {
        using U = remove_cvref_t<decltype(core::forward<F>(f)(core::move(value_)))>;
        if (is_some_) return Option<U>(core::forward<F>(f)(core::move(value_)));
        return Option<U>();
    }

    // f(value), itself an Option, or None.
    template <class F> constexpr auto and_then(F&& f) const& {
        using R = remove_cvref_t<decltype(core::forward<F>(f)(value_))>;
        static_assert(IsOption<R>::value, "and_then: the function must return an Option");
        if (is_some_) return core::forward<F>(f)(value_);
        return R();
    }
    template <class F> constexpr auto and_then(F&& f) && {
        using R = remove_cvref_t<decltype(core::forward<F>(f)(core::move(value_)))>;
        static_assert(IsOption<R>::value, "and_then: the function must return an Option");
        if (is_some_) return core::forward<F>(f)(core::move(value_));
        return R();
    }

    // This option if it has a value, else make() (an Option of the same type).
    template <class F> constexpr Option or_else(F&& make) const& {
        return is_some_ ? *this : Option(core::forward<F>(make)());
    }
    template <class F> constexpr Option or_else(F&& make) && {
        return is_some_ ? Option(core::move(*this)) : Option(core::forward<F>(make)());
    }

    // Ok(value), or Err(error) / Err(make()) on None (need core/result/result.hpp).
    template <class E> constexpr result::Result<T, E> ok_or(E error) const& {
        if (is_some_) return result::OkValue<T>{value_};
        return result::ErrValue<E>{core::move(error)};
    }
    template <class F> constexpr auto ok_or_else(F&& make) const& {
        using E = remove_cvref_t<decltype(core::forward<F>(make)())>;
        if (is_some_) return result::Result<T, E>(result::OkValue<T>{value_});
        return result::Result<T, E>(result::ErrValue<E>{core::forward<F>(make)()});
    }

    // A view of the value, by reference.
    constexpr Option<const T&> as_ref() const { return is_some_ ? Option<const T&>(value_) : Option<const T&>(); }
    constexpr Option<T&> as_mut() { return is_some_ ? Option<T&>(value_) : Option<T&>(); }

    // Removes the value, leaving None behind.
    constexpr Option take() {
        Option out = core::move(*this);
        reset();
        return out;
    }

    // Stores `value`, returning the previous contents.
    constexpr Option replace(T value) {
        Option out = take();
        new (&value_) T(core::move(value));
        is_some_ = true;
        return out;
    }

    friend constexpr bool operator==(const Option& a, const Option& b) {
        if (a.is_some_ != b.is_some_) return false;
        return !a.is_some_ || a.value_ == b.value_;
    }
    // None is less than every Some; two values compare as T does.
    friend constexpr auto operator<=>(const Option& a, const Option& b) requires cmp::Ordered<T> {
        using R = cmp::SynthThreeWay<T>;
        if (a.is_some_ && b.is_some_) return static_cast<R>(cmp::synth_three_way(a.value_, b.value_));
        return static_cast<R>(a.is_some_ <=> b.is_some_);
    }

private:
    constexpr void reset() {
        if constexpr (!is_trivially_destructible_v<T>) {
            if (is_some_) value_.~T();
        }
        is_some_ = false;
    }

    struct Empty {};
    union {
        Empty none_;
        T value_;
    };
    bool is_some_;
};

// An optional reference: a pointer that is null for None. Never binds to a
// temporary.
template <class T> class Option<T&> {
public:
    using value_type = T&;

    constexpr Option() : ptr_(nullptr) {}
    constexpr Option(NoneType) : ptr_(nullptr) {}
    constexpr Option(T& value) : ptr_(__builtin_addressof(value)) {}
    Option(remove_reference_t<T>&&) = delete;
    // A reference to const from a reference.
    template <class U>
    requires(__is_same(const U, T) && !__is_same(U, T)) constexpr Option(Option<U&> other)
        : ptr_(other.is_some() ? __builtin_addressof(other.unwrap_unchecked()) : nullptr) {}

    constexpr bool is_some() const { return ptr_ != nullptr; }
    constexpr bool is_none() const { return ptr_ == nullptr; }
    constexpr explicit operator bool() const { return ptr_ != nullptr; }
    template <class F> constexpr bool is_some_and(F&& pred) const {
        return ptr_ != nullptr && static_cast<bool>(core::forward<F>(pred)(*ptr_));
    }

    constexpr T& unwrap(std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(ptr_ == nullptr)) unwrap_failed(caller);
        return *ptr_;
    }
    constexpr T& expect(Str message, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(ptr_ == nullptr)) expect_failed(message, caller);
        return *ptr_;
    }
    constexpr T& unwrap_unchecked() const { return *ptr_; }

    // A copy of the referenced value.
    constexpr Option<typename remove_cv<T>::type> copied() const {
        return ptr_ != nullptr ? Option<typename remove_cv<T>::type>(*ptr_) : Option<typename remove_cv<T>::type>();
    }

    template <class F> constexpr auto map(F&& f) const {
        using U = remove_cvref_t<decltype(core::forward<F>(f)(*ptr_))>;
        if (ptr_ != nullptr) return Option<U>(core::forward<F>(f)(*ptr_));
        return Option<U>();
    }
    template <class F> constexpr auto and_then(F&& f) const {
        using R = remove_cvref_t<decltype(core::forward<F>(f)(*ptr_))>;
        static_assert(IsOption<R>::value, "and_then: the function must return an Option");
        if (ptr_ != nullptr) return core::forward<F>(f)(*ptr_);
        return R();
    }
    // Equal when both are None or both refer to equal values.
    friend constexpr bool operator==(const Option& a, const Option& b) {
        if (a.is_some() != b.is_some()) return false;
        return a.ptr_ == nullptr || *a.ptr_ == *b.ptr_;
    }

private:
    T* ptr_;
};

}  // namespace core::option

namespace core {

using option::Option;
inline constexpr option::NoneType None{0};

template <class T> constexpr Option<remove_cvref_t<T>> Some(T&& value) {
    return Option<remove_cvref_t<T>>(core::forward<T>(value));
}

// Str::get is defined here, with the type it returns.
constexpr Option<Str> Str::get(usize begin, usize end) const {
    if (!is_valid_range(begin, end)) return None;
    return Str(ptr_ + begin, end - begin);
}

}  // namespace core
