// Process-level primitives of the Linux layer.
#pragma once

#include "core/base.hpp"

namespace zeph::sys::unix_ {

// Ends the process with the C library's abort(). Every "fatal runtime
// error" of the library ends here.
[[noreturn]] ZEPH_EXPORT void abort_internal();

}  // namespace zeph::sys::unix_
