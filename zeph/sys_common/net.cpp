/*
 * Turns host names and address text into socket addresses, and opens and configures TCP and UDP
 * sockets with them. to_socket_addrs first tries the text as a numeric address and falls back to a
 * getaddrinfo lookup, whose nodes collect drains into a list. connect and bind hand that list to
 * each_addr, which runs a lambda per address until one succeeds, while send_to takes just the
 * first. socket_addr_to_kernel and sockaddr_to_addr convert addresses on the way into and out of
 * the system calls.
 */
#include "zeph/sys_common/net.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "alloc/ffi/c_str.hpp"
#include "alloc/fmt.hpp"
#include "core/fmt/format_string.hpp"
#include "core/num/parse_int.hpp"
#include "core/str/utf8.hpp"
#include "core/try.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::sys_common::net {

using core::u16;
using core::u32;
using core::usize;
using core::time::Duration;
using ::zeph::sys::unix_::cvt;
using ::zeph::sys::unix_::net::sockaddr_to_addr;
using ::zeph::sys::unix_::net::SockAddrBuf;
using ::zeph::sys::unix_::net::socket_addr_to_kernel;
using ::zeph::sys::unix_::net::socklen;

namespace {

constexpr u32 INT_MAX_ = 0x7fff'ffff;

// The kernel's int options take the value as a C int: a larger one would
// be passed truncated (and accepted), so it is refused instead.
io::Result<int> to_c_int(u32 value) {
    // 2147483647 still passes; 2147483648 would turn negative as an int and is refused.
    if (value > INT_MAX_) return core::Err(io::Error::from_static_message(io::error::INVALID_ARGUMENT));
    return core::Ok(static_cast<int>(value));
}

}  // namespace

// ---------------------------------------------------------------- lookup

LookupHost::~LookupHost() {
    // Frees from the head, since cur_ has moved on by then. A moved-from object holds null and
    // frees nothing.
    if (original_ != nullptr) ::freeaddrinfo(original_);
}

io::Result<LookupHost> LookupHost::from_str(core::Str text) {
    // text.len() doubles as "no colon found": a real index is at most len - 1.
    usize colon = text.len();
    for (usize i = text.len(); i > 0; --i) {
        if (text.data()[i - 1] == ':') {
            colon = i - 1;
            break;
        }
    }
    if (colon == text.len())
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "invalid socket address"));
    // "localhost:80" has its colon at 9, so the host is the first 9 bytes and the port text the 2
    // after it.
    const core::Str host(text.data(), colon);
    const core::Str port_text(text.data() + colon + 1, text.len() - colon - 1);
    auto port = core::str::parse<u16>(port_text);
    if (port.is_err()) return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "invalid port value"));
    return from_host_port(host, port.unwrap_unchecked());
}

io::Result<LookupHost> LookupHost::from_host_port(core::Str host, u16 port) {
    // getaddrinfo wants a NUL-terminated string, so a host that cannot become one fails here,
    // before any lookup.
    auto c_host = ::alloc::ffi::CString::new_(host);
    if (c_host.is_err()) return core::Err(io::Error::from(core::move(c_host).unwrap_err_unchecked()));
    ::addrinfo hints{};
    // Without a socket type getaddrinfo would list an address once per type. Only the addresses
    // are used, so the results serve UDP as well.
    hints.ai_socktype = SOCK_STREAM;
    ::addrinfo* res = nullptr;
    // No service is given, so the returned nodes carry no useful port; next() fills in port_.
    const int code = ::getaddrinfo(c_host.unwrap_unchecked().as_ptr(), nullptr, &hints, &res);
    // The LookupHost now owns res and frees it.
    if (code == 0) return core::Ok(LookupHost(res, port));
    // EAI_SYSTEM means the real cause is in errno, so it is read at once, before another call can
    // change it.
    if (code == EAI_SYSTEM) return core::Err(io::Error::last_os_error());
    const char* text = ::gai_strerror(code);
    const core::Str detail = core::str::from_utf8(core::Str::from_c_str(text).as_bytes()).unwrap();
    return core::Err(io::Error::new_(io::ErrorKind::Uncategorized,
                                     ::alloc::fmt::format<"failed to lookup address information: {}">(detail)));
}

