#include "alloc/fmt.hpp"

#include "core/fmt/builtins.hpp"
#include "core/result/result.hpp"

namespace alloc::fmt {

string::String format_inner(const core::fmt::Arguments& args) {
    string::String out = string::String::with_capacity(args.estimated_capacity());
    if (ZEPH_UNLIKELY(core::fmt::write(out, args).is_err())) {
        // A String never refuses text, so a renderer failed on its own: the
        // same report as expecting success of that result.
        core::fmt::Error error;
        core::result::unwrap_failed("a formatting trait implementation returned an error",
                                    core::result::internal::debug_argument(error), std::source_location::current());
    }
    return out;
}

}  // namespace alloc::fmt
