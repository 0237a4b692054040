/*
 * Forwards to abort(), which runs no destructors or atexit handlers.
 */
#include "zeph/sys/unix/os.hpp"

#include <stdlib.h>

namespace zeph::sys::unix_ {

void abort_internal() { ::abort(); }

}  // namespace zeph::sys::unix_
