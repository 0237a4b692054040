// Shared helpers of the networking tests.
#pragma once

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"

// CHECK_TEXT(expected, expression giving a String): keeps the String alive
// while it is compared.
#define CHECK_TEXT(expected, ...)                               \
    do {                                                        \
        const ::alloc::string::String zt_text_ = (__VA_ARGS__); \
        CHECK_EQ(zt_text_.as_str(), expected);                  \
    } while (0)