core::Option<SocketAddr> LookupHost::next() {
    while (cur_ != nullptr) {
        ::addrinfo* node = cur_;
        // Advances before the checks below, so that a skipped node is not visited again and the
        // loop ends.
        cur_ = node->ai_next;
        if (node->ai_addr == nullptr) continue;
        ::sockaddr_storage storage{};
        // Bounds the copy by both sizes. An IPv4 sockaddr_in is 16 bytes, so 16 are copied and the
        // rest of storage stays zero.
        const usize len = node->ai_addrlen < sizeof storage ? node->ai_addrlen : sizeof storage;
        __builtin_memcpy(&storage, node->ai_addr, len);
        io::Result<SocketAddr> a = sockaddr_to_addr(storage, static_cast<socklen>(node->ai_addrlen));
        if (a.is_err()) continue;  // another family
        SocketAddr addr = a.unwrap_unchecked();
        addr.set_port(port_);
        return addr;
    }
    return core::None;
}

// Drains what next() has not yet returned. The result may be empty if no node converts; each_addr
// and send_to turn that into an error.
SocketAddrs collect(LookupHost&& hosts) {
    ::alloc::vec::Vec<SocketAddr> all;
    while (core::Option<SocketAddr> a = hosts.next()) all.push(a.unwrap_unchecked());
    return SocketAddrs(core::move(all));
}

// ---------------------------------------------------------------- common

io::Result<SocketAddr> SocketCommon::socket_addr() const {
    ::sockaddr_storage storage{};
    ::socklen_t len = sizeof storage;
    // len goes in as the buffer's capacity and comes back as the size of the address written,
    // which the conversion then needs.
    ZEPH_TRY(cvt(::getsockname(inner_.as_raw_fd(), reinterpret_cast<::sockaddr*>(&storage), &len)));
    return sockaddr_to_addr(storage, len);
}

io::Result<void> SocketCommon::set_ttl(u32 ttl) const {
    // to_c_int guards only the conversion. The kernel applies its own narrower range: 300 passes
    // here and comes back as the kernel's error.
    const int value = ZEPH_TRY(to_c_int(ttl));
    return inner_.setsockopt_int(IPPROTO_IP, IP_TTL, value);
}

io::Result<u32> SocketCommon::ttl() const {
    return core::Ok(static_cast<u32>(ZEPH_TRY(inner_.getsockopt_int(IPPROTO_IP, IP_TTL))));
}

namespace {

// Shared by the TCP and UDP peer_addr. On a socket with no peer, getpeername fails and that error
// is returned.
io::Result<SocketAddr> peer_of(const Socket& s) {
    ::sockaddr_storage storage{};
    ::socklen_t len = sizeof storage;
    ZEPH_TRY(cvt(::getpeername(s.as_raw_fd(), reinterpret_cast<::sockaddr*>(&storage), &len)));
    return sockaddr_to_addr(storage, len);
}

}  // namespace

// ---------------------------------------------------------------- TCP

io::Result<TcpStream> TcpStream::connect(io::Result<SocketAddrs>&& addrs) {
    return each_addr<TcpStream>(core::move(addrs), [](const SocketAddr& addr) -> io::Result<TcpStream> {
        // A new socket for each address, because its family must match the address and a failed
        // attempt must not affect the next one.
        Socket s = ZEPH_TRY(Socket::new_(addr, SOCK_STREAM));
        const SockAddrBuf k = socket_addr_to_kernel(addr);
        ZEPH_TRY(s.connect_raw(k.as_ptr(), k.len));
        return core::Ok(TcpStream(core::move(s)));
    });
}

