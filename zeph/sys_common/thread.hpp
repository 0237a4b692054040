// The default stack size of spawned threads.
//
//     usize size = zeph::sys_common::thread::min_stack();
//
// 2 MiB, unless the environment variable VESK_MIN_STACK holds an unsigned
// decimal number of bytes, which is used as it is (the platform layer still
// raises it to its minimum). The variable is read once per process: later
// changes to the environment are not seen.
#pragma once

#include "core/base.hpp"

namespace zeph::sys_common::thread {

ZEPH_EXPORT core::usize min_stack();

}  // namespace zeph::sys_common::thread
