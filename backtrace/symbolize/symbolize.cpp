// The symbolizer: until the object readers exist, no address has symbols.
#include "backtrace/symbolize/symbolize.hpp"

namespace zeph::stacktrace::symbolize {

void resolve_unsynchronized_raw(core::usize, ResolveFn, void*) {}

}  // namespace zeph::stacktrace::symbolize
