// zeph::sys_common::net: the platform-neutral socket layer under the public
// zeph::net types: name resolution (LookupHost over getaddrinfo), the
// try-each-address loop, and TcpStream, TcpListener and UdpSocket over a
// Linux Socket.
//
//     LookupHost hosts = ZEPH_TRY(LookupHost::from_host_port("localhost", 80));
//     while (auto a = hosts.next()) ...;                          // IP addresses only
//     TcpStream s = ZEPH_TRY(TcpStream::connect(to_socket_addrs("localhost:80")));
//
// Resolution takes no library lock. Each address is tried in order: the
// first success is the result, otherwise the last error, and an empty list
// is InvalidInput "could not resolve to any addresses".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/time/duration.hpp"
#include "core/try.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/net/socket_addr.hpp"
#include "zeph/net/to_socket_addrs.hpp"
#include "zeph/sys/unix/net.hpp"

// Declares the lookup iterator, the address loop and the three socket types built on one shared
// base. A lookup owns a getaddrinfo list and walks it once; collect turns the rest of it into
// SocketAddrs, which each_addr consumes while opening a socket. The socket classes own a Socket
// through SocketCommon and mostly forward to it, so errors come back unchanged as io::Result.
// addrinfo is only declared here, which keeps netdb.h out of the files that include this header.
struct addrinfo;

namespace zeph::sys_common::net {

using ::zeph::net::SocketAddr;
using ::zeph::net::SocketAddrs;
using ::zeph::sys::unix_::net::Socket;

// The addresses getaddrinfo gave for a host, each with `port`; nodes of
// other families are skipped. Frees the list when destroyed.
class LookupHost {
public:
    // Takes over the list and clears the source, so it is freed once. The source's next() then
    // gives None, though its port() still answers.
    LookupHost(LookupHost&& other) : original_(other.original_), cur_(other.cur_), port_(other.port_) {
        other.original_ = other.cur_ = nullptr;
    }
    // Deleted so that a list already held cannot be overwritten without being freed.
    LookupHost& operator=(LookupHost&&) = delete;
    ZEPH_EXPORT ~LookupHost();

    // "host:port", split at the last ':'.
    ZEPH_EXPORT static io::Result<LookupHost> from_str(core::Str text);
    // getaddrinfo(host, no service, SOCK_STREAM hints).
    ZEPH_EXPORT static io::Result<LookupHost> from_host_port(core::Str host, core::u16 port);

    // Single pass: it advances cur_, and nothing resets it to the start.
    ZEPH_EXPORT core::Option<SocketAddr> next();
    core::u16 port() const { return port_; }

private:
    // Takes ownership of the list; from_host_port calls this only after getaddrinfo succeeds.
    LookupHost(::addrinfo* original, core::u16 port) : original_(original), cur_(original), port_(port) {}
    ::addrinfo* original_;
    ::addrinfo* cur_;
    core::u16 port_;
};

// Every remaining address of a lookup.
ZEPH_EXPORT SocketAddrs collect(LookupHost&& hosts);

// Runs `per_address(addr)` for each address until one succeeds.
template <class T, class F> io::Result<T> each_addr(io::Result<SocketAddrs>&& addrs, F&& per_address) {
    // Takes the result of to_socket_addrs directly, so callers need not unwrap it: a failed
    // resolution returns here, before per_address runs.
    SocketAddrs list = ZEPH_TRY(core::move(addrs));
    core::Option<io::Error> last;
    while (core::Option<SocketAddr> a = list.next()) {
        io::Result<T> r = per_address(a.unwrap_unchecked());
        // Success ends the loop; later addresses are left untried.
        if (r.is_ok()) return r;
        // Replaces the error of the address before it. If three addresses fail with "refused",
        // "unreachable" and "timed out", the caller sees "timed out".
        last = core::move(r).unwrap_err_unchecked();
    }
    // An empty last means that per_address never ran, which separates an empty list from one whose
    // addresses all failed.
    if (last.is_some()) return core::Err(core::move(last).unwrap_unchecked());
    return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "could not resolve to any addresses"));
}

// The options shared by the three socket types.
class SocketCommon {
public:
    // Takes ownership of the socket. It is explicit, so a bare Socket does not silently become one
    // of these types.
    explicit SocketCommon(Socket inner) : inner_(core::move(inner)) {}
    // Only lends the socket; the reference must not outlive this object.
    const Socket& socket() const { return inner_; }
    // Callable only on an rvalue, as in core::move(s).into_socket(), because it leaves this object
    // without its socket.
    Socket into_socket() && { return core::move(inner_); }

    ZEPH_EXPORT io::Result<SocketAddr> socket_addr() const;
    ZEPH_EXPORT io::Result<void> set_ttl(core::u32 ttl) const;
    ZEPH_EXPORT io::Result<core::u32> ttl() const;
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }
    io::Result<void> set_nonblocking(bool nonblocking) const { return inner_.set_nonblocking(nonblocking); }
    io::Result<void> set_read_timeout(core::Option<core::time::Duration> d) const { return inner_.set_read_timeout(d); }
    io::Result<void> set_write_timeout(core::Option<core::time::Duration> d) const {
        return inner_.set_write_timeout(d);
    }
    io::Result<core::Option<core::time::Duration>> read_timeout() const { return inner_.read_timeout(); }
    io::Result<core::Option<core::time::Duration>> write_timeout() const { return inner_.write_timeout(); }

protected:
    // Protected so that the derived types can call it directly. Their methods can be const because
    // they change the kernel's state, not this member.
    Socket inner_;
};

// A connected TCP stream. Its reads and writes return a byte count that may be less than the
// buffer's length, so callers must loop to transfer everything.
class TcpStream : public SocketCommon {
public:
    explicit TcpStream(Socket inner) : SocketCommon(core::move(inner)) {}

