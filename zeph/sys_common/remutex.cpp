#include "zeph/sys_common/remutex.hpp"

#include "core/panicking.hpp"

namespace zeph::sys_common::remutex {

namespace {

// Only its address matters: one per live thread, never null.
__thread core::u8 thread_identity_byte;

}  // namespace

usize current_thread_unique_ptr() { return reinterpret_cast<usize>(&thread_identity_byte); }

void lock_count_overflow() { core::panicking::panic("lock count overflow in reentrant mutex"); }

}  // namespace zeph::sys_common::remutex
