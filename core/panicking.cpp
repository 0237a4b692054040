#include "core/panicking.hpp"

namespace core::panicking {

void panic_fmt(const fmt::Arguments& message, const panic::Location& location) {
    panic::PanicInfo info(&message, location, true);
    vesk_begin_unwind(info);
}

void panic(Str message, const panic::Location& location) {
    const Str pieces[1] = {message};
    panic_fmt(fmt::Arguments(Slice<const Str>(pieces), Slice<const fmt::ArgumentV1>()), location);
}

}  // namespace core::panicking