    ZEPH_EXPORT static io::Result<TcpStream> connect(io::Result<SocketAddrs>&& addrs);
    // Takes a single address, already resolved, rather than a list.
    ZEPH_EXPORT static io::Result<TcpStream> connect_timeout(const SocketAddr& addr, core::time::Duration timeout);

    ZEPH_EXPORT io::Result<SocketAddr> peer_addr() const;
    io::Result<core::usize> read(core::Slice<core::u8> buf) const { return inner_.read(buf); }
    io::Result<core::usize> read_vectored(core::Slice<io::IoSliceMut> bufs) const { return inner_.read_vectored(bufs); }
    // Leaves the bytes in the queue, so a later read returns them again.
    io::Result<core::usize> peek(core::Slice<core::u8> buf) const { return inner_.peek(buf); }
    io::Result<core::usize> write(core::Slice<const core::u8> buf) const { return inner_.send(buf); }
    io::Result<core::usize> write_vectored(core::Slice<const io::IoSlice> bufs) const {
        return inner_.send_vectored(bufs);
    }
    ZEPH_EXPORT io::Result<void> shutdown(int how) const;
    ZEPH_EXPORT io::Result<TcpStream> duplicate() const;
};

// A listening TCP socket. bind returns it ready for accept, and each accepted connection becomes a
// TcpStream with its own Socket.
class TcpListener : public SocketCommon {
public:
    explicit TcpListener(Socket inner) : SocketCommon(core::move(inner)) {}

    ZEPH_EXPORT static io::Result<TcpListener> bind(io::Result<SocketAddrs>&& addrs);
    // The stream and the peer's address.
    ZEPH_EXPORT io::Result<TcpStream> accept(SocketAddr& peer) const;
    ZEPH_EXPORT io::Result<TcpListener> duplicate() const;
    ZEPH_EXPORT io::Result<void> set_only_v6(bool only_v6) const;
    ZEPH_EXPORT io::Result<bool> only_v6() const;
};

// A datagram socket usable in two ways: unconnected, with send_to and recv_from naming the other
// side each time, or after connect, with send and recv.
class UdpSocket : public SocketCommon {
public:
    explicit UdpSocket(Socket inner) : SocketCommon(core::move(inner)) {}

    ZEPH_EXPORT static io::Result<UdpSocket> bind(io::Result<SocketAddrs>&& addrs);
    ZEPH_EXPORT io::Result<void> connect(io::Result<SocketAddrs>&& addrs) const;
    ZEPH_EXPORT io::Result<SocketAddr> peer_addr() const;
    ZEPH_EXPORT io::Result<UdpSocket> duplicate() const;

    // Does not report the sender; use recv_from for that. One call takes one datagram, and
    // whatever does not fit in buf is lost.
    io::Result<core::usize> recv(core::Slice<core::u8> buf) const { return inner_.read(buf); }
    io::Result<core::usize> peek(core::Slice<core::u8> buf) const { return inner_.peek(buf); }
    io::Result<core::usize> recv_from(core::Slice<core::u8> buf, SocketAddr& from) const {
        // Flags of 0 consume the datagram, where peek_from passes MSG_PEEK.
        return inner_.recv_from(buf, 0, from);
    }
    ZEPH_EXPORT io::Result<core::usize> peek_from(core::Slice<core::u8> buf, SocketAddr& from) const;
    // Needs an earlier connect: without a default peer the kernel has no destination and the send
    // fails.
    io::Result<core::usize> send(core::Slice<const core::u8> buf) const { return inner_.send(buf); }
    ZEPH_EXPORT io::Result<core::usize> send_to(core::Slice<const core::u8> buf, io::Result<SocketAddrs>&& addrs) const;

    ZEPH_EXPORT io::Result<void> set_broadcast(bool on) const;
    ZEPH_EXPORT io::Result<bool> broadcast() const;
    ZEPH_EXPORT io::Result<void> set_multicast_loop_v4(bool on) const;
    ZEPH_EXPORT io::Result<bool> multicast_loop_v4() const;
    ZEPH_EXPORT io::Result<void> set_multicast_ttl_v4(core::u32 ttl) const;
    ZEPH_EXPORT io::Result<core::u32> multicast_ttl_v4() const;
    ZEPH_EXPORT io::Result<void> set_multicast_loop_v6(bool on) const;
    ZEPH_EXPORT io::Result<bool> multicast_loop_v6() const;
    ZEPH_EXPORT io::Result<void> join_multicast_v4(const ::zeph::net::Ipv4Addr& group,
                                                   const ::zeph::net::Ipv4Addr& interface) const;
    ZEPH_EXPORT io::Result<void> leave_multicast_v4(const ::zeph::net::Ipv4Addr& group,
                                                    const ::zeph::net::Ipv4Addr& interface) const;
    ZEPH_EXPORT io::Result<void> join_multicast_v6(const ::zeph::net::Ipv6Addr& group, core::u32 interface) const;
    ZEPH_EXPORT io::Result<void> leave_multicast_v6(const ::zeph::net::Ipv6Addr& group, core::u32 interface) const;
};

}  // namespace zeph::sys_common::net

// Shows only the port, as in LookupHost { port: 80 }. Listing the addresses would need next(),
// which uses up the lookup and cannot be called on a const object.
template <> struct core::fmt::Debug<zeph::sys_common::net::LookupHost> {
    static Result fmt(const zeph::sys_common::net::LookupHost& h, Formatter& f) {
        const core::u16 port = h.port();
        return f.debug_struct_field1_finish("LookupHost", "port", port);
    }
};
