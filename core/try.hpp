// ZEPH_TRY(expr): evaluate a fallible expression; on error return the error
// from the enclosing function, otherwise yield the success value.
//
//     usize n = ZEPH_TRY(file.read(buf));           // a call's result: fine
//     ZEPH_TRY(core::move(pending));                // a named result, given up on purpose
//     ZEPH_TRY(pending);                            // does not compile
//
// Works with any result type offering is_err(), propagate_err() (something
// the enclosing function's return type converts from) and release_value().
// The result is consumed, so a named (lvalue) result is a compile error
// rather than a silent move out of the caller's variable: write
// core::move(name) to mean it. Uses a GNU statement expression, which g++
// supports in C++20 mode.
#pragma once

#include "core/meta.hpp"

namespace core::internal {

template <class T> inline constexpr bool try_operand_is_lvalue = false;
template <class T> inline constexpr bool try_operand_is_lvalue<T&> = true;

}  // namespace core::internal

#define ZEPH_TRY(expr) ZEPH_TRY_WITH_(expr, ZEPH_TRY_NAME_(zeph_try_result_, __COUNTER__))

// A name of its own for each use, so that a ZEPH_TRY inside another's
// expression (directly or in a lambda) shadows nothing.
#define ZEPH_TRY_NAME_(prefix, n) ZEPH_TRY_CONCAT_(prefix, n)
#define ZEPH_TRY_CONCAT_(a, b) a##b
#define ZEPH_TRY_WITH_(expr, result)                                                                 \
    ({                                                                                               \
        auto&& result = (expr);                                                                      \
        static_assert(!::core::internal::try_operand_is_lvalue<decltype(result)>,                    \
                      "ZEPH_TRY consumes its result: give it a call's result, or core::move(name)"); \
        if (ZEPH_UNLIKELY(result.is_err())) return ::core::move(result).propagate_err();             \
        ::core::move(result).release_value();                                                        \
    })