// Makes one attempt at one address, without each_addr, so the timeout is not multiplied by the
// length of a list.
io::Result<TcpStream> TcpStream::connect_timeout(const SocketAddr& addr, Duration timeout) {
    Socket s = ZEPH_TRY(Socket::new_(addr, SOCK_STREAM));
    ZEPH_TRY(s.connect_timeout(addr, timeout));
    return core::Ok(TcpStream(core::move(s)));
}

io::Result<SocketAddr> TcpStream::peer_addr() const { return peer_of(inner_); }
io::Result<void> TcpStream::shutdown(int how) const { return inner_.shutdown(how); }
io::Result<TcpStream> TcpStream::duplicate() const { return core::Ok(TcpStream(ZEPH_TRY(inner_.duplicate()))); }

io::Result<TcpListener> TcpListener::bind(io::Result<SocketAddrs>&& addrs) {
    return each_addr<TcpListener>(core::move(addrs), [](const SocketAddr& addr) -> io::Result<TcpListener> {
        Socket s = ZEPH_TRY(Socket::new_(addr, SOCK_STREAM));
        // Must come before bind, which is when the kernel consults it. Without it, restarting a
        // server can fail with "address in use" while old connections linger in TIME_WAIT.
        ZEPH_TRY(s.setsockopt_int(SOL_SOCKET, SO_REUSEADDR, 1));
        const SockAddrBuf k = socket_addr_to_kernel(addr);
        ZEPH_TRY(s.bind_raw(k.as_ptr(), k.len));
        // 128 is the backlog: how many connections may queue for accept. A failure here, as in the
        // steps above, moves each_addr on to the next address.
        ZEPH_TRY(s.listen(128));
        return core::Ok(TcpListener(core::move(s)));
    });
}

io::Result<TcpStream> TcpListener::accept(SocketAddr& peer) const {
    ::sockaddr_storage storage{};
    socklen len = sizeof storage;
    Socket s = ZEPH_TRY(inner_.accept(reinterpret_cast<::sockaddr*>(&storage), &len));
    // peer is written only when the conversion succeeds. If it fails, the accepted socket is
    // dropped and the caller gets the error instead of a stream.
    peer = ZEPH_TRY(sockaddr_to_addr(storage, len));
    return core::Ok(TcpStream(core::move(s)));
}

io::Result<TcpListener> TcpListener::duplicate() const { return core::Ok(TcpListener(ZEPH_TRY(inner_.duplicate()))); }
io::Result<void> TcpListener::set_only_v6(bool only_v6) const {
    return inner_.setsockopt_int(IPPROTO_IPV6, IPV6_V6ONLY, only_v6);
}
io::Result<bool> TcpListener::only_v6() const {
    return core::Ok(ZEPH_TRY(inner_.getsockopt_int(IPPROTO_IPV6, IPV6_V6ONLY)) != 0);
}

// ---------------------------------------------------------------- UDP

io::Result<UdpSocket> UdpSocket::bind(io::Result<SocketAddrs>&& addrs) {
    return each_addr<UdpSocket>(core::move(addrs), [](const SocketAddr& addr) -> io::Result<UdpSocket> {
        // Datagram sockets have no listen step, and SO_REUSEADDR is not set here, unlike in
        // TcpListener::bind.
        Socket s = ZEPH_TRY(Socket::new_(addr, SOCK_DGRAM));
        const SockAddrBuf k = socket_addr_to_kernel(addr);
        ZEPH_TRY(s.bind_raw(k.as_ptr(), k.len));
        return core::Ok(UdpSocket(core::move(s)));
    });
}

