// zeph::os::unix_::net::SocketAddr: the address of a Unix-domain socket, as
// the kernel's sockaddr_un and its length; one of three kinds.
//
//     SocketAddr a = ZEPH_TRY(listener.local_addr());
//     if (auto p = a.as_pathname()) ...                 // bound to a file-system path
//     if (auto name = a.as_abstract_namespace()) ...    // Linux abstract name (bytes)
//     a.is_unnamed();                                    // unbound, or a socketpair end
//     SocketAddr b = ZEPH_TRY(SocketAddr::from_abstract_namespace(bytes));
//
// The kind follows from the length and the first path byte: length 2 is
// unnamed; a first byte 0 is an abstract name of the following len - 3
// bytes; otherwise a path of len - 3 bytes without its terminating NUL.
// Lengths that the kernel reports are clamped to the structure (110 bytes),
// so no view ever reaches past sun_path, and a path that fills sun_path
// without a NUL is kept whole.
//
// Debug: (unnamed) | "name\x00" (abstract) | "/tmp/sock" (pathname).
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/path.hpp"

namespace zeph::os::unix_::net {

// sun_path's size, and the structure's.
inline constexpr core::usize SUN_PATH_LEN = 108;
inline constexpr core::usize SOCKADDR_UN_LEN = 2 + SUN_PATH_LEN;

// The layout of the kernel's struct sockaddr_un.
struct RawSockaddrUn {
    core::u16 sun_family;
    char sun_path[SUN_PATH_LEN];
};
static_assert(sizeof(RawSockaddrUn) == SOCKADDR_UN_LEN);

// A zeroed sockaddr_un for `path`, with its length: 2 + bytes + 1 (the
// NUL), or 2 for the empty path. InvalidInput "paths must not contain
// interior null bytes" / "path must be shorter than SUN_LEN" (108 bytes or
// more).
ZEPH_EXPORT io::Result<core::u32> sockaddr_un(::zeph::path::Path path, RawSockaddrUn& out);

class SocketAddr {
public:
    // An address the kernel filled in. Length 0 (a datagram from an unnamed
    // socket) means unnamed; a family other than AF_UNIX is InvalidInput
    // "file descriptor did not correspond to a Unix socket".
    ZEPH_EXPORT static io::Result<SocketAddr> from_parts(const RawSockaddrUn& addr, core::u32 len);
    ZEPH_EXPORT static io::Result<SocketAddr> from_pathname(::zeph::path::Path path);
    // InvalidInput "namespace must be shorter than SUN_LEN" for 108 bytes or more.
    ZEPH_EXPORT static io::Result<SocketAddr> from_abstract_namespace(core::Slice<const core::u8> name);

    bool is_unnamed() const { return len_ <= 2; }
    ZEPH_EXPORT core::Option<::zeph::path::Path> as_pathname() const;
    ZEPH_EXPORT core::Option<core::Slice<const core::u8>> as_abstract_namespace() const;

    const RawSockaddrUn& raw() const { return addr_; }
    core::u32 len() const { return len_; }

private:
    SocketAddr(const RawSockaddrUn& addr, core::u32 len) : addr_(addr), len_(len) {}
    RawSockaddrUn addr_;
    core::u32 len_;
};

}  // namespace zeph::os::unix_::net

template <> struct core::fmt::Debug<zeph::os::unix_::net::SocketAddr> {
    ZEPH_EXPORT static Result fmt(const zeph::os::unix_::net::SocketAddr& a, Formatter& f);
};
