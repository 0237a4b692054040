// Assertion and panic macros for users of the library.
//
//     ZEPH_ASSERT(n < limit);                        // "assertion failed: n < limit"
//     ZEPH_ASSERT(n < limit, "n is {}", n);           // "n is 12"
//     ZEPH_ASSERT_EQ(parse(text), 42);                // both sides' Debug forms
//     ZEPH_ASSERT_NE(a, b, "for key {}", key);
//     ZEPH_DEBUG_ASSERT(is_sorted(v));                // checked unless NDEBUG
//     ZEPH_PANIC("bad state {}", state);
//     ZEPH_UNREACHABLE();  ZEPH_TODO();  ZEPH_UNIMPLEMENTED("for {}", kind);
//
// Every panic reports the position of the macro's use. The format strings go
// through the compile-time front end (core/fmt/format_string.hpp), so they
// must be string literals and mistakes in them are compile errors.
//
// The macros carry a ZEPH_ prefix: `assert` is the C library's, and plain
// names would clash with user code. ZEPH_ASSERT_EQ/NE compare with == and !=
// and evaluate each side once; a side's type needs a Debug form. The
// ZEPH_DEBUG_ variants still type-check their arguments under NDEBUG but do
// not evaluate them. A condition with unparenthesized commas (template
// arguments) must be put in parentheses.
#pragma once

#include "core/base.hpp"
#include "core/fmt/format_string.hpp"
#include "core/lang/source_location.hpp"
#include "core/panicking.hpp"

namespace core::panicking::internal {

// The failure of ZEPH_ASSERT_EQ/NE: out of line, so that a call site only
// passes the two values (or their addresses) and its position.
template <class L, class R>
[[noreturn]] ZEPH_COLD void assert_failed(AssertKind kind, ShownValue<L> left, ShownValue<R> right,
                                          const fmt::Arguments* message, panic::LocationRef caller) {
    static_assert(fmt::implements<fmt::Debug, L> && fmt::implements<fmt::Debug, R>,
                  "ZEPH_ASSERT_EQ/NE show both sides' Debug forms: specialize core::fmt::Debug for them");
    const fmt::ArgumentV1 l{__builtin_addressof(left), &debug_erased<L>};
    const fmt::ArgumentV1 r{__builtin_addressof(right), &debug_erased<R>};
    assert_failed_inner(kind, l, r, message, caller);
}

}  // namespace core::panicking::internal

// Helpers: ZEPH_HAS_ARGS_(...) is 1 when given arguments, else 0;
// ZEPH_FORMAT_ARGS_(fmt, args...) is the request for a format string.
#define ZEPH_CAT_(a, b) ZEPH_CAT2_(a, b)
#define ZEPH_CAT2_(a, b) a##b
#define ZEPH_SECOND_(a, b, ...) b
#define ZEPH_HAS_ARGS_(...) ZEPH_SECOND_(__VA_OPT__(, ) 1, 0, )
#define ZEPH_FORMAT_ARGS_(format_string, ...) ::core::fmt::format_args<format_string>(__VA_ARGS__)
#define ZEPH_HERE_ ::std::source_location::current()

// ZEPH_PANIC() panics with "explicit panic"; ZEPH_PANIC(fmt, args...) with
// the formatted message. An expression of type void that does not return.
#define ZEPH_PANIC(...) ZEPH_CAT_(ZEPH_PANIC_, ZEPH_HAS_ARGS_(__VA_ARGS__))(__VA_ARGS__)
#define ZEPH_PANIC_0() ::core::panicking::panic("explicit panic", ZEPH_HERE_)
#define ZEPH_PANIC_1(...) ::core::panicking::panic_fmt(ZEPH_FORMAT_ARGS_(__VA_ARGS__), ZEPH_HERE_)

