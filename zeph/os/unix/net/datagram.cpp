/*
 * Opens Unix datagram sockets and moves data through them, with or without control messages. The
 * path forms first encode the path into a raw socket address with sockaddr_un and then pass that
 * address and its length to the socket call the SocketAddr forms use. Receiving runs the other
 * way: the kernel fills a zeroed raw address, and SocketAddr::from_parts builds the sender from it
 * and the reported length. The sendmsg and recvmsg work, binding and Debug output go through the
 * internal helpers shared with the stream sockets.
 */
#include "zeph/os/unix/net/datagram.hpp"

#include <sys/socket.h>

#include "core/try.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::os::unix_::net {

using core::u32;
using core::usize;
using core::time::Duration;
using sys::unix_::cvt;
using sys::unix_::net::Socket;

io::Result<UnixDatagram> UnixDatagram::bind(::zeph::path::Path path) {
    RawSockaddrUn raw;
    // The path is encoded before the socket is created, so a path that does not fit an address
    // fails without opening a descriptor.
    const u32 len = ZEPH_TRY(sockaddr_un(path, raw));
    return core::Ok(UnixDatagram(ZEPH_TRY(internal::bound(SOCK_DGRAM, raw, len))));
}

io::Result<UnixDatagram> UnixDatagram::bind_addr(const SocketAddr& addr) {
    return core::Ok(UnixDatagram(ZEPH_TRY(internal::bound(SOCK_DGRAM, addr.raw(), addr.len()))));
}

io::Result<UnixDatagram> UnixDatagram::unbound() {
    return core::Ok(UnixDatagram(ZEPH_TRY(Socket::new_raw(AF_UNIX, SOCK_DGRAM))));
}

io::Result<UnixDatagramPair> UnixDatagram::pair() {
    sys::unix_::net::SocketPair p = ZEPH_TRY(Socket::new_pair(AF_UNIX, SOCK_DGRAM));
    // Both ends come connected from the kernel, so send works on either without an address. Each
    // Socket is moved out of the pair to leave every descriptor with one owner.
    return core::Ok(UnixDatagramPair{UnixDatagram(core::move(p.first)), UnixDatagram(core::move(p.second))});
}

io::Result<void> UnixDatagram::connect(::zeph::path::Path path) const {
    RawSockaddrUn raw;
    const u32 len = ZEPH_TRY(sockaddr_un(path, raw));
    return inner_.connect_raw(reinterpret_cast<const ::sockaddr*>(&raw), len);
}

io::Result<void> UnixDatagram::connect_addr(const SocketAddr& addr) const {
    return inner_.connect_raw(reinterpret_cast<const ::sockaddr*>(&addr.raw()), addr.len());
}

io::Result<UnixDatagram> UnixDatagram::try_clone() const {
    return core::Ok(UnixDatagram(ZEPH_TRY(inner_.duplicate())));
}

io::Result<UnixRecvFrom> UnixDatagram::recv_from_flags(core::Slice<core::u8> buf, int flags) const {
    // Zeroed because the kernel may write nothing here when the sender has no name; from_parts
    // would otherwise read leftover stack bytes.
    RawSockaddrUn raw{};
    ::socklen_t len = sizeof raw;
    // One call with no retry, so an interrupted wait (EINTR) reaches the caller as an error. A
    // datagram longer than buf is cut: 10 bytes received into a 4-byte buf give n = 4. len goes in
    // as the room in raw and comes back as the length of the sender's address.
    const ssize_t n =
        ::recvfrom(inner_.as_raw_fd(), buf.data(), buf.len(), flags, reinterpret_cast<::sockaddr*>(&raw), &len);
    // Only -1 is a failure; 0 is a valid empty datagram. The error is taken from errno, so no
    // other call may come between.
    if (n == -1) return core::Err(io::Error::last_os_error());
    SocketAddr addr = ZEPH_TRY(SocketAddr::from_parts(raw, len));
    return core::Ok(UnixRecvFrom{static_cast<usize>(n), addr});
}

io::Result<UnixRecvFrom> UnixDatagram::recv_from(core::Slice<core::u8> buf) const { return recv_from_flags(buf, 0); }
io::Result<UnixRecvFrom> UnixDatagram::peek_from(core::Slice<core::u8> buf) const {
    // MSG_PEEK leaves the datagram queued, so the next receive returns the same one again.
    return recv_from_flags(buf, MSG_PEEK);
}

io::Result<usize> UnixDatagram::send_to(core::Slice<const core::u8> buf, ::zeph::path::Path path) const {
    RawSockaddrUn raw;
    const u32 len = ZEPH_TRY(sockaddr_un(path, raw));
    return inner_.send_to(buf, reinterpret_cast<const ::sockaddr*>(&raw), len);
}

io::Result<usize> UnixDatagram::send_to_addr(core::Slice<const core::u8> buf, const SocketAddr& addr) const {
    return inner_.send_to(buf, reinterpret_cast<const ::sockaddr*>(&addr.raw()), addr.len());
}

io::Result<usize> UnixDatagram::send_vectored_with_ancillary_to(core::Slice<const io::IoSlice> bufs,
                                                                SocketAncillary& ancillary,
                                                                core::Option<::zeph::path::Path> path) const {
    // A null address leaves the destination to the connected peer. This test must stay ahead of
    // unwrap_unchecked below, which relies on it.
    if (path.is_none()) return internal::send_with_ancillary(inner_, bufs, ancillary, nullptr, 0);
    RawSockaddrUn raw;
    const u32 len = ZEPH_TRY(sockaddr_un(path.unwrap_unchecked(), raw));
    return internal::send_with_ancillary(inner_, bufs, ancillary, &raw, len);
}

io::Result<UnixRecvMsg> UnixDatagram::recv_vectored_with_ancillary_from(core::Slice<io::IoSliceMut> bufs,
                                                                        SocketAncillary& ancillary) const {
    RawSockaddrUn raw{};
    u32 len = 0;
    bool truncated = false;
    // The helper writes raw, len and truncated only after a successful receive, and ZEPH_TRY
    // leaves first on failure, so the starting values are never reported.
    const usize n = ZEPH_TRY(internal::recv_with_ancillary(inner_, bufs, ancillary, &raw, &len, &truncated));
    SocketAddr addr = ZEPH_TRY(SocketAddr::from_parts(raw, len));
    // truncated tells that the data was cut; lost control messages are reported apart from it, by
    // ancillary.truncated().
    return core::Ok(UnixRecvMsg{n, truncated, addr});
}

io::Result<usize> UnixDatagram::recv_vectored_with_ancillary(core::Slice<io::IoSliceMut> bufs,
                                                             SocketAncillary& ancillary) const {
    // The three nulls tell the helper to drop the sender, its length and the flag for cut data.
    return internal::recv_with_ancillary(inner_, bufs, ancillary, nullptr, nullptr, nullptr);
}

}  // namespace zeph::os::unix_::net

core::fmt::Result core::fmt::Debug<zeph::os::unix_::net::UnixDatagram>::fmt(const zeph::os::unix_::net::UnixDatagram& s,
                                                                            Formatter& f) {
    // The last argument asks for the peer as well; an unconnected socket has none and the field is
    // left out.
    return zeph::os::unix_::net::internal::debug_socket(f, "UnixDatagram", s.as_inner(), true);
}
