// zeph::os::unix_::net::UnixDatagram: datagram sockets of the Unix domain.
//
//     UnixDatagram a = ZEPH_TRY(UnixDatagram::bind("/tmp/a.sock"));
//     UnixDatagram b = ZEPH_TRY(UnixDatagram::unbound());
//     ZEPH_TRY(b.send_to(bytes, "/tmp/a.sock"));           // sendto(MSG_NOSIGNAL)
//     UnixRecvFrom got = ZEPH_TRY(a.recv_from(buf));        // count and sender
//     got.addr.is_unnamed();                                // b never bound
//
// send is the plain write(2); send_to passes MSG_NOSIGNAL and never raises
// SIGPIPE. The ancillary forms carry descriptors and credentials
// (zeph/os/unix/net/ancillary.hpp).
//
// Debug: UnixDatagram { fd: 3, local: ..., peer: ... } (when readable).
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/time/duration.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/os/unix/net/addr.hpp"
#include "zeph/os/unix/net/ancillary.hpp"
#include "zeph/os/unix/net/stream.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/net.hpp"

namespace zeph::os::unix_::net {

// What recv_from and peek_from return: len counts the bytes stored in the buffer, not the size of
// the datagram sent, and is 0 for an empty datagram.
struct UnixRecvFrom {
    core::usize len;
    SocketAddr addr;
};

// A received message with its control data: the byte count, whether the
// message was longer than the buffers (MSG_TRUNC), and the sender.
struct UnixRecvMsg {
    // Bytes stored over all the buffers together, so with truncated set the message was longer
    // than this.
    core::usize len;
    bool truncated;
    SocketAddr addr;
};

// Declared ahead because pair() names it as its result; it holds two UnixDatagram by value and so
// can be defined only once that class is complete.
struct UnixDatagramPair;

// Owns one socket through inner_, its only state. Declaring the moves removes the copies, so two
// objects do not come to own one descriptor by assignment; try_clone is the way to a second one.
// The socket operations are const because they change the kernel's socket and not this object.
class UnixDatagram {
public:
    // Takes over the socket without checking its domain or type, so the caller must pass a Unix
    // datagram socket.
    explicit UnixDatagram(sys::unix_::net::Socket inner) : inner_(core::move(inner)) {}
    UnixDatagram(UnixDatagram&&) = default;
    UnixDatagram& operator=(UnixDatagram&&) = default;

    // Binding to a file system path creates a socket file there. The file outlives the socket, and
    // a later bind to the same path fails with EADDRINUSE until it is removed.
    ZEPH_EXPORT static io::Result<UnixDatagram> bind(::zeph::path::Path path);
    ZEPH_EXPORT static io::Result<UnixDatagram> bind_addr(const SocketAddr& addr);
    ZEPH_EXPORT static io::Result<UnixDatagram> unbound();
    ZEPH_EXPORT static io::Result<UnixDatagramPair> pair();

    // Sets the peer that send uses. No handshake takes place, and a later connect replaces the
    // peer.
    ZEPH_EXPORT io::Result<void> connect(::zeph::path::Path path) const;
    ZEPH_EXPORT io::Result<void> connect_addr(const SocketAddr& addr) const;
    ZEPH_EXPORT io::Result<UnixDatagram> try_clone() const;
    // Asked of the kernel on each call and not cached, so it follows a later change of the socket.
    io::Result<SocketAddr> local_addr() const { return internal::local_addr_of(inner_); }
    // An error when the socket has no peer, that is, before connect on a socket that did not come
    // from pair().
    io::Result<SocketAddr> peer_addr() const { return internal::peer_addr_of(inner_); }

    ZEPH_EXPORT io::Result<UnixRecvFrom> recv_from(core::Slice<core::u8> buf) const;
    ZEPH_EXPORT io::Result<UnixRecvFrom> peek_from(core::Slice<core::u8> buf) const;
    // Gives only the count, not the sender; use recv_from when the reply must go back to whoever
    // sent the data.
    io::Result<core::usize> recv(core::Slice<core::u8> buf) const { return inner_.read(buf); }
    io::Result<core::usize> peek(core::Slice<core::u8> buf) const { return inner_.peek(buf); }
    // Needs a peer set by connect or pair(); without one the kernel refuses the write.
    io::Result<core::usize> send(core::Slice<const core::u8> buf) const { return inner_.write(buf); }
    // The path is encoded anew on each call; for repeated sends to one peer, send_to_addr with a
    // kept SocketAddr skips that step.
    ZEPH_EXPORT io::Result<core::usize> send_to(core::Slice<const core::u8> buf, ::zeph::path::Path path) const;
    ZEPH_EXPORT io::Result<core::usize> send_to_addr(core::Slice<const core::u8> buf, const SocketAddr& addr) const;

