// zeph::net::UdpSocket: UDP over IPv4 and IPv6.
//
//     UdpSocket a = ZEPH_TRY(UdpSocket::bind("127.0.0.1:0"));
//     ZEPH_TRY(a.send_to(bytes, "127.0.0.1:9000"));     // the first resolved address
//     RecvFrom got = ZEPH_TRY(a.recv_from(buf));        // count and sender
//     ZEPH_TRY(a.connect(peer));                        // then send / recv
//
// Sends pass MSG_NOSIGNAL. A datagram longer than the buffer is cut to it
// (the kernel drops the rest). Options whose kernel value is an int refuse
// larger values with InvalidInput "invalid argument".
//
// Debug: UdpSocket { addr: 127.0.0.1:9000, fd: 3 }.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/time/duration.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/net/ip_addr.hpp"
#include "zeph/net/socket_addr.hpp"
#include "zeph/net/to_socket_addrs.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/sys_common/net.hpp"

namespace zeph::net {

// A datagram's length and its sender.
struct RecvFrom {
    // 0 is a valid result: UDP allows empty datagrams, so it does not mean end of stream.
    core::usize len;
    SocketAddr addr;
};

// Owns one UDP socket through inner_ and keeps no other state. That is why the option setters can
// be const: they change the kernel's socket, not this object.
class UdpSocket {
public:
    explicit UdpSocket(sys_common::net::UdpSocket inner) : inner_(core::move(inner)) {}
    // Declaring the moves removes the implicit copies, so two objects cannot end up owning one
    // descriptor; try_clone gives a second handle.
    UdpSocket(UdpSocket&&) = default;
    UdpSocket& operator=(UdpSocket&&) = default;

    // Only the address conversion depends on the argument types. Its Result goes to _bind
    // unopened, so a failed lookup comes back as the error of bind.
    template <class... A>
    requires ToSocketAddrs<A...>
    static io::Result<UdpSocket> bind(const A&... addr) { return _bind(to_socket_addrs(addr...)); }
    ZEPH_EXPORT static io::Result<UdpSocket> _bind(io::Result<SocketAddrs>&& addrs);
    // connect to each address in turn (retried on EINTR) until one works.
    template <class... A>
    requires ToSocketAddrs<A...> io::Result<void> connect(const A&... addr)
    const { return inner_.connect(to_socket_addrs(addr...)); }
    // sendto the first resolved address; none is InvalidInput "no addresses
    // to send data to".
    template <class... A>
    requires ToSocketAddrs<A...> io::Result<core::usize> send_to(core::Slice<const core::u8> buf, const A&... addr)
    const { return inner_.send_to(buf, to_socket_addrs(addr...)); }

    ZEPH_EXPORT io::Result<RecvFrom> recv_from(core::Slice<core::u8> buf) const;
    ZEPH_EXPORT io::Result<RecvFrom> peek_from(core::Slice<core::u8> buf) const;
    // Gives the count without the sender, which suits a connected socket, where the kernel passes
    // on datagrams from the peer alone.
    io::Result<core::usize> recv(core::Slice<core::u8> buf) const { return inner_.recv(buf); }
    io::Result<core::usize> peek(core::Slice<core::u8> buf) const { return inner_.peek(buf); }
    // Needs an earlier connect: there is no address argument, and the kernel refuses a send that
    // has no destination.
    io::Result<core::usize> send(core::Slice<const core::u8> buf) const { return inner_.send(buf); }

    io::Result<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
    io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    // The duplicate refers to the same kernel socket: options, nonblocking mode and receive queue
    // are shared, so a datagram read through one is gone for the other.
    ZEPH_EXPORT io::Result<UdpSocket> try_clone() const;

    io::Result<void> set_read_timeout(core::Option<core::time::Duration> d) const { return inner_.set_read_timeout(d); }
    io::Result<void> set_write_timeout(core::Option<core::time::Duration> d) const {
        return inner_.set_write_timeout(d);
    }
    io::Result<core::Option<core::time::Duration>> read_timeout() const { return inner_.read_timeout(); }
    io::Result<core::Option<core::time::Duration>> write_timeout() const { return inner_.write_timeout(); }
    // Must be on before a send to a broadcast address; the kernel refuses it otherwise.
    io::Result<void> set_broadcast(bool on) const { return inner_.set_broadcast(on); }
    io::Result<bool> broadcast() const { return inner_.broadcast(); }
    io::Result<void> set_multicast_loop_v4(bool on) const { return inner_.set_multicast_loop_v4(on); }
    io::Result<bool> multicast_loop_v4() const { return inner_.multicast_loop_v4(); }
    // Separate from set_ttl, which governs unicast datagrams.
    io::Result<void> set_multicast_ttl_v4(core::u32 ttl) const { return inner_.set_multicast_ttl_v4(ttl); }
    io::Result<core::u32> multicast_ttl_v4() const { return inner_.multicast_ttl_v4(); }
    io::Result<void> set_multicast_loop_v6(bool on) const { return inner_.set_multicast_loop_v6(on); }
    io::Result<bool> multicast_loop_v6() const { return inner_.multicast_loop_v6(); }
    io::Result<void> join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const {
        return inner_.join_multicast_v4(group, interface);
    }
    io::Result<void> leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const {
        return inner_.leave_multicast_v4(group, interface);
    }
    // IPv6 names the interface by index instead, with 0 for the kernel's choice.
    io::Result<void> join_multicast_v6(const Ipv6Addr& group, core::u32 interface) const {
        return inner_.join_multicast_v6(group, interface);
    }
    io::Result<void> leave_multicast_v6(const Ipv6Addr& group, core::u32 interface) const {
        return inner_.leave_multicast_v6(group, interface);
    }
    io::Result<void> set_ttl(core::u32 ttl) const { return inner_.set_ttl(ttl); }
    io::Result<core::u32> ttl() const { return inner_.ttl(); }
    // Two layers: the outer Result fails when the query itself fails, and the Option holds the
    // socket's pending error, if there is one. Reading it clears it.
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }
    io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

    const sys_common::net::UdpSocket& as_inner() const { return inner_; }
    os::fd::RawFd as_raw_fd() const { return inner_.socket().as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.socket().as_fd(); }
    // Callable only on an rvalue, as in core::move(s).into_raw_fd(). Closing the descriptor is
    // then the caller's job.
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_socket().into_raw_fd(); }
    // Takes over fd, so the caller must not close it afterwards. Nothing here checks that it is a
    // UDP socket.
    static UdpSocket from_raw_fd(os::fd::RawFd fd) {
        return UdpSocket(sys_common::net::UdpSocket(sys::unix_::net::Socket::from_raw_fd(fd)));
    }

private:
    sys_common::net::UdpSocket inner_;
};

}  // namespace zeph::net

template <> struct core::fmt::Debug<zeph::net::RecvFrom> {
    static Result fmt(const zeph::net::RecvFrom& r, Formatter& f) {
        return f.debug_struct_field2_finish("RecvFrom", "len", r.len, "addr", r.addr);
    }
};
template <> struct core::fmt::Debug<zeph::net::UdpSocket> {
    ZEPH_EXPORT static Result fmt(const zeph::net::UdpSocket& s, Formatter& f);
};