// Sets the default peer for send and limits receiving to that peer; no packets are exchanged.
io::Result<void> UdpSocket::connect(io::Result<SocketAddrs>&& addrs) const {
    // each_addr needs a value type: a bool stands for "connected".
    ZEPH_TRY(each_addr<bool>(core::move(addrs), [this](const SocketAddr& addr) -> io::Result<bool> {
        // Every attempt reuses this one socket, so an address of a family it cannot connect to
        // just counts as a failed attempt.
        const SockAddrBuf k = socket_addr_to_kernel(addr);
        ZEPH_TRY(inner_.connect_raw(k.as_ptr(), k.len));
        return core::Ok(true);
    }));
    return core::Ok();
}

io::Result<SocketAddr> UdpSocket::peer_addr() const { return peer_of(inner_); }
io::Result<UdpSocket> UdpSocket::duplicate() const { return core::Ok(UdpSocket(ZEPH_TRY(inner_.duplicate()))); }

io::Result<usize> UdpSocket::peek_from(core::Slice<core::u8> buf, SocketAddr& from) const {
    // MSG_PEEK leaves the datagram queued, so the next receive returns it again.
    return inner_.recv_from(buf, MSG_PEEK, from);
}

io::Result<usize> UdpSocket::send_to(core::Slice<const core::u8> buf, io::Result<SocketAddrs>&& addrs) const {
    SocketAddrs list = ZEPH_TRY(core::move(addrs));
    // There is no fallback: if a host resolves to two addresses and sending to the first fails,
    // the second is not tried.
    core::Option<SocketAddr> first = list.next();
    if (first.is_none())
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "no addresses to send data to"));
    const SockAddrBuf k = socket_addr_to_kernel(first.unwrap_unchecked());
    return inner_.send_to(buf, k.as_ptr(), k.len);
}

