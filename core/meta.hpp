// Type traits and value utilities that a C++ standard library would supply in
// <type_traits> and <utility>, built on compiler builtins.
#pragma once

#include "core/base.hpp"

namespace core {

template <class T> struct remove_reference { using type = T; };
template <class T> struct remove_reference<T&> { using type = T; };
template <class T> struct remove_reference<T&&> { using type = T; };
template <class T> using remove_reference_t = typename remove_reference<T>::type;

// Only a top-level qualifier is stripped: const int becomes int, but const int* stays as it is,
// since there the const belongs to the pointee.
template <class T> struct remove_cv { using type = T; };
template <class T> struct remove_cv<const T> { using type = T; };
template <class T> struct remove_cv<volatile T> { using type = T; };
// Without this case const volatile T would match both specializations above equally well and be
// ambiguous.
template <class T> struct remove_cv<const volatile T> { using type = T; };
// The reference has to go first: const int& is not itself const, so remove_cv alone would leave it
// unchanged.
template <class T> using remove_cvref_t = typename remove_cv<remove_reference_t<T>>::type;

template <class T> struct type_identity { using type = T; };

template <class A, class B> inline constexpr bool is_same_v = __is_same(A, B);
template <class A, class B>
concept same_as = __is_same(A, B) && __is_same(B, A);

template <class T> inline constexpr bool is_trivially_copyable_v = __is_trivially_copyable(T);
template <class T> inline constexpr bool is_trivially_destructible_v = __has_trivial_destructor(T);
template <class T, class... Args> inline constexpr bool is_constructible_v = __is_constructible(T, Args...);

template <bool B, class T, class F> struct conditional { using type = T; };
template <class T, class F> struct conditional<false, T, F> { using type = F; };
template <bool B, class T, class F> using conditional_t = typename conditional<B, T, F>::type;

// For an lvalue, T deduces to X&, and T&& would collapse back to X&; removing the reference first
// makes the result an rvalue.
template <class T> constexpr remove_reference_t<T>&& move(T&& value) noexcept {
    return static_cast<remove_reference_t<T>&&>(value);
}

// T cannot be deduced here, so callers must spell it out: X& yields an lvalue, plain X an rvalue.
template <class T> constexpr T&& forward(remove_reference_t<T>& value) noexcept { return static_cast<T&&>(value); }

template <class T> constexpr T&& forward(remove_reference_t<T>&& value) noexcept { return static_cast<T&&>(value); }

// The default for U lets a braced value such as {} be passed.
template <class T, class U = T> constexpr T exchange(T& slot, U&& value) {
    T old = move(slot);
    slot = forward<U>(value);
    return old;
}

template <class T> constexpr void swap(T& a, T& b) {
    T tmp = move(a);
    a = move(b);
    b = move(tmp);
}

// Equal arguments yield a, here and in max. The result refers to an argument, so it must not
// outlive a temporary passed in.
template <class T> constexpr const T& min(const T& a, const T& b) { return b < a ? b : a; }
template <class T> constexpr const T& max(const T& a, const T& b) { return a < b ? b : a; }

}  // namespace core
