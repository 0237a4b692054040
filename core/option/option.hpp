// core::option::Option<T>: a value that may be absent.
//
// Constant-evaluable and trivially copyable whenever T is, so options can sit
// in static tables (format specifications) and in registers. The checked
// accessors that panic (`unwrap`, `expect`) live with the panic entry points;
// this header has only what needs no panic machinery.
#pragma once

#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"

namespace core::option {

struct NoneType {
    explicit constexpr NoneType(int) {}
};

template <class T> class Option {
public:
    constexpr Option() : none_(), is_some_(false) {}
    constexpr Option(NoneType) : none_(), is_some_(false) {}
    constexpr Option(const T& value) : value_(value), is_some_(true) {}
    constexpr Option(T&& value) : value_(core::move(value)), is_some_(true) {}

    constexpr Option(const Option&) requires is_trivially_copyable_v<T> = default;
    constexpr Option(const Option& other) : none_(), is_some_(other.is_some_) {
        if (is_some_) new (&value_) T(other.value_);
    }
    constexpr Option(Option&&) requires is_trivially_copyable_v<T> = default;
    constexpr Option(Option&& other) : none_(), is_some_(other.is_some_) {
        if (is_some_) new (&value_) T(core::move(other.value_));
    }

    constexpr Option& operator=(const Option&) requires is_trivially_copyable_v<T> = default;
    constexpr Option& operator=(const Option& other) {
        if (this != &other) {
            reset();
            if (other.is_some_) new (&value_) T(other.value_);
            is_some_ = other.is_some_;
        }
        return *this;
    }
    constexpr Option& operator=(Option&&) requires is_trivially_copyable_v<T> = default;
    constexpr Option& operator=(Option&& other) {
        if (this != &other) {
            reset();
            if (other.is_some_) new (&value_) T(core::move(other.value_));
            is_some_ = other.is_some_;
        }
        return *this;
    }

    constexpr ~Option() requires is_trivially_destructible_v<T> = default;
    constexpr ~Option() { reset(); }

    constexpr bool is_some() const { return is_some_; }
    constexpr bool is_none() const { return !is_some_; }
    constexpr explicit operator bool() const { return is_some_; }

    // Callers must have checked is_some().
    constexpr T& unwrap_unchecked() & { return value_; }
    constexpr const T& unwrap_unchecked() const& { return value_; }
    constexpr T&& unwrap_unchecked() && { return core::move(value_); }

    constexpr T unwrap_or(T fallback) const& { return is_some_ ? value_ : fallback; }

    // Removes the value, leaving None behind.
    constexpr Option take() {
        Option out = core::move(*this);
        reset();
        return out;
    }

    friend constexpr bool operator==(const Option& a, const Option& b) {
        if (a.is_some_ != b.is_some_) return false;
        return !a.is_some_ || a.value_ == b.value_;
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

}  // namespace core::option

namespace core {

using option::Option;
inline constexpr option::NoneType None{0};

template <class T> constexpr Option<remove_cvref_t<T>> Some(T&& value) {
    return Option<remove_cvref_t<T>>(core::forward<T>(value));
}

}  // namespace core
