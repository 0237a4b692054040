// zeph::os::unix_::net::UnixStream, UnixListener and UCred: stream sockets
// of the Unix domain (AF_UNIX), bound to paths or to abstract names.
//
//     UnixListener l = ZEPH_TRY(UnixListener::bind("/tmp/app.sock"));
//     UnixStream c = ZEPH_TRY(UnixStream::connect("/tmp/app.sock"));
//     UnixAccept a = ZEPH_TRY(l.accept());               // stream and peer address
//     UCred who = ZEPH_TRY(a.stream.peer_cred());         // SO_PEERCRED
//     UnixStreamPair p = ZEPH_TRY(UnixStream::pair());    // socketpair: p.first, p.second
//
// Reading is recv, writing the plain write(2) (a peer that has gone raises
// SIGPIPE unless the program ignores it, which the start-up routine does by
// default); vectored forms are readv/writev. Descriptors and credentials
// travel with send_vectored_with_ancillary / recv_vectored_with_ancillary
// (zeph/os/unix/net/ancillary.hpp); received descriptors are
// close-on-exec. A failed connect or bind closes the new socket.
//
// Debug: UnixStream { fd: 3, local: (unnamed), peer: "/tmp/app.sock" (pathname) }
// (local and peer only when readable); UnixListener { fd: 3, local: ... }.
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
#include "zeph/net/tcp.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/os/unix/net/addr.hpp"
#include "zeph/os/unix/net/ancillary.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/kernel_copy.hpp"
#include "zeph/sys/unix/net.hpp"

namespace zeph::os::unix_::net {

using ::zeph::net::Shutdown;

// A peer's credentials at connect time.
struct UCred {
    core::u32 uid;
    core::u32 gid;
    core::Option<core::i32> pid;
};

struct UnixStreamPair;

class UnixStream : public io::FdStream<UnixStream> {
public:
    explicit UnixStream(sys::unix_::net::Socket inner) : inner_(core::move(inner)) {}
    UnixStream(UnixStream&&) = default;
    UnixStream& operator=(UnixStream&&) = default;

    ZEPH_EXPORT static io::Result<UnixStream> connect(::zeph::path::Path path);
    ZEPH_EXPORT static io::Result<UnixStream> connect_addr(const SocketAddr& addr);
    // Both ends of a new connected pair.
    ZEPH_EXPORT static io::Result<UnixStreamPair> pair();

    ZEPH_EXPORT io::Result<UnixStream> try_clone() const;
    ZEPH_EXPORT io::Result<SocketAddr> local_addr() const;
    ZEPH_EXPORT io::Result<SocketAddr> peer_addr() const;
    ZEPH_EXPORT io::Result<UCred> peer_cred() const;

    io::Result<void> set_read_timeout(core::Option<core::time::Duration> d) const { return inner_.set_read_timeout(d); }
    io::Result<void> set_write_timeout(core::Option<core::time::Duration> d) const {
        return inner_.set_write_timeout(d);
    }
    io::Result<core::Option<core::time::Duration>> read_timeout() const { return inner_.read_timeout(); }
    io::Result<core::Option<core::time::Duration>> write_timeout() const { return inner_.write_timeout(); }
    io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }
    io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(static_cast<int>(how)); }
    io::Result<void> set_passcred(bool on) const { return inner_.set_passcred(on); }
    io::Result<bool> passcred() const { return inner_.passcred(); }
    io::Result<void> set_mark(core::u32 mark) const { return inner_.set_mark(mark); }

    io::Result<core::usize> peek(core::Slice<core::u8> buf) const { return inner_.peek(buf); }
    io::Result<core::usize> read(core::Slice<core::u8> buf) const { return inner_.read(buf); }

    // sendmsg with the control messages of `ancillary` (none when it is
    // empty); clears its truncated flag.
    ZEPH_EXPORT io::Result<core::usize> send_vectored_with_ancillary(core::Slice<const io::IoSlice> bufs,
                                                                     SocketAncillary& ancillary) const;
    // recvmsg(MSG_CMSG_CLOEXEC) with the whole ancillary buffer as control
    // space; sets its length and truncated flag.
    ZEPH_EXPORT io::Result<core::usize> recv_vectored_with_ancillary(core::Slice<io::IoSliceMut> bufs,
                                                                     SocketAncillary& ancillary) const;

    const sys::unix_::fd::FileDesc& file_desc() const { return inner_.file_desc(); }
    const sys::unix_::net::Socket& as_inner() const { return inner_; }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_raw_fd(); }
    static UnixStream from_raw_fd(os::fd::RawFd fd) { return UnixStream(sys::unix_::net::Socket::from_raw_fd(fd)); }

private:
    sys::unix_::net::Socket inner_;
};

struct UnixStreamPair {
    UnixStream first;
    UnixStream second;
};

struct UnixAccept {
    UnixStream stream;
    SocketAddr addr;
};

class UnixListener;

// accept results, endlessly; streams only.
class UnixIncoming {
public:
    explicit UnixIncoming(const UnixListener& listener) : listener_(&listener) {}
    inline core::Option<io::Result<UnixStream>> next();
    const UnixListener& listener() const { return *listener_; }

private:
    const UnixListener* listener_;
};

class UnixListener {
public:
    explicit UnixListener(sys::unix_::net::Socket inner) : inner_(core::move(inner)) {}
    UnixListener(UnixListener&&) = default;
    UnixListener& operator=(UnixListener&&) = default;

