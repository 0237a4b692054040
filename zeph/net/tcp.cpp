/*
 * Wraps the sys_common TCP calls in the public stream and listener types and gives those types
 * their Debug text. Each operation runs the inner call under ZEPH_TRY, which returns early on an
 * error, and wraps the resulting socket object by move.
 */
#include "zeph/net/tcp.hpp"

#include "core/fmt/builders.hpp"
#include "core/try.hpp"

namespace zeph::net {

// The connect template resolves its arguments and passes the whole Result here, so a failed lookup
// arrives as an error value, not as an empty list.
io::Result<TcpStream> TcpStream::_connect(io::Result<SocketAddrs>&& addrs) {
    return core::Ok(TcpStream(ZEPH_TRY(sys_common::net::TcpStream::connect(core::move(addrs)))));
}

io::Result<TcpStream> TcpStream::connect_timeout(const SocketAddr& addr, core::time::Duration timeout) {
    return core::Ok(TcpStream(ZEPH_TRY(sys_common::net::TcpStream::connect_timeout(addr, timeout))));
}

io::Result<TcpStream> TcpStream::try_clone() const { return core::Ok(TcpStream(ZEPH_TRY(inner_.duplicate()))); }

io::Result<TcpListener> TcpListener::_bind(io::Result<SocketAddrs>&& addrs) {
    return core::Ok(TcpListener(ZEPH_TRY(sys_common::net::TcpListener::bind(core::move(addrs)))));
}

io::Result<TcpListener> TcpListener::try_clone() const { return core::Ok(TcpListener(ZEPH_TRY(inner_.duplicate()))); }

io::Result<TcpAccept> TcpListener::accept() const {
    SocketAddr peer(SocketAddrV4(IPV4_UNSPECIFIED, 0));
    sys_common::net::TcpStream s = ZEPH_TRY(inner_.accept(peer));
    return core::Ok(TcpAccept{TcpStream(core::move(s)), peer});
}

}  // namespace zeph::net

core::fmt::Result core::fmt::Debug<zeph::net::Shutdown>::fmt(zeph::net::Shutdown how, Formatter& f) {
    switch (how) {
        case zeph::net::Shutdown::Read: return f.write_str("Read");
        case zeph::net::Shutdown::Write: return f.write_str("Write");
        case zeph::net::Shutdown::Both: return f.write_str("Both");
    }
    // A Shutdown cast from any number but 0, 1 or 2 would be undefined behaviour here.
    __builtin_unreachable();
}

core::fmt::Result core::fmt::Debug<zeph::net::TcpStream>::fmt(const zeph::net::TcpStream& s, Formatter& f) {
    builders::DebugStruct d = f.debug_struct("TcpStream");
    auto addr = s.local_addr();
    // An address that can't be read is left out instead of failing the print; is_ok must hold
    // before unwrap_unchecked.
    if (addr.is_ok()) d.field("addr", addr.unwrap_unchecked());
    auto peer = s.peer_addr();
    if (peer.is_ok()) d.field("peer", peer.unwrap_unchecked());
    const zeph::os::fd::RawFd fd = s.as_raw_fd();
    return d.field("fd", fd).finish();
}

core::fmt::Result core::fmt::Debug<zeph::net::TcpListener>::fmt(const zeph::net::TcpListener& l, Formatter& f) {
    builders::DebugStruct d = f.debug_struct("TcpListener");
    auto addr = l.local_addr();
    if (addr.is_ok()) d.field("addr", addr.unwrap_unchecked());
    const zeph::os::fd::RawFd fd = l.as_raw_fd();
    return d.field("fd", fd).finish();
}
