// Unix socket addresses: the path length limits (107 bytes bind, 108 fail),
// interior NULs, abstract names and their limits, the kinds that kernel
// lengths give (0, oversized lengths clamped, a path filling sun_path), the
// wrong family, and the Debug forms.
#include "zeph/os/unix/net/addr.hpp"

#include <string.h>
#include <sys/socket.h>

#include "tests/harness/harness.hpp"
#include "tests/zeph/net/net_test_support.hpp"
#include "tests/zeph/os/unix/net/unix_net_test_support.hpp"
#include "zeph/os/unix/net/stream.hpp"

using core::Str;
using core::u8;
using core::usize;
using unix_net_test::path_of;
using zeph::io::ErrorKind;
using zeph::os::unix_::net::RawSockaddrUn;
using zeph::os::unix_::net::SocketAddr;
using zeph::os::unix_::net::UnixListener;
using zeph::path::Path;

TEST_CASE(path_length_limits_and_nul) {
    // A path of exactly 107 bytes binds; 108 is refused before any call.
    char path[200];
    const usize dir_len = ::strlen(unix_net_test::temp_dir());
    ::memcpy(path, unix_net_test::temp_dir(), dir_len);
    path[dir_len] = '/';
    for (usize i = dir_len + 1; i < 107; ++i) path[i] = 'p';
    path[107] = '\0';
    {
        UnixListener l = UnixListener::bind(path_of(path)).unwrap();
        SocketAddr a = l.local_addr().unwrap();
        CHECK_EQ(a.as_pathname().unwrap().as_bytes().len(), 107u);
        ::unlink(path);
    }
    path[107] = 'p';
    path[108] = '\0';
    auto too_long = UnixListener::bind(path_of(path));
    CHECK(too_long.is_err());
    CHECK_TEXT("path must be shorter than SUN_LEN", alloc::fmt::format<"{}">(too_long.unwrap_err()));

    auto nul = SocketAddr::from_pathname(Path(Str("a\0b", 3)));
    CHECK(nul.is_err() && nul.unwrap_err_unchecked().kind() == ErrorKind::InvalidInput);
    CHECK_TEXT("paths must not contain interior null bytes", alloc::fmt::format<"{}">(nul.unwrap_err()));

    // The empty path is the unnamed address.
    SocketAddr empty = SocketAddr::from_pathname(Path("")).unwrap();
    CHECK(empty.is_unnamed() && empty.len() == 2);
    CHECK_TEXT("(unnamed)", alloc::fmt::format<"{:?}">(empty));

    SocketAddr p = SocketAddr::from_pathname(Path("/tmp/x.sock")).unwrap();
    CHECK_EQ(p.len(), 2u + 11u + 1u);
    CHECK_TEXT("\"/tmp/x.sock\" (pathname)", alloc::fmt::format<"{:?}">(p));
    CHECK(p.as_abstract_namespace().is_none());
}

TEST_CASE(abstract_names) {
    u8 name[108];
    ::memset(name, 'n', sizeof name);
    SocketAddr a = SocketAddr::from_abstract_namespace(core::Slice<const u8>(name, 107)).unwrap();
    CHECK_EQ(a.len(), 110u);
    CHECK_EQ(a.as_abstract_namespace().unwrap().len(), 107u);
    CHECK(a.as_pathname().is_none());
    auto too_long = SocketAddr::from_abstract_namespace(core::Slice<const u8>(name, 108));
    CHECK(too_long.is_err());
    CHECK_TEXT("namespace must be shorter than SUN_LEN", alloc::fmt::format<"{}">(too_long.unwrap_err()));

    const u8 odd[] = {'z', 'e', 'p', 'h', 0, '\n', 0xff, '"'};
    SocketAddr b = SocketAddr::from_abstract_namespace(odd).unwrap();
    CHECK_TEXT("\"zeph\\x00\\n\\xff\\\"\" (abstract)", alloc::fmt::format<"{:?}">(b));

    // Bound and read back through the kernel.
    const u8 unique[] = {'z', 'e', 'p', 'h', '-', 't', 'e', 's', 't', '-', 'a', 'b', 's'};
    UnixListener l = UnixListener::bind_addr(SocketAddr::from_abstract_namespace(unique).unwrap()).unwrap();
    core::Slice<const u8> back = l.local_addr().unwrap().as_abstract_namespace().unwrap();
    CHECK(back.len() == sizeof unique && ::memcmp(back.data(), unique, sizeof unique) == 0);
}

TEST_CASE(kernel_lengths) {
    RawSockaddrUn raw{};
    raw.sun_family = AF_UNIX;
    // 0: what Linux reports for a datagram from an unnamed socket.
    CHECK(SocketAddr::from_parts(raw, 0).unwrap().is_unnamed());
    // More than the structure holds: clamped, so a path filling all 108
    // bytes (no NUL inside the structure) is kept whole and nothing beyond
    // sun_path is read.
    ::memset(raw.sun_path, 'q', sizeof raw.sun_path);
    SocketAddr full = SocketAddr::from_parts(raw, 111).unwrap();
    CHECK_EQ(full.len(), 110u);
    CHECK_EQ(full.as_pathname().unwrap().as_bytes().len(), 108u);
    CHECK_EQ(SocketAddr::from_parts(raw, 0xffff'ffffu).unwrap().as_pathname().unwrap().as_bytes().len(), 108u);
    raw.sun_path[0] = 0;
    CHECK_EQ(SocketAddr::from_parts(raw, 4000).unwrap().as_abstract_namespace().unwrap().len(), 107u);
    // Too short to hold a family: unnamed.
    CHECK(SocketAddr::from_parts(raw, 1).unwrap().is_unnamed());

    raw.sun_family = AF_INET;
    auto wrong = SocketAddr::from_parts(raw, 16);
    CHECK(wrong.is_err());
    CHECK_TEXT("file descriptor did not correspond to a Unix socket", alloc::fmt::format<"{}">(wrong.unwrap_err()));
}