    // socket, bind, listen with the kernel's largest backlog.
    ZEPH_EXPORT static io::Result<UnixListener> bind(::zeph::path::Path path);
    ZEPH_EXPORT static io::Result<UnixListener> bind_addr(const SocketAddr& addr);
    // accept4(SOCK_CLOEXEC), retried on EINTR.
    ZEPH_EXPORT io::Result<UnixAccept> accept() const;
    UnixIncoming incoming() const { return UnixIncoming(*this); }

    ZEPH_EXPORT io::Result<UnixListener> try_clone() const;
    ZEPH_EXPORT io::Result<SocketAddr> local_addr() const;
    io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
    io::Result<core::Option<io::Error>> take_error() const { return inner_.take_error(); }

    const sys::unix_::net::Socket& as_inner() const { return inner_; }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.as_fd(); }
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_raw_fd(); }
    static UnixListener from_raw_fd(os::fd::RawFd fd) { return UnixListener(sys::unix_::net::Socket::from_raw_fd(fd)); }

private:
    sys::unix_::net::Socket inner_;
};

inline core::Option<io::Result<UnixStream>> UnixIncoming::next() {
    io::Result<UnixAccept> r = listener_->accept();
    if (r.is_err()) return io::Result<UnixStream>(core::Err(core::move(r).unwrap_err_unchecked()));
    return io::Result<UnixStream>(core::Ok(core::move(r.unwrap_unchecked().stream)));
}

namespace internal {

// A new socket of type `ty` bound to the address; closed again on failure.
ZEPH_EXPORT io::Result<sys::unix_::net::Socket> bound(int ty, const RawSockaddrUn& raw, core::u32 len);
// getsockname / getpeername into a sockaddr_un, then from_parts.
ZEPH_EXPORT io::Result<SocketAddr> local_addr_of(const sys::unix_::net::Socket& s);
ZEPH_EXPORT io::Result<SocketAddr> peer_addr_of(const sys::unix_::net::Socket& s);
// The Debug form of a Unix socket: `name` { fd, local, and with `with_peer`
// peer }, each address shown only when it can be read.
ZEPH_EXPORT core::fmt::Result debug_socket(core::fmt::Formatter& f, core::Str name, const sys::unix_::net::Socket& s,
                                           bool with_peer);
// The sendmsg / recvmsg halves shared with the datagram socket. `to` (may
// be null) is the destination; `from` (may be null) receives the sender.
ZEPH_EXPORT io::Result<core::usize> send_with_ancillary(const sys::unix_::net::Socket& s,
                                                        core::Slice<const io::IoSlice> bufs, SocketAncillary& ancillary,
                                                        const RawSockaddrUn* to, core::u32 to_len);
ZEPH_EXPORT io::Result<core::usize> recv_with_ancillary(const sys::unix_::net::Socket& s,
                                                        core::Slice<io::IoSliceMut> bufs, SocketAncillary& ancillary,
                                                        RawSockaddrUn* from, core::u32* from_len,
                                                        bool* message_truncated);

}  // namespace internal

}  // namespace zeph::os::unix_::net

// zeph::io::copy (zeph/io/copy.hpp) reaches a stream's descriptor: a file
// copied into a stream goes through sendfile.
namespace zeph::io {
template <class T> struct CopyRead;
template <class T> struct CopyWrite;
template <> struct CopyRead<os::unix_::net::UnixStream> {
    static constexpr bool eligible = true;
    static sys::unix_::kernel_copy::CopyParams properties(const os::unix_::net::UnixStream& s) {
        return sys::unix_::kernel_copy::CopyParams{sys::unix_::kernel_copy::FdMeta::Socket(), s.as_raw_fd()};
    }
    static core::u64 min_limit(const os::unix_::net::UnixStream&) { return ~core::u64{0}; }
    template <class W> static Result<core::u64> drain_to(os::unix_::net::UnixStream&, W&, core::u64) {
        return core::Ok(core::u64{0});
    }
    static void taken(os::unix_::net::UnixStream&, core::u64) {}
};
template <> struct CopyWrite<os::unix_::net::UnixStream> {
    static constexpr bool eligible = true;
    static sys::unix_::kernel_copy::CopyParams properties(const os::unix_::net::UnixStream& s) {
        return sys::unix_::kernel_copy::CopyParams{sys::unix_::kernel_copy::FdMeta::Socket(), s.as_raw_fd()};
    }
    static Result<void> flush_buf(os::unix_::net::UnixStream&) { return core::Ok(); }
};
}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::os::unix_::net::UCred> {
    static Result fmt(const zeph::os::unix_::net::UCred& c, Formatter& f) {
        return f.debug_struct_field3_finish("UCred", "uid", c.uid, "gid", c.gid, "pid", c.pid);
    }
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::UnixStream> {
    ZEPH_EXPORT static Result fmt(const zeph::os::unix_::net::UnixStream& s, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::UnixAccept> {
    static Result fmt(const zeph::os::unix_::net::UnixAccept& a, Formatter& f) {
        return f.debug_struct_field2_finish("UnixAccept", "stream", a.stream, "addr", a.addr);
    }
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::UnixListener> {
    ZEPH_EXPORT static Result fmt(const zeph::os::unix_::net::UnixListener& l, Formatter& f);
};
