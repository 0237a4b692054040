// The random keys of the hash-based collections: 16 bytes from the kernel,
// never waiting for entropy.
//
//     RandomKeys k = hashmap_random_keys();     // k.k0, k.k1
//
// fill_bytes asks getrandom first (the C library's when it has one, else the
// raw system call), with GRND_INSECURE, or GRND_NONBLOCK on kernels that
// reject that flag; a pool that is not ready yet (EAGAIN) and kernels or
// sandboxes without getrandom (ENOSYS, EPERM) get the bytes from
// /dev/urandom instead. Two process-wide flags remember what the kernel
// refused, so the probes happen once:
//
// | flag                     | initially | changes                                  |
// |--------------------------|-----------|------------------------------------------|
// | GRND_INSECURE_AVAILABLE  | true      | cleared when GRND_INSECURE gives EINVAL  |
// | GETRANDOM_UNAVAILABLE    | false     | set on ENOSYS or EPERM                   |
//
// Both are relaxed atomics: threads racing on a probe only repeat it.
// Any other getrandom error panics with "unexpected getrandom error: {}";
// failing to open or read /dev/urandom panics too.
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"

namespace zeph::sys::unix_::rand {

using core::u64;

struct RandomKeys {
    u64 k0;
    u64 k1;
};

// 16 bytes from fill_bytes, as two native-endian words, first 8 bytes first.
ZEPH_EXPORT RandomKeys hashmap_random_keys();

// Fills the whole buffer with random bytes.
ZEPH_EXPORT void fill_bytes(core::Slice<core::u8> buf);

ZEPH_EXPORT extern bool GRND_INSECURE_AVAILABLE;
ZEPH_EXPORT extern bool GETRANDOM_UNAVAILABLE;

namespace internal {

// The sources fill_bytes uses, replaceable for tests: a getrandom with the
// C library's conventions (-1 and errno on failure), and the path of the
// fallback device.
struct Source {
    core::isize (*getrandom)(void* buf, core::usize len, unsigned flags);
    const char* urandom_path;
};

// The system's getrandom and "/dev/urandom".
ZEPH_EXPORT Source system_source();

ZEPH_EXPORT void fill_bytes_from(core::Slice<core::u8> buf, const Source& source);

}  // namespace internal

}  // namespace zeph::sys::unix_::rand
