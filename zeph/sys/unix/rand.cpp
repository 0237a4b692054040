/*
 * Fills buffers with kernel random bytes through a replaceable Source, and cuts two hash keys from
 * such a buffer. fill_bytes hands the system source to fill_bytes_from, which runs the getrandom
 * loop and, if that returns false, reads the whole buffer from the device path. The two flags are
 * shared by all calls and change one way only here, so a refusal met through one Source also
 * steers later calls made with another.
 */
#include "zeph/sys/unix/rand.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/assert.hpp"
#include "zeph/io/read.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/fd.hpp"

// The C library's getrandom, when it has one; the raw system call otherwise.
#pragma weak getrandom

namespace zeph::sys::unix_::rand {

bool GRND_INSECURE_AVAILABLE = true;
bool GETRANDOM_UNAVAILABLE = false;

namespace {

constexpr unsigned FLAG_NONBLOCK = 1;  // GRND_NONBLOCK
constexpr unsigned FLAG_INSECURE = 4;  // GRND_INSECURE

core::isize system_getrandom(void* buf, core::usize len, unsigned flags) {
    if (&::getrandom != nullptr) return ::getrandom(buf, len, flags);
    return ::syscall(SYS_getrandom, reinterpret_cast<long>(buf), static_cast<long>(len), static_cast<long>(flags));
}

// Fills buf from getrandom; false when the caller must use /dev/urandom
// for (all of) it.
bool getrandom_fill_bytes(core::Slice<core::u8> buf, const internal::Source& source) {
    if (__atomic_load_n(&GETRANDOM_UNAVAILABLE, __ATOMIC_RELAXED)) return false;
    core::usize done = 0;
    while (done < buf.len()) {
        const bool insecure = __atomic_load_n(&GRND_INSECURE_AVAILABLE, __ATOMIC_RELAXED);
        const unsigned flags = insecure ? FLAG_INSECURE : FLAG_NONBLOCK;
        // A short count only moves the start: if 10 of 16 bytes arrive, the next call asks for 6
        // at offset 10.
        const core::isize n = source.getrandom(buf.data() + done, buf.len() - done, flags);
        if (n >= 0) {
            done += static_cast<core::usize>(n);
            continue;
        }
        const int err = os::errno_();
        // Tests the flag this call used, not the shared one, which another thread may have cleared
        // meanwhile. EINVAL without FLAG_INSECURE falls through to the panic instead of looping.
        if (err == EINVAL && insecure) {
            __atomic_store_n(&GRND_INSECURE_AVAILABLE, false, __ATOMIC_RELAXED);
            continue;
        }
        if (err == EINTR) continue;
        if (err == ENOSYS || err == EPERM) {
            __atomic_store_n(&GETRANDOM_UNAVAILABLE, true, __ATOMIC_RELAXED);
            return false;
        }
        // Sets no flag, because the pool becomes ready later and getrandom is then worth asking
        // again.
        if (err == EAGAIN) return false;
        ZEPH_PANIC("unexpected getrandom error: {}", err);
    }
    return true;
}

void urandom_fill_bytes(core::Slice<core::u8> buf, const char* path) {
    io::Result<int> opened = cvt_r([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
    fd::FileDesc file = fd::FileDesc::from_raw_fd(opened.expect("failed to open /dev/urandom"));
    file.read_exact(buf).expect("failed to read /dev/urandom");
}

}  // namespace

namespace internal {

Source system_source() { return Source{&system_getrandom, "/dev/urandom"}; }

void fill_bytes_from(core::Slice<core::u8> buf, const Source& source) {
    if (!getrandom_fill_bytes(buf, source)) urandom_fill_bytes(buf, source.urandom_path);
}

}  // namespace internal

void fill_bytes(core::Slice<core::u8> buf) { internal::fill_bytes_from(buf, internal::system_source()); }

RandomKeys hashmap_random_keys() {
    core::u8 bytes[16];
    fill_bytes(core::Slice<core::u8>(bytes, 16));
    RandomKeys keys;
    __builtin_memcpy(&keys.k0, bytes, 8);
    __builtin_memcpy(&keys.k1, bytes + 8, 8);
    return keys;
}

}  // namespace zeph::sys::unix_::rand
