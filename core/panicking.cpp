/*
 * Turns a broken contract into a format request and hands it to the panic handler. Bounds
 * failures, constant-evaluation texts and failed assertions go through panic_fmt, while the plain
 * text and no-unwind entries call begin_panic themselves. begin_panic builds the PanicInfo on its
 * own stack, and nothing after the handler call runs.
 */
#include "core/panicking.hpp"

#include "core/fmt/format_string.hpp"

namespace core::panicking {
namespace {

// An argument that already carries its renderer, shown with "{}".
struct Rendered {
    fmt::ArgumentV1 arg;
};

}  // namespace
}  // namespace core::panicking

template <> struct core::fmt::Display<core::panicking::Rendered> {
    static Result fmt(const panicking::Rendered& r, Formatter& f) { return r.arg.formatter(r.arg.value, f); }
};

namespace core::panicking {
namespace {

// Inlined into each entry point: every frame between the panic's origin and
// the unwinder is stepped through twice while unwinding.
[[noreturn]] ZEPH_ALWAYS_INLINE void begin_panic(const fmt::Arguments& message, panic::LocationRef caller,
                                                 bool can_unwind) {
    // PanicInfo stores only the address of this Location, so it has to be a named local that
    // outlives the handler call.
    const panic::Location location = panic::Location::from(caller);
    const panic::PanicInfo info(panic::PayloadRef(), &message, location, can_unwind);
    vesk_begin_unwind(info);
}

}  // namespace

Str assert_kind_text(AssertKind kind) {
    switch (kind) {
        case AssertKind::Eq: return "==";
        case AssertKind::Ne: return "!=";
        case AssertKind::Match: return "matches";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

fmt::Result debug_assert_kind(AssertKind kind, fmt::Formatter& f) {
    switch (kind) {
        case AssertKind::Eq: return f.write_str("Eq");
        case AssertKind::Ne: return f.write_str("Ne");
        case AssertKind::Match: return f.write_str("Match");
    }
    return fmt::Ok;
}

void panic_fmt(const fmt::Arguments& message, panic::LocationRef caller) { begin_panic(message, caller, true); }

void panic(Str message, panic::LocationRef caller) {
    // The Arguments borrow this array through a Slice, so it stays in this frame during the
    // handler call.
    const Str pieces[1] = {message};
    begin_panic(fmt::Arguments(Slice<const Str>(pieces), Slice<const fmt::ArgumentV1>()), caller, true);
}

void panic_bounds_check(usize index, usize len, panic::LocationRef caller) {
    panic_fmt(fmt::format_args<"index out of bounds: the len is {} but the index is {}">(len, index), caller);
}

void panic_no_unwind(panic::LocationRef caller) {
    begin_panic(fmt::format_args<"panic in a function that cannot unwind">(), caller, false);
}

void const_panic_fmt(const fmt::Arguments& message, panic::LocationRef caller) {
    // A request without pieces has no first piece to read. Arguments of the request are dropped.
    const Str text = message.piece_count() == 0 ? Str() : message.first_piece();
    panic_fmt(fmt::format_args<"{}">(text), caller);
}

void assert_failed_inner(AssertKind kind, const fmt::ArgumentV1& left, const fmt::ArgumentV1& right,
                         const fmt::Arguments* message, panic::LocationRef caller) {
    const Str op = assert_kind_text(kind);
    const Rendered l{left}, r{right};
    // panic_fmt does not return, so the request below dereferences a message that is not null.
    if (message == nullptr) {
        panic_fmt(fmt::format_args<"assertion failed: `(left {} right)`\n  left: `{}`,\n right: `{}`">(op, l, r),
                  caller);
    }
    panic_fmt(
        fmt::format_args<"assertion failed: `(left {} right)`\n  left: `{}`,\n right: `{}`: {}">(op, l, r, *message),
        caller);
}

}  // namespace core::panicking
