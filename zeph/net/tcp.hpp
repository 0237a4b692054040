// zeph::net::TcpStream and TcpListener: TCP over IPv4 and IPv6.
//
//     TcpListener l = ZEPH_TRY(TcpListener::bind("127.0.0.1:0"));
//     SocketAddr where = ZEPH_TRY(l.local_addr());
//     TcpStream c = ZEPH_TRY(TcpStream::connect(where));
//     auto [server, peer] = ZEPH_TRY(l.accept());
//     ZEPH_TRY(c.write_all(bytes));                 // a Writer: send(MSG_NOSIGNAL)
//     ZEPH_TRY(server.read_exact(buf));             // a Reader: recv
//     for (auto s = l.incoming(); ...) ...          // endless accept results
//
// Addresses are anything to_socket_addrs accepts (zeph/net/to_socket_addrs.hpp):
// connect tries each address in turn, bind too. Writes never raise SIGPIPE:
// a peer that has gone gives BrokenPipe; vectored writes go through sendmsg
// with the same flag. Every operation needs only a shared reference, and
// several threads may use one stream as the kernel allows. The stream's
// descriptor is reachable (file_desc(), as_raw_fd()) for kernel-side copies.
//
// Debug: TcpStream { addr: 127.0.0.1:5000, peer: 127.0.0.1:41234, fd: 3 }
// (addr and peer only when the kernel reports them); TcpListener { addr, fd }.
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
#include "zeph/io/stream.hpp"
#include "zeph/net/socket_addr.hpp"
#include "zeph/net/to_socket_addrs.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/sys/unix/kernel_copy.hpp"
#include "zeph/sys_common/net.hpp"

namespace zeph::net {

// Which halves shutdown closes; the number is shutdown(2)'s `how`.
enum class Shutdown : core::u8 { Read = 0, Write = 1, Both = 2 };

class TcpStream : public io::FdStream<TcpStream> {
public:
    explicit TcpStream(sys_common::net::TcpStream inner) : inner_(core::move(inner)) {}
    TcpStream(TcpStream&&) = default;
    TcpStream& operator=(TcpStream&&) = default;

    template <class... A>
    requires ToSocketAddrs<A...>
    static io::Result<TcpStream> connect(const A&... addr) { return _connect(to_socket_addrs(addr...)); }
    ZEPH_EXPORT static io::Result<TcpStream> _connect(io::Result<SocketAddrs>&& addrs);
    // One address, giving up after `timeout` (zero is InvalidInput "cannot
    // set a 0 duration timeout", once the connect has been started).
    ZEPH_EXPORT static io::Result<TcpStream> connect_timeout(const SocketAddr& addr, core::time::Duration timeout);

    io::Result<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
    io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(static_cast<int>(how)); }
    ZEPH_EXPORT io::Result<TcpStream> try_clone() const;

    io::Result<void> set_read_timeout(core::Option<core::time::Duration> d) const { return inner_.set_read_timeout(d); }
    io::Result<void> set_write_timeout(core::Option<core::time::Duration> d) const {
        return inner_.set_write_timeout(d);
    }
    io::Result<core::Option<core::time::Duration>> read_timeout() const { return inner_.read_timeout(); }
    io::Result<core::Option<core::time::Duration>> write_timeout() const { return inner_.write_timeout(); }
    // Whole seconds; a longer time than the kernel's int holds is saturated.
    io::Result<void> set_linger(core::Option<core::time::Duration> d) const { return socket().set_linger(d); }
    io::Result<core::Option<core::time::Duration>> linger() const { return socket().linger(); }
    io::Result<void> set_nodelay(bool on) const { return socket().set_nodelay(on); }
    io::Result<bool> nodelay() const { return socket().nodelay(); }
    // Linux: TCP_QUICKACK.
    io::Result<void> set_quickack(bool on) const { return socket().set_quickack(on); }
    io::Result<bool> quickack() const { return socket().quickack(); }
    // Values above the kernel's int are InvalidInput "invalid argument".
    io::Result<void> set_ttl(core::u32 ttl) const { return inner_.set_ttl(ttl); }
    io::Result<core::u32> ttl() const { return inner_.ttl(); }
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }
    io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

    // recv with MSG_PEEK: the bytes stay queued.
    io::Result<core::usize> peek(core::Slice<core::u8> buf) const { return inner_.peek(buf); }
    // recv(0), send(MSG_NOSIGNAL), readv, sendmsg(MSG_NOSIGNAL).
    io::Result<core::usize> read(core::Slice<core::u8> buf) const { return inner_.read(buf); }
    io::Result<core::usize> read_vectored(core::Slice<io::IoSliceMut> bufs) const { return inner_.read_vectored(bufs); }
    io::Result<core::usize> write(core::Slice<const core::u8> buf) const { return inner_.write(buf); }
    io::Result<core::usize> write_vectored(core::Slice<const io::IoSlice> bufs) const {
        return inner_.write_vectored(bufs);
    }

    const sys::unix_::fd::FileDesc& file_desc() const { return socket().file_desc(); }
    const sys_common::net::TcpStream& as_inner() const { return inner_; }
    os::fd::RawFd as_raw_fd() const { return socket().as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return socket().as_fd(); }
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_socket().into_raw_fd(); }
    static TcpStream from_raw_fd(os::fd::RawFd fd) {
        return TcpStream(sys_common::net::TcpStream(sys::unix_::net::Socket::from_raw_fd(fd)));
    }

private:
    const sys::unix_::net::Socket& socket() const { return inner_.socket(); }
    sys_common::net::TcpStream inner_;
};

