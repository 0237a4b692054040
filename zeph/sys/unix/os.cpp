/*
 * Raises SIGABRT to end the process, skipping atexit handlers and destructors.
 */
#include "zeph/sys/unix/os.hpp"

#include <stdlib.h>

namespace zeph::sys::unix {

void abort_internal() { ::abort(); }

}  // namespace zeph::sys::unix
