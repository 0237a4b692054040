// ZEPH_TRY(expr): evaluate a fallible expression; on error return the error
// from the enclosing function, otherwise yield the success value.
//
// Works with any result type offering is_err(), propagate_err() (something
// the enclosing function's return type converts from) and release_value().
// Uses a GNU statement expression, which g++ supports in C++20 mode.
#pragma once

#include "core/meta.hpp"

#define ZEPH_TRY(expr)                                                                                       \
    ({                                                                                                       \
        auto&& zeph_try_result_ = (expr);                                                                    \
        if (ZEPH_UNLIKELY(zeph_try_result_.is_err())) return ::core::move(zeph_try_result_).propagate_err(); \
        ::core::move(zeph_try_result_).release_value();                                                      \
    })
