// A shorthand for the object readers: a bounded read whose failure makes
// the enclosing function give up with its empty value (false, none, 0).
#pragma once

#include "core/bytes/reader.hpp"

#define ZEPH_BT_CAT2(a, b) a##b
#define ZEPH_BT_CAT(a, b) ZEPH_BT_CAT2(a, b)
#define ZEPH_READ(var, expr)                                        \
    auto ZEPH_BT_CAT(var, _read) = (expr);                          \
    if (ZEPH_UNLIKELY(ZEPH_BT_CAT(var, _read).is_err())) return {}; \
    auto var = ZEPH_BT_CAT(var, _read).unwrap_unchecked()
#define ZEPH_SKIP(expr)                                \
    do {                                               \
        if (ZEPH_UNLIKELY((expr).is_err())) return {}; \
    } while (0)
