/*
 * Prints OnceLock's Debug placeholder, one function for every T.
 */
#include "zeph/sync/once_lock.hpp"

namespace zeph::sync::internal {

// The pointer is never read; OnceLock's Debug passes null.
core::fmt::Result debug_uninit_placeholder(const void*, core::fmt::Formatter& f) { return f.write_str("<uninit>"); }

}  // namespace zeph::sync::internal
