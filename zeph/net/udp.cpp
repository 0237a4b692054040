/*
 * Forwards to the inner socket and rewraps its results in this layer's types, with ZEPH_TRY
 * handing an inner error back before a socket or RecvFrom is built.
 */
#include "zeph/net/udp.hpp"

#include "core/fmt/builders.hpp"
#include "core/try.hpp"

namespace zeph::net {

io::Result<UdpSocket> UdpSocket::_bind(io::Result<SocketAddrs>&& addrs) {
    return core::Ok(UdpSocket(ZEPH_TRY(sys_common::net::UdpSocket::bind(core::move(addrs)))));
}

io::Result<UdpSocket> UdpSocket::try_clone() const { return core::Ok(UdpSocket(ZEPH_TRY(inner_.duplicate()))); }

io::Result<RecvFrom> UdpSocket::recv_from(core::Slice<core::u8> buf) const {
    // Starting value for the out parameter; if the call fails, it is dropped and only the error
    // returns.
    SocketAddr from(SocketAddrV4(IPV4_UNSPECIFIED, 0));
    const core::usize n = ZEPH_TRY(inner_.recv_from(buf, from));
    return core::Ok(RecvFrom{n, from});
}

io::Result<RecvFrom> UdpSocket::peek_from(core::Slice<core::u8> buf) const {
    SocketAddr from(SocketAddrV4(IPV4_UNSPECIFIED, 0));
    const core::usize n = ZEPH_TRY(inner_.peek_from(buf, from));
    return core::Ok(RecvFrom{n, from});
}

}  // namespace zeph::net

core::fmt::Result core::fmt::Debug<zeph::net::UdpSocket>::fmt(const zeph::net::UdpSocket& s, Formatter& f) {
    builders::DebugStruct d = f.debug_struct("UdpSocket");
    auto addr = s.local_addr();
    // A failing address query just leaves this field out, so the fd is still printed.
    if (addr.is_ok()) d.field("addr", addr.unwrap_unchecked());
    const zeph::os::fd::RawFd fd = s.as_raw_fd();
    return d.field("fd", fd).finish();
}
