/*
 * Holds the panic for too many nested locks, outside the template.
 */
#include "zeph/sys_common/remutex.hpp"

#include "core/panicking.hpp"

namespace zeph::sys_common::remutex {

void lock_count_overflow() { core::panicking::panic("lock count overflow in reentrant mutex"); }

}  // namespace zeph::sys_common::remutex