// ZEPH_ASSERT(cond) panics with "assertion failed: " and the condition's
// text when cond is false; ZEPH_ASSERT(cond, fmt, args...) with the
// formatted message instead.
#define ZEPH_ASSERT(cond, ...)                                                                                     \
    do {                                                                                                           \
        if (ZEPH_UNLIKELY(!(cond))) ZEPH_CAT_(ZEPH_ASSERT_FAIL_, ZEPH_HAS_ARGS_(__VA_ARGS__))(#cond, __VA_ARGS__); \
    } while (0)
// The condition is stringified before its macros expand, as written.
#define ZEPH_ASSERT_FAIL_0(text, ...) ::core::panicking::panic("assertion failed: " text, ZEPH_HERE_)
#define ZEPH_ASSERT_FAIL_1(text, ...) ::core::panicking::panic_fmt(ZEPH_FORMAT_ARGS_(__VA_ARGS__), ZEPH_HERE_)

// ZEPH_ASSERT_EQ(left, right [, fmt, args...]) and ZEPH_ASSERT_NE: panic
// with "assertion failed: `(left == right)`" (or !=), both values' Debug
// forms and the formatted message, if any.
#define ZEPH_ASSERT_EQ(left, right, ...) ZEPH_ASSERT_CMP_(Eq, ==, left, right, __VA_ARGS__)
#define ZEPH_ASSERT_NE(left, right, ...) ZEPH_ASSERT_CMP_(Ne, !=, left, right, __VA_ARGS__)
#define ZEPH_ASSERT_CMP_(kind, op, left, right, ...)                                                             \
    do {                                                                                                         \
        const auto& zeph_left_ = (left);                                                                         \
        const auto& zeph_right_ = (right);                                                                       \
        if (ZEPH_UNLIKELY(!(zeph_left_ op zeph_right_)))                                                         \
            ::core::panicking::internal::assert_failed<::core::remove_cvref_t<decltype(zeph_left_)>,             \
                                                       ::core::remove_cvref_t<decltype(zeph_right_)>>(           \
                ::core::panicking::AssertKind::kind, zeph_left_, zeph_right_, ZEPH_ASSERT_MESSAGE_(__VA_ARGS__), \
                ZEPH_HERE_);                                                                                     \
    } while (0)

// The address of the message's request (a temporary that lives until the
// end of the call), or null without one.
#define ZEPH_ASSERT_MESSAGE_(...) ZEPH_CAT_(ZEPH_ASSERT_MESSAGE_, ZEPH_HAS_ARGS_(__VA_ARGS__))(__VA_ARGS__)
#define ZEPH_ASSERT_MESSAGE_0() nullptr
#define ZEPH_ASSERT_MESSAGE_1(...) &static_cast<const ::core::fmt::Arguments&>(ZEPH_FORMAT_ARGS_(__VA_ARGS__))

// The same, checked unless NDEBUG is defined.
#ifdef NDEBUG
#define ZEPH_DEBUG_ASSERT(...) ZEPH_DEBUG_OFF_(ZEPH_ASSERT(__VA_ARGS__))
#define ZEPH_DEBUG_ASSERT_EQ(...) ZEPH_DEBUG_OFF_(ZEPH_ASSERT_EQ(__VA_ARGS__))
#define ZEPH_DEBUG_ASSERT_NE(...) ZEPH_DEBUG_OFF_(ZEPH_ASSERT_NE(__VA_ARGS__))
#else
#define ZEPH_DEBUG_ASSERT(...) ZEPH_ASSERT(__VA_ARGS__)
#define ZEPH_DEBUG_ASSERT_EQ(...) ZEPH_ASSERT_EQ(__VA_ARGS__)
#define ZEPH_DEBUG_ASSERT_NE(...) ZEPH_ASSERT_NE(__VA_ARGS__)
#endif
// Compiled (so still checked for errors) but never run.
#define ZEPH_DEBUG_OFF_(statement) \
    do {                           \
        if constexpr (false) {     \
            statement;             \
        }                          \
    } while (0)

// ZEPH_UNREACHABLE(): "internal error: entered unreachable code", with
// ": {message}" when given a format string and arguments.
#define ZEPH_UNREACHABLE(...) ZEPH_CAT_(ZEPH_UNREACHABLE_, ZEPH_HAS_ARGS_(__VA_ARGS__))(__VA_ARGS__)
#define ZEPH_UNREACHABLE_0() ::core::panicking::panic("internal error: entered unreachable code", ZEPH_HERE_)
#define ZEPH_UNREACHABLE_1(...) ZEPH_PANIC_WITH_PREFIX_("internal error: entered unreachable code: {}", __VA_ARGS__)

// ZEPH_TODO(): "not yet implemented"; ZEPH_UNIMPLEMENTED(): "not
// implemented"; each with ": {message}" when given a format string.
#define ZEPH_TODO(...) ZEPH_CAT_(ZEPH_TODO_, ZEPH_HAS_ARGS_(__VA_ARGS__))(__VA_ARGS__)
#define ZEPH_TODO_0() ::core::panicking::panic("not yet implemented", ZEPH_HERE_)
#define ZEPH_TODO_1(...) ZEPH_PANIC_WITH_PREFIX_("not yet implemented: {}", __VA_ARGS__)
#define ZEPH_UNIMPLEMENTED(...) ZEPH_CAT_(ZEPH_UNIMPLEMENTED_, ZEPH_HAS_ARGS_(__VA_ARGS__))(__VA_ARGS__)
#define ZEPH_UNIMPLEMENTED_0() ::core::panicking::panic("not implemented", ZEPH_HERE_)
#define ZEPH_UNIMPLEMENTED_1(...) ZEPH_PANIC_WITH_PREFIX_("not implemented: {}", __VA_ARGS__)

#define ZEPH_PANIC_WITH_PREFIX_(outer, ...) \
    ::core::panicking::panic_fmt(::core::fmt::format_args<outer>(ZEPH_FORMAT_ARGS_(__VA_ARGS__)), ZEPH_HERE_)
