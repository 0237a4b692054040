// The C library's headers in their C++ form: musl's declarations under both
// their global and their std names, and the overloads C++ adds.
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/harness/harness.hpp"

namespace {

template <class A, class B> constexpr bool same = __is_same(A, B);

}  // namespace

TEST_CASE(names_in_both_namespaces) {
    static_assert(same<std::size_t, ::size_t> && same<std::uint64_t, ::uint64_t> && same<std::FILE, ::FILE>);
    static_assert(sizeof(std::int8_t) == 1 && sizeof(std::uintptr_t) == sizeof(void*) && INT_MAX == 2147483647);
    static_assert(same<std::nullptr_t, decltype(nullptr)> && offsetof(std::div_t, quot) == 0);
    char buf[32];
    CHECK_EQ(std::snprintf(buf, sizeof buf, "%d-%s", 42, "x"), 4);
    CHECK_EQ(std::strlen(buf), std::size_t{4});
    CHECK(std::strcmp(buf, "42-x") == 0 && ::strcmp(buf, "42-x") == 0);
    CHECK(std::memchr(buf, '-', 4) == buf + 2);
    CHECK_EQ(std::strtol("ff", nullptr, 16), 255L);
    CHECK(std::strtod("2.5", nullptr) == 2.5);
    errno = 0;
    (void)std::strtol("99999999999999999999", nullptr, 10);
    CHECK_EQ(errno, ERANGE);
    assert(std::div(7, 2).rem == 1);
}

TEST_CASE(cxx_overloads) {
    // Integer and floating abs, from <cstdlib> and <cmath>.
    static_assert(same<decltype(std::abs(-2L)), long> && same<decltype(std::abs(-2LL)), long long>);
    static_assert(same<decltype(std::abs(-2.5f)), float> && same<decltype(std::abs(-2.5)), double>);
    CHECK_EQ(std::abs(-2LL), 2LL);
    CHECK(std::abs(-2.5f) == 2.5f && std::abs(-1.0L) == 1.0L);
    CHECK_EQ(std::div(7L, 2L).quot, 3L);
    // float, long double and integer arguments pick their own forms.
    static_assert(same<decltype(std::sqrt(2.0f)), float> && same<decltype(std::sqrt(2.0L)), long double>);
    static_assert(same<decltype(std::sqrt(2)), double> && same<decltype(std::pow(2, 0.5f)), double>);
    static_assert(same<decltype(std::pow(2.0f, 3.0f)), float> && same<decltype(std::atan2(1.0L, 1)), long double>);
    CHECK(std::sqrt(16) == 4.0 && std::pow(2, 10) == 1024.0 && std::sqrt(2.25f) == 1.5f);
    CHECK(std::fmax(1, 2.5) == 2.5 && std::hypot(3.0f, 4.0f) == 5.0f);
    int exponent = 0;
    CHECK(std::frexp(8.0f, &exponent) == 0.5f && exponent == 4);
    // The classification macros are functions, in std and globally.
    const double nan = std::nan("");
    CHECK(std::isnan(nan) && !std::isnan(1.0f) && isnan(nan) && std::isinf(HUGE_VAL));
    CHECK(std::signbit(-0.0) && !std::signbit(1) && std::isfinite(3) && std::fpclassify(0.0f) == FP_ZERO);
    CHECK(std::isunordered(nan, 1.0) && std::isless(1, 2.0) && !std::isgreater(nan, 0.0));
    // A byte has bitwise operations only.
    std::byte b{0x0f};
    b |= std::byte{0x30};
    b <<= 1;
    CHECK_EQ(std::to_integer<int>(b), 0x7e);
}