    // sendmsg with the control messages, to `path` when given.
    ZEPH_EXPORT io::Result<core::usize> send_vectored_with_ancillary_to(core::Slice<const io::IoSlice> bufs,
                                                                        SocketAncillary& ancillary,
                                                                        core::Option<::zeph::path::Path> path) const;
    // Passes no path, so the message goes to the connected peer.
    io::Result<core::usize> send_vectored_with_ancillary(core::Slice<const io::IoSlice> bufs,
                                                         SocketAncillary& ancillary) const {
        return send_vectored_with_ancillary_to(bufs, ancillary, core::None);
    }
    // A successful receive replaces what ancillary held: the kernel writes from the start of its
    // buffer and the length in use is set anew. Messages added for an earlier send are gone
    // afterwards.
    ZEPH_EXPORT io::Result<UnixRecvMsg> recv_vectored_with_ancillary_from(core::Slice<io::IoSliceMut> bufs,
                                                                          SocketAncillary& ancillary) const;
    ZEPH_EXPORT io::Result<core::usize> recv_vectored_with_ancillary(core::Slice<io::IoSliceMut> bufs,
                                                                     SocketAncillary& ancillary) const;

    io::Result<void> set_read_timeout(core::Option<core::time::Duration> d) const { return inner_.set_read_timeout(d); }
    io::Result<void> set_write_timeout(core::Option<core::time::Duration> d) const {
        return inner_.set_write_timeout(d);
    }
    io::Result<core::Option<core::time::Duration>> read_timeout() const { return inner_.read_timeout(); }
    io::Result<core::Option<core::time::Duration>> write_timeout() const { return inner_.write_timeout(); }
    io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }
    // The enumerator is passed on as its number, so the values of Shutdown carry meaning and
    // cannot be renumbered freely.
    io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(static_cast<int>(how)); }
    // With this on, received messages carry the sender's credentials, which need room in the
    // ancillary buffer: a 16-byte header and 12 bytes of data padded to 16, so 32 bytes.
    io::Result<void> set_passcred(bool on) const { return inner_.set_passcred(on); }
    io::Result<bool> passcred() const { return inner_.passcred(); }
    io::Result<void> set_mark(core::u32 mark) const { return inner_.set_mark(mark); }

    const sys::unix_::net::Socket& as_inner() const { return inner_; }
    // The descriptor stays owned by this object; the caller must not close it.
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
    // Callable only on an rvalue, since it gives the descriptor away: the caller must close it
    // from then on.
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_raw_fd(); }
    // The reverse of into_raw_fd: the object takes ownership of fd, so fd must be open and have no
    // other owner.
    static UnixDatagram from_raw_fd(os::fd::RawFd fd) { return UnixDatagram(sys::unix_::net::Socket::from_raw_fd(fd)); }

private:
    // Common body of recv_from and peek_from, which differ only in the flags given to recvfrom.
    io::Result<UnixRecvFrom> recv_from_flags(core::Slice<core::u8> buf, int flags) const;
    sys::unix_::net::Socket inner_;
};

// The two connected ends made by pair(). Each owns its own descriptor, so one can be moved out and
// used without the other.
struct UnixDatagramPair {
    UnixDatagram first;
    UnixDatagram second;
};

}  // namespace zeph::os::unix_::net

template <> struct core::fmt::Debug<zeph::os::unix_::net::UnixRecvFrom> {
    static Result fmt(const zeph::os::unix_::net::UnixRecvFrom& r, Formatter& f) {
        return f.debug_struct_field2_finish("UnixRecvFrom", "len", r.len, "addr", r.addr);
    }
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::UnixRecvMsg> {
    static Result fmt(const zeph::os::unix_::net::UnixRecvMsg& r, Formatter& f) {
        return f.debug_struct_field3_finish("UnixRecvMsg", "len", r.len, "truncated", r.truncated, "addr", r.addr);
    }
};
// Defined out of line because it queries the kernel for the local and peer addresses, so
// formatting a socket makes system calls.
template <> struct core::fmt::Debug<zeph::os::unix_::net::UnixDatagram> {
    ZEPH_EXPORT static Result fmt(const zeph::os::unix_::net::UnixDatagram& s, Formatter& f);
};