class TcpListener;
class IntoIncoming;

// An accepted connection: the stream and the peer's address.
struct TcpAccept {
    TcpStream stream;
    SocketAddr addr;
};

// Accept results, endlessly (next() is never None); Incoming borrows the
// listener, IntoIncoming owns it.
class Incoming {
public:
    explicit Incoming(const TcpListener& listener) : listener_(&listener) {}
    inline core::Option<io::Result<TcpStream>> next();
    const TcpListener& listener() const { return *listener_; }

private:
    const TcpListener* listener_;
};

class TcpListener {
public:
    explicit TcpListener(sys_common::net::TcpListener inner) : inner_(core::move(inner)) {}
    TcpListener(TcpListener&&) = default;
    TcpListener& operator=(TcpListener&&) = default;

    // Tries each address: socket, SO_REUSEADDR, bind, listen(128).
    template <class... A>
    requires ToSocketAddrs<A...>
    static io::Result<TcpListener> bind(const A&... addr) { return _bind(to_socket_addrs(addr...)); }
    ZEPH_EXPORT static io::Result<TcpListener> _bind(io::Result<SocketAddrs>&& addrs);

    io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    ZEPH_EXPORT io::Result<TcpListener> try_clone() const;
    // accept4(SOCK_CLOEXEC), retried when a signal interrupts it.
    ZEPH_EXPORT io::Result<TcpAccept> accept() const;
    Incoming incoming() const { return Incoming(*this); }
    // The same, owning the listener.
    inline IntoIncoming into_incoming() &&;

    io::Result<void> set_ttl(core::u32 ttl) const { return inner_.set_ttl(ttl); }
    io::Result<core::u32> ttl() const { return inner_.ttl(); }
    io::Result<void> set_only_v6(bool on) const { return inner_.set_only_v6(on); }
    io::Result<bool> only_v6() const { return inner_.only_v6(); }
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }
    io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

    const sys_common::net::TcpListener& as_inner() const { return inner_; }
    os::fd::RawFd as_raw_fd() const { return inner_.socket().as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.socket().as_fd(); }
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_socket().into_raw_fd(); }
    static TcpListener from_raw_fd(os::fd::RawFd fd) {
        return TcpListener(sys_common::net::TcpListener(sys::unix_::net::Socket::from_raw_fd(fd)));
    }

private:
    sys_common::net::TcpListener inner_;
};

inline core::Option<io::Result<TcpStream>> Incoming::next() {
    io::Result<TcpAccept> r = listener_->accept();
    if (r.is_err()) return io::Result<TcpStream>(core::Err(core::move(r).unwrap_err_unchecked()));
    return io::Result<TcpStream>(core::Ok(core::move(r.unwrap_unchecked().stream)));
}

class IntoIncoming {
public:
    explicit IntoIncoming(TcpListener listener) : listener_(core::move(listener)) {}
    core::Option<io::Result<TcpStream>> next() { return Incoming(listener_).next(); }
    const TcpListener& listener() const { return listener_; }

private:
    TcpListener listener_;
};

inline IntoIncoming TcpListener::into_incoming() && { return IntoIncoming(core::move(*this)); }

}  // namespace zeph::net

// zeph::io::copy (zeph/io/copy.hpp) reaches a stream's descriptor: a file
// copied into a stream goes through sendfile.
namespace zeph::io {
template <class T> struct CopyRead;
template <class T> struct CopyWrite;
template <> struct CopyRead<net::TcpStream> {
    static constexpr bool eligible = true;
    static sys::unix_::kernel_copy::CopyParams properties(const net::TcpStream& s) {
        return sys::unix_::kernel_copy::CopyParams{sys::unix_::kernel_copy::FdMeta::Socket(), s.as_raw_fd()};
    }
    static core::u64 min_limit(const net::TcpStream&) { return ~core::u64{0}; }
    template <class W> static Result<core::u64> drain_to(net::TcpStream&, W&, core::u64) {
        return core::Ok(core::u64{0});
    }
    static void taken(net::TcpStream&, core::u64) {}
};
template <> struct CopyWrite<net::TcpStream> {
    static constexpr bool eligible = true;
    static sys::unix_::kernel_copy::CopyParams properties(const net::TcpStream& s) {
        return sys::unix_::kernel_copy::CopyParams{sys::unix_::kernel_copy::FdMeta::Socket(), s.as_raw_fd()};
    }
    static Result<void> flush_buf(net::TcpStream&) { return core::Ok(); }
};
}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::net::Shutdown> {
    ZEPH_EXPORT static Result fmt(zeph::net::Shutdown how, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::net::TcpStream> {
    ZEPH_EXPORT static Result fmt(const zeph::net::TcpStream& s, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::net::TcpListener> {
    ZEPH_EXPORT static Result fmt(const zeph::net::TcpListener& l, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::net::TcpAccept> {
    static Result fmt(const zeph::net::TcpAccept& a, Formatter& f) {
        return f.debug_struct_field2_finish("TcpAccept", "stream", a.stream, "addr", a.addr);
    }
};
template <> struct core::fmt::Debug<zeph::net::Incoming> {
    static Result fmt(const zeph::net::Incoming& i, Formatter& f) {
        return f.debug_struct_field1_finish("Incoming", "listener", i.listener());
    }
};
template <> struct core::fmt::Debug<zeph::net::IntoIncoming> {
    static Result fmt(const zeph::net::IntoIncoming& i, Formatter& f) {
        return f.debug_struct_field1_finish("IntoIncoming", "listener", i.listener());
    }
};
