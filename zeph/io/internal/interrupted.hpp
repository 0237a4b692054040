// Interrupted: the one error that the looping I/O operations retry.
#pragma once

#include "zeph/io/error/error.hpp"

namespace zeph::io::internal {

// An Os error is checked without the kind table.
inline bool is_interrupted(const Error& e) {
    if (e.repr().tag() == error::TAG_OS) return e.repr().os_code() == 4;  // EINTR
    return e.kind() == ErrorKind::Interrupted;
}

}  // namespace zeph::io::internal
