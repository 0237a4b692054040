/*
 * Writes the panic text piece by piece, ending with the position; a failed write ends it early.
 */
#include "core/panic/panic_info.hpp"

#include "core/fmt/format_string.hpp"
#include "core/try.hpp"

namespace core::panic {

fmt::Result display_panic_info(const PanicInfo& info, fmt::Formatter& f) {
    ZEPH_TRY(f.write_str("panicked at "));
    if (const fmt::Arguments* message = info.message()) {
        // The comma belongs to the quoted part, so leaving that out leaves no stray separator.
        ZEPH_TRY(f.write_fmt(fmt::format_args<"'{}', ">(*message)));
    } else if (const Str* text = info.payload().downcast_ref<Str>()) {
        ZEPH_TRY(f.write_fmt(fmt::format_args<"'{}', ">(*text)));
    }
    return display_location(info.location(), f);
}

}  // namespace core::panic
