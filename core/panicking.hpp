// The panic entry points of the freestanding layer.
//
// Every broken contract ends in core::panicking::panic_fmt, which hands a
// PanicInfo (placeholder payload, message, location, can_unwind) to the
// handler vesk_begin_unwind, exported by the operating-system layer. None of
// the entry points returns, none is inlined into its callers, and none is
// noexcept: a panic unwinds through them.
//
//     if (ZEPH_UNLIKELY(i >= len)) core::panicking::panic_bounds_check(i, len);
//
// Each entry point's last parameter is the position of the panic, and its
// default records the caller's expression (see core/panic/location_ref.hpp
// for how to hand on a caller's position from a function of your own). The
// entry points with fixed messages are cheap to call: the arguments and one
// constant address.
//
// The entry points of other modules live with them: core::option::expect_failed
// (core/option/option.hpp), core::result::unwrap_failed (core/result/result.hpp),
// the slice-index failures (core/slice/index.hpp). The macros for users
// (ZEPH_ASSERT, ZEPH_PANIC, ...) are in core/assert.hpp.
//
// This header only declares: building the Arguments of panic_fmt needs the
// format front end (core/fmt/format_string.hpp).
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/panic/location.hpp"
#include "core/panic/location_ref.hpp"
#include "core/panic/panic_info.hpp"
#include "core/str/str.hpp"

namespace core::fmt {
class Arguments;
class Formatter;
struct ArgumentV1;
}  // namespace core::fmt

// The panic handler. Every panic of the freestanding layer arrives here.
extern "C" [[noreturn]] ZEPH_EXPORT void vesk_begin_unwind(const core::panic::PanicInfo& info);

namespace core::panicking {

// The comparison of a failed assertion: rendered as "==", "!=" or "matches"
// in the message; its Debug form is the name ("Eq", "Ne", "Match").
enum class AssertKind : u8 { Eq, Ne, Match };

ZEPH_EXPORT Str assert_kind_text(AssertKind kind);
ZEPH_EXPORT fmt::Result debug_assert_kind(AssertKind kind, fmt::Formatter& f);

// The message as given.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void panic_fmt(const fmt::Arguments& message,
                                                  panic::LocationRef caller = std::source_location::current());

// The text as a request of one piece without arguments, so that the handler
// can take it without formatting (Arguments::as_str).
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void panic(Str message, panic::LocationRef caller = std::source_location::current());

// "index out of bounds: the len is {len} but the index is {index}"
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void panic_bounds_check(usize index, usize len,
                                                           panic::LocationRef caller = std::source_location::current());

// "panic in a function that cannot unwind", with can_unwind false.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void panic_no_unwind(panic::LocationRef caller = std::source_location::current());

// The first piece of a request without arguments ("" when it has none), for
// panics whose text was fixed during constant evaluation.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void const_panic_fmt(const fmt::Arguments& message,
                                                        panic::LocationRef caller = std::source_location::current());

// "assertion failed: `(left {kind} right)`\n  left: `{left:?}`,\n right: `{right:?}`",
// followed by ": {message}" when `message` is not null. `left` and `right`
// are the two values with their Debug renderers; for Match, `right` renders
// the pattern's source text as it is.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void assert_failed_inner(
    AssertKind kind, const fmt::ArgumentV1& left, const fmt::ArgumentV1& right, const fmt::Arguments* message,
    panic::LocationRef caller = std::source_location::current());

namespace internal {

// The Debug renderer of T behind a type-erased pointer, for the messages that
// show a value (assertions, unwrapping a Result).
template <class T> fmt::Result debug_erased(const void* value, fmt::Formatter& f) {
    return fmt::Debug<T>::fmt(*static_cast<const T*>(value), f);
}

// How a failing path receives a value to show: small trivially copyable
// values travel in registers, so the caller's hot path need not keep them in
// memory for the failing branch to take their address; others by reference.
template <class T> using ShownValue =
    conditional_t<is_trivially_copyable_v<T> && sizeof(T) <= 2 * sizeof(void*), T, const T&>;

}  // namespace internal

}  // namespace core::panicking

template <> struct core::fmt::Debug<core::panicking::AssertKind> {
    static Result fmt(panicking::AssertKind kind, Formatter& f) { return panicking::debug_assert_kind(kind, f); }
};
