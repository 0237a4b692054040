// The panic entry points of the freestanding layer.
//
// Every broken contract ends in core::panicking::panic_fmt, which hands a
// PanicInfo to the handler vesk_begin_unwind (exported by the operating-system
// layer). None of them returns.
#pragma once

#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/panic/location.hpp"

namespace core::panic {

// What the panic handler sees.
class PanicInfo {
public:
    constexpr PanicInfo(const fmt::Arguments* message, const Location& location, bool can_unwind)
        : message_(message), location_(&location), can_unwind_(can_unwind) {}

    constexpr const fmt::Arguments* message() const { return message_; }
    constexpr const Location& location() const { return *location_; }
    constexpr bool can_unwind() const { return can_unwind_; }

private:
    const fmt::Arguments* message_;
    const Location* location_;
    bool can_unwind_;
};

}  // namespace core::panic

extern "C" [[noreturn]] ZEPH_EXPORT void vesk_begin_unwind(const core::panic::PanicInfo& info);

namespace core::panicking {

[[noreturn]] ZEPH_EXPORT ZEPH_COLD void panic_fmt(const fmt::Arguments& message, const panic::Location& location);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void panic(Str message, const panic::Location& location);

}  // namespace core::panicking