// The kernel refuses to send to a broadcast address until this is on. The bool reaches it as 0 or
// 1.
io::Result<void> UdpSocket::set_broadcast(bool on) const { return inner_.setsockopt_int(SOL_SOCKET, SO_BROADCAST, on); }
io::Result<bool> UdpSocket::broadcast() const {
    return core::Ok(ZEPH_TRY(inner_.getsockopt_int(SOL_SOCKET, SO_BROADCAST)) != 0);
}
// Decides whether multicast datagrams sent from here are also delivered to members on this host.
// IPv6 has its own separate option below.
io::Result<void> UdpSocket::set_multicast_loop_v4(bool on) const {
    return inner_.setsockopt_int(IPPROTO_IP, IP_MULTICAST_LOOP, on);
}
io::Result<bool> UdpSocket::multicast_loop_v4() const {
    return core::Ok(ZEPH_TRY(inner_.getsockopt_int(IPPROTO_IP, IP_MULTICAST_LOOP)) != 0);
}
io::Result<void> UdpSocket::set_multicast_ttl_v4(u32 ttl) const {
    // As with set_ttl, a value such as 256 passes this check and is refused by the kernel.
    const int value = ZEPH_TRY(to_c_int(ttl));
    return inner_.setsockopt_int(IPPROTO_IP, IP_MULTICAST_TTL, value);
}
io::Result<u32> UdpSocket::multicast_ttl_v4() const {
    return core::Ok(static_cast<u32>(ZEPH_TRY(inner_.getsockopt_int(IPPROTO_IP, IP_MULTICAST_TTL))));
}
io::Result<void> UdpSocket::set_multicast_loop_v6(bool on) const {
    return inner_.setsockopt_int(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
}
io::Result<bool> UdpSocket::multicast_loop_v6() const {
    return core::Ok(ZEPH_TRY(inner_.getsockopt_int(IPPROTO_IPV6, IPV6_MULTICAST_LOOP)) != 0);
}

namespace {

::ip_mreq mreq_v4(const ::zeph::net::Ipv4Addr& group, const ::zeph::net::Ipv4Addr& interface) {
    ::ip_mreq m{};
    m.imr_multiaddr = ::zeph::net::ipv4_to_in_addr(group);
    m.imr_interface = ::zeph::net::ipv4_to_in_addr(interface);
    return m;
}

::ipv6_mreq mreq_v6(const ::zeph::net::Ipv6Addr& group, u32 interface) {
    ::ipv6_mreq m{};
    m.ipv6mr_multiaddr = ::zeph::net::ipv6_to_in6_addr(group);
    // IPv6 names the interface by index instead; 0 lets the kernel choose.
    m.ipv6mr_interface = interface;
    return m;
}

}  // namespace

io::Result<void> UdpSocket::join_multicast_v4(const ::zeph::net::Ipv4Addr& group,
                                              const ::zeph::net::Ipv4Addr& interface) const {
    const ::ip_mreq m = mreq_v4(group, interface);
    // The option value is a structure, so it goes through setsockopt_raw with its size rather than
    // setsockopt_int.
    return inner_.setsockopt_raw(IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
}
// Pass the same group and interface as in the join, since the pair identifies the membership to
// drop.
io::Result<void> UdpSocket::leave_multicast_v4(const ::zeph::net::Ipv4Addr& group,
                                               const ::zeph::net::Ipv4Addr& interface) const {
    const ::ip_mreq m = mreq_v4(group, interface);
    return inner_.setsockopt_raw(IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
}
io::Result<void> UdpSocket::join_multicast_v6(const ::zeph::net::Ipv6Addr& group, u32 interface) const {
    const ::ipv6_mreq m = mreq_v6(group, interface);
    // m has to match the level: ipv6_mreq belongs to IPPROTO_IPV6, ip_mreq to IPPROTO_IP.
    return inner_.setsockopt_raw(IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &m, sizeof m);
}
io::Result<void> UdpSocket::leave_multicast_v6(const ::zeph::net::Ipv6Addr& group, u32 interface) const {
    const ::ipv6_mreq m = mreq_v6(group, interface);
    return inner_.setsockopt_raw(IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, &m, sizeof m);
}

}  // namespace zeph::sys_common::net

// ---------------------------------------------------------------- to_socket_addrs

namespace zeph::net {

io::Result<SocketAddrs> to_socket_addrs(core::Slice<const SocketAddr> list) {
    ::alloc::vec::Vec<SocketAddr> all;
    // Copies the addresses in order, so the result does not depend on the caller's slice.
    all.extend_from_slice(list);
    return core::Ok(SocketAddrs(core::move(all)));
}

io::Result<SocketAddrs> to_socket_addrs(core::Str text) {
    auto parsed = SocketAddr::from_str(text);
    if (parsed.is_ok()) return core::Ok(SocketAddrs(parsed.unwrap_unchecked()));
    sys_common::net::LookupHost hosts = ZEPH_TRY(sys_common::net::LookupHost::from_str(text));
    return core::Ok(sys_common::net::collect(core::move(hosts)));
}

io::Result<SocketAddrs> to_socket_addrs(core::Str host, core::u16 port) {
    // Longer text cannot be an IPv4 literal, so the parse is skipped for it.
    if (host.len() <= internal::IPV4_TEXT_MAX) {
        auto v4 = Ipv4Addr::from_str(host);
        if (v4.is_ok()) return core::Ok(SocketAddrs(SocketAddr(SocketAddrV4(v4.unwrap_unchecked(), port))));
    }
    auto v6 = Ipv6Addr::from_str(host);
    // The host is bare here: "::1" with port 80 matches. The two zeros are the flow information
    // and scope id, which this form does not carry.
    if (v6.is_ok()) return core::Ok(SocketAddrs(SocketAddr(SocketAddrV6(v6.unwrap_unchecked(), port, 0, 0))));
    // Neither literal form matched, so the host is taken as a name. A failed lookup returns its
    // error from here.
    sys_common::net::LookupHost hosts = ZEPH_TRY(sys_common::net::LookupHost::from_host_port(host, port));
    return core::Ok(sys_common::net::collect(core::move(hosts)));
}

}  // namespace zeph::net
