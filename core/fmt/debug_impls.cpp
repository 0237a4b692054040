/*
 * Out-of-line renderers behind the Debug specializations: unit and alignment values go out as
 * fixed words, while locations and panic data are handed field by field to the formatter's struct
 * builders.
 */
#include "core/fmt/debug_impls.hpp"

#include "core/fmt/builtins.hpp"
#include "core/fmt/num.hpp"

namespace core::fmt {

// Ignores its pointer; Debug of Result<void, E> passes nullptr because there is no value.
Result internal::debug_unit(const void*, Formatter& f) { return f.write_str("()"); }

Result debug_alignment(Alignment align, Formatter& f) {
    switch (align) {
        case Alignment::Left: return f.write_str("Left");
        case Alignment::Right: return f.write_str("Right");
        case Alignment::Center: return f.write_str("Center");
    }
    return Ok;
}

Result debug_location(const panic::Location& location, Formatter& f) {
    return f.debug_struct_field3_finish("Location", "file", location.file(), "line", location.line(), "col",
                                        location.column());
}

Result debug_payload(panic::PayloadRef, Formatter& f) { return f.debug_struct("Any").finish_non_exhaustive(); }

Result debug_panic_info(const panic::PanicInfo& info, Formatter& f) {
    Option<const Arguments&> message;
    // A null message leaves the Option empty, so the field prints None and nothing is
    // dereferenced.
    if (info.message() != nullptr) message = *info.message();
    return f.debug_struct_field4_finish("PanicInfo", "payload", info.payload(), "message", message, "location",
                                        info.location(), "can_unwind", info.can_unwind());
}

}  // namespace core::fmt
