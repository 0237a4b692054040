/*
 * Connects, listens for and accepts Unix stream connections, and holds the internal helpers that
 * the datagram sockets use too. A path is encoded by sockaddr_un, then connected_stream or
 * listening turns the raw address into a ready Socket, which the public type wraps. A listener
 * must be bound before it listens, and it listens before accept is called. The helpers at the top
 * do the binding, the address queries, sendmsg and recvmsg with control messages, and Debug
 * output. Each step that fails returns at once, and the local Socket that owns the descriptor is
 * dropped with it.
 */
#include "zeph/os/unix/net/stream.hpp"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include "core/try.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::os::unix_::net {

using core::u32;
using core::usize;
using core::time::Duration;
using sys::unix_::cvt;
using sys::unix_::net::Socket;

namespace internal {

// ty is SOCK_STREAM or SOCK_DGRAM as the caller needs. The socket is returned only once bound; if
// bind fails, s goes out of scope here and no half-made socket reaches the caller.
io::Result<Socket> bound(int ty, const RawSockaddrUn& raw, u32 len) {
    Socket s = ZEPH_TRY(Socket::new_raw(AF_UNIX, ty));
    ZEPH_TRY(s.bind_raw(reinterpret_cast<const ::sockaddr*>(&raw), len));
    return core::Ok(core::move(s));
}

io::Result<SocketAddr> local_addr_of(const Socket& s) {
    RawSockaddrUn raw{};
    ::socklen_t len = sizeof raw;
    // len goes in as the room in raw and comes back as the length of the address. The length
    // matters as much as the bytes: for an unbound socket it covers the family alone.
    ZEPH_TRY(cvt(::getsockname(s.as_raw_fd(), reinterpret_cast<::sockaddr*>(&raw), &len)));
    return SocketAddr::from_parts(raw, len);
}

// Fails with ENOTCONN when there is no peer; debug_socket counts on an error here to leave the
// field out.
io::Result<SocketAddr> peer_addr_of(const Socket& s) {
    RawSockaddrUn raw{};
    ::socklen_t len = sizeof raw;
    ZEPH_TRY(cvt(::getpeername(s.as_raw_fd(), reinterpret_cast<::sockaddr*>(&raw), &len)));
    return SocketAddr::from_parts(raw, len);
}

// A null `to` sends to the connected peer, and to_len is then ignored. The count returned covers
// the data only, not the control messages.
io::Result<usize> send_with_ancillary(const Socket& s, core::Slice<const io::IoSlice> bufs, SocketAncillary& ancillary,
                                      const RawSockaddrUn* to, u32 to_len) {
    // The flag describes an earlier receive and would be stale after a send.
    ancillary.reset_truncated();
    ::msghdr msg{};
    if (to != nullptr) {
        // The cast is needed because msghdr also serves recvmsg, which writes through these
        // pointers; sendmsg only reads the address and the buffers.
        msg.msg_name = const_cast<RawSockaddrUn*>(to);
        msg.msg_namelen = to_len;
    }
    msg.msg_iov = const_cast<::iovec*>(io::iovec_ptr(bufs));
    // The kernel rejects a call with too many buffers, so the list is capped. Buffers past the cap
    // are not sent, and the returned count does not include them.
    msg.msg_iovlen = static_cast<int>(bufs.len() < sys::unix_::fd::MAX_IOV ? bufs.len() : sys::unix_::fd::MAX_IOV);
    // Only the part in use is offered, not the capacity: two descriptors in a 128-byte buffer give
    // 16 + 8 = 24 bytes. With nothing in use the control pointer stays null.
    if (ancillary.len() > 0) {
        msg.msg_control = ancillary.buffer().data();
        msg.msg_controllen = static_cast<::socklen_t>(ancillary.len());
    }
    return s.send_msg(msg, 0);
}

// from, from_len and message_truncated are outputs, written only after a successful receive.
// from_len has no null check of its own and must be given whenever from is.
io::Result<usize> recv_with_ancillary(const Socket& s, core::Slice<io::IoSliceMut> bufs, SocketAncillary& ancillary,
                                      RawSockaddrUn* from, u32* from_len, bool* message_truncated) {
    ::msghdr msg{};
    // The kernel writes the sender here even when the caller passes no `from`; it is copied out
    // below only on request.
    RawSockaddrUn sender{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = io::iovec_ptr(bufs);
    msg.msg_iovlen = static_cast<int>(bufs.len() < sys::unix_::fd::MAX_IOV ? bufs.len() : sys::unix_::fd::MAX_IOV);
    const core::Slice<core::u8> space = ancillary.buffer();
    if (!space.is_empty()) {
        msg.msg_control = space.data();
        // socklen_t is 32 bits: a larger buffer offers what fits.
        msg.msg_controllen = static_cast<::socklen_t>(space.len() < 0x7fff'ffff ? space.len() : 0x7fff'ffff);
    }
    // Descriptors that arrive are close-on-exec from the start; those that
    // do not fit the buffer the kernel closes itself (MSG_CTRUNC).
    const usize n = ZEPH_TRY(s.recv_msg(msg, MSG_CMSG_CLOEXEC));
    // The kernel has replaced msg_controllen with the bytes it wrote, which is what messages() may
    // walk. With no buffer the length is 0, yet MSG_CTRUNC can still be set when control data was
    // dropped.
    ancillary.set_received(space.is_empty() ? 0 : msg.msg_controllen, (msg.msg_flags & MSG_CTRUNC) != 0);
    if (from != nullptr) {
        *from = sender;
        *from_len = msg.msg_namelen;
    }
    // Set when a datagram was longer than the buffers. The stream caller passes null, as a byte
    // stream has no message end to cut: unread bytes stay for the next receive.
    if (message_truncated != nullptr) *message_truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    return core::Ok(n);
}

// An address that cannot be read is left out instead of failing the output, so an unconnected
// socket prints without peer.
core::fmt::Result debug_socket(core::fmt::Formatter& f, core::Str name, const Socket& s, bool with_peer) {
    core::fmt::builders::DebugStruct d = f.debug_struct(name);
    const os::fd::RawFd fd = s.as_raw_fd();
    d.field("fd", fd);
    auto local = local_addr_of(s);
    if (local.is_ok()) d.field("local", local.unwrap_unchecked());
    if (with_peer) {
        auto peer = peer_addr_of(s);
        if (peer.is_ok()) d.field("peer", peer.unwrap_unchecked());
    }
    return d.finish();
}

}  // namespace internal

namespace {

// Returns a socket only once it is connected; after a failed connect a caller has to start again
// with a new one.
io::Result<Socket> connected_stream(const RawSockaddrUn& raw, u32 len) {
    Socket s = ZEPH_TRY(Socket::new_raw(AF_UNIX, SOCK_STREAM));
    ZEPH_TRY(s.connect_raw(reinterpret_cast<const ::sockaddr*>(&raw), len));
    return core::Ok(core::move(s));
}

// The address has to be bound before listen, or clients would have no name to connect to.
io::Result<Socket> listening(const RawSockaddrUn& raw, u32 len) {
    Socket s = ZEPH_TRY(internal::bound(SOCK_STREAM, raw, len));
    // -1: the kernel's largest backlog (somaxconn).
    ZEPH_TRY(s.listen(-1));
    return core::Ok(core::move(s));
}

}  // namespace

io::Result<UnixStream> UnixStream::connect(::zeph::path::Path path) {
    RawSockaddrUn raw;
    const u32 len = ZEPH_TRY(sockaddr_un(path, raw));
    return core::Ok(UnixStream(ZEPH_TRY(connected_stream(raw, len))));
}

io::Result<UnixStream> UnixStream::connect_addr(const SocketAddr& addr) {
    return core::Ok(UnixStream(ZEPH_TRY(connected_stream(addr.raw(), addr.len()))));
}

io::Result<UnixStreamPair> UnixStream::pair() {
    sys::unix_::net::SocketPair p = ZEPH_TRY(Socket::new_pair(AF_UNIX, SOCK_STREAM));
    return core::Ok(UnixStreamPair{UnixStream(core::move(p.first)), UnixStream(core::move(p.second))});
}

io::Result<UnixStream> UnixStream::try_clone() const { return core::Ok(UnixStream(ZEPH_TRY(inner_.duplicate()))); }
io::Result<SocketAddr> UnixStream::local_addr() const { return internal::local_addr_of(inner_); }
io::Result<SocketAddr> UnixStream::peer_addr() const { return internal::peer_addr_of(inner_); }

// Linux records these credentials when the connection or pair is made, so they do not follow a
// peer that later changes its user or hands the socket to another process.
io::Result<UCred> UnixStream::peer_cred() const {
    ::ucred c{};
    ZEPH_TRY(inner_.getsockopt_raw(SOL_SOCKET, SO_PEERCRED, &c, sizeof c));
    // The order differs from the kernel's ucred, which starts with pid: here uid and gid come
    // first and pid last, by position. Swapping uid and gid would still compile.
    return core::Ok(UCred{c.uid, c.gid, core::Option<core::i32>(c.pid)});
}

io::Result<usize> UnixStream::send_vectored_with_ancillary(core::Slice<const io::IoSlice> bufs,
                                                           SocketAncillary& ancillary) const {
    // No address is given: a connected stream already has its peer.
    return internal::send_with_ancillary(inner_, bufs, ancillary, nullptr, 0);
}

io::Result<usize> UnixStream::recv_vectored_with_ancillary(core::Slice<io::IoSliceMut> bufs,
                                                           SocketAncillary& ancillary) const {
    return internal::recv_with_ancillary(inner_, bufs, ancillary, nullptr, nullptr, nullptr);
}

io::Result<UnixListener> UnixListener::bind(::zeph::path::Path path) {
    RawSockaddrUn raw;
    const u32 len = ZEPH_TRY(sockaddr_un(path, raw));
    return core::Ok(UnixListener(ZEPH_TRY(listening(raw, len))));
}

io::Result<UnixListener> UnixListener::bind_addr(const SocketAddr& addr) {
    return core::Ok(UnixListener(ZEPH_TRY(listening(addr.raw(), addr.len()))));
}

// Takes one waiting connection, and blocks for one unless the listener is nonblocking. The
// client's address is unnamed unless the client bound its socket before connecting.
io::Result<UnixAccept> UnixListener::accept() const {
    RawSockaddrUn raw{};
    sys::unix_::net::socklen len = sizeof raw;
    // s owns the new connection from here on, so if the address cannot be converted below, the
    // connection is dropped with it.
    Socket s = ZEPH_TRY(inner_.accept(reinterpret_cast<::sockaddr*>(&raw), &len));
    SocketAddr addr = ZEPH_TRY(SocketAddr::from_parts(raw, len));
    return core::Ok(UnixAccept{UnixStream(core::move(s)), addr});
}

io::Result<UnixListener> UnixListener::try_clone() const {
    return core::Ok(UnixListener(ZEPH_TRY(inner_.duplicate())));
}
io::Result<SocketAddr> UnixListener::local_addr() const { return internal::local_addr_of(inner_); }

}  // namespace zeph::os::unix_::net

core::fmt::Result core::fmt::Debug<zeph::os::unix_::net::UnixStream>::fmt(const zeph::os::unix_::net::UnixStream& s,
                                                                          Formatter& f) {
    return zeph::os::unix_::net::internal::debug_socket(f, "UnixStream", s.as_inner(), true);
}

core::fmt::Result core::fmt::Debug<zeph::os::unix_::net::UnixListener>::fmt(const zeph::os::unix_::net::UnixListener& l,
                                                                            Formatter& f) {
    // No peer is asked for, since a listening socket has none.
    return zeph::os::unix_::net::internal::debug_socket(f, "UnixListener", l.as_inner(), false);
}
