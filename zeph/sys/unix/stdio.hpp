// Unbuffered standard error for the panic, abort and out-of-memory paths.
//
// RawStderr writes straight to descriptor 2 with write(2): no allocation, no
// lock, no buffer, so it works in any state the process may be in. A failed
// write becomes core::fmt::Error; callers on those paths discard it.
#pragma once

#include "core/fmt/write.hpp"

namespace zeph::sys::unix::stdio {

class ZEPH_EXPORT RawStderr final : public core::fmt::Write {
public:
    core::fmt::Result write_str(core::Str text) override;
};

}  // namespace zeph::sys::unix::stdio
