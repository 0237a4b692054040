/*
 * Converts between Unix-domain addresses and the pair the kernel uses, a sockaddr_un and a byte
 * length. The builders write family, path bytes and length; the readers find the kind again from
 * the length and the first path byte. Both sides rely on the length counting the 2 bytes of the
 * family.
 */
#include "zeph/os/unix/net/addr.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include "core/ascii/ascii.hpp"
#include "core/fmt/format_string.hpp"

namespace zeph::os::unix_::net {

using core::u32;
using core::u8;
using core::usize;

static_assert(sizeof(::sockaddr_un) == sizeof(RawSockaddrUn));
// The literal 2 in the length sums below is this offset.
static_assert(__builtin_offsetof(::sockaddr_un, sun_path) == 2);

io::Result<u32> sockaddr_un(::zeph::path::Path path, RawSockaddrUn& out) {
    // The zeroing also supplies the path's terminating NUL, since only the path bytes are copied
    // in.
    __builtin_memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    const core::Slice<const u8> bytes = path.as_bytes();
    for (u8 b : bytes)
        if (b == 0)
            return core::Err(
                ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "paths must not contain interior null bytes"));
    // 107 bytes is the longest path: with its NUL it fills the 108 of sun_path.
    if (bytes.len() >= SUN_PATH_LEN)
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "path must be shorter than SUN_LEN"));
    if (bytes.is_empty()) return core::Ok(u32{2});
    __builtin_memcpy(out.sun_path, bytes.data(), bytes.len());
    // "/tmp/sock" has 9 bytes, so its length is 2 + 9 + 1 = 12.
    return core::Ok(static_cast<u32>(2 + bytes.len() + 1));
}

io::Result<SocketAddr> SocketAddr::from_parts(const RawSockaddrUn& addr, u32 len) {
    // Comes before the family check, because with length 0 the kernel wrote no family to check.
    if (len == 0) return core::Ok(SocketAddr(addr, 2));
    if (addr.sun_family != AF_UNIX)
        return core::Err(
            ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "file descriptor did not correspond to a Unix socket"));
    // The kernel may report more than the structure holds (a path of the
    // full 108 bytes has its NUL counted beyond it), or less than a family.
    if (len > SOCKADDR_UN_LEN) len = SOCKADDR_UN_LEN;
    if (len < 2) len = 2;
    return core::Ok(SocketAddr(addr, len));
}

io::Result<SocketAddr> SocketAddr::from_pathname(::zeph::path::Path path) {
    RawSockaddrUn raw;
    const u32 len = ZEPH_TRY(sockaddr_un(path, raw));
    return core::Ok(SocketAddr(raw, len));
}

io::Result<SocketAddr> SocketAddr::from_abstract_namespace(core::Slice<const u8> name) {
    if (name.len() + 1 > SUN_PATH_LEN)
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "namespace must be shorter than SUN_LEN"));
    RawSockaddrUn raw;
    __builtin_memset(&raw, 0, sizeof raw);
    raw.sun_family = AF_UNIX;
    // The 0 left at sun_path[0] marks the name as abstract. No NUL is counted at the end, as it
    // would become part of the name: "abc" gives 2 + 1 + 3 = 6.
    if (!name.is_empty()) __builtin_memcpy(raw.sun_path + 1, name.data(), name.len());
    return core::Ok(SocketAddr(raw, static_cast<u32>(2 + 1 + name.len())));
}

core::Option<::zeph::path::Path> SocketAddr::as_pathname() const {
    // Past this test len_ is at least 3, so n is at least 1 and sun_path[n - 1] is in range.
    if (is_unnamed() || addr_.sun_path[0] == 0) return core::None;
    // len is at most SOCKADDR_UN_LEN, so the view stays inside sun_path.
    usize n = len_ - 2;
    if (addr_.sun_path[n - 1] == 0) --n;
    return ::zeph::path::Path::from_bytes(core::Slice<const u8>(reinterpret_cast<const u8*>(addr_.sun_path), n));
}

core::Option<core::Slice<const u8>> SocketAddr::as_abstract_namespace() const {
    if (is_unnamed() || addr_.sun_path[0] != 0) return core::None;
    return core::Slice<const u8>(reinterpret_cast<const u8*>(addr_.sun_path) + 1, len_ - 3);
}

}  // namespace zeph::os::unix_::net

core::fmt::Result core::fmt::Debug<zeph::os::unix_::net::SocketAddr>::fmt(const zeph::os::unix_::net::SocketAddr& a,
                                                                          Formatter& f) {
    if (a.is_unnamed()) return f.write_str("(unnamed)");
    core::Option<core::Slice<const core::u8>> name = a.as_abstract_namespace();
    if (name.is_some())
        return core::fmt::write<"\"{}\" (abstract)">(f, core::slice::escape_ascii(name.unwrap_unchecked()));
    // Cannot be None: the unnamed and abstract cases have returned above.
    return core::fmt::write<"{:?} (pathname)">(f, a.as_pathname().unwrap());
}
