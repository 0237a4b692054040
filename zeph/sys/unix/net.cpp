/*
 * Carries out the socket calls on an owned descriptor and turns each failed call into an io::Error
 * built from errno. Calls that report only success or failure go through cvt, the ones repeated on
 * EINTR through cvt_r, and byte transfers through cvt_count. Addresses are converted to kernel
 * form on the way out and back into a SocketAddr on the way in, while the typed option methods all
 * end in setsockopt_raw or getsockopt_raw. Timed connect is the one operation of several steps: it
 * switches the blocking mode, polls against a deadline and reads the pending socket error.
 */
#include "zeph/sys/unix/net.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/panicking.hpp"
#include "core/try.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/time.hpp"
#include "zeph/time.hpp"

namespace zeph::sys::unix_::net {

using core::usize;
using core::time::Duration;
using zeph::net::SocketAddr;

namespace {

constexpr int INT_MAX_ = 0x7fff'ffff;

// The count of a successful transfer call.
io::Result<usize> cvt_count(ssize_t n) {
    // Zero is a success here, as at the end of a stream. EINTR is returned like any other error,
    // so a caller that wants a retry must do it.
    if (n == -1) return core::Err(io::Error::last_os_error());
    return core::Ok(static_cast<usize>(n));
}

}  // namespace

// The IPv4 form takes 16 of the 28 bytes and the IPv6 form all of them. After an IPv4 address the
// rest of the buffer stays uninitialized, so pass the address on only together with len.
SockAddrBuf socket_addr_to_kernel(const SocketAddr& addr) {
    SockAddrBuf buf;
    if (addr.is_ipv4()) {
        const ::sockaddr_in in = addr.v4_unchecked().into_inner();
        __builtin_memcpy(buf.bytes, &in, sizeof in);
        buf.len = sizeof in;
    } else {
        const ::sockaddr_in6 in6 = addr.v6_unchecked().into_inner();
        __builtin_memcpy(buf.bytes, &in6, sizeof in6);
        buf.len = sizeof in6;
    }
    return buf;
}

io::Result<Socket> Socket::new_(const SocketAddr& addr, int ty) {
    return new_raw(addr.is_ipv4() ? AF_INET : AF_INET6, ty);
}

io::Result<Socket> Socket::new_raw(int family, int ty) {
    // Setting close-on-exec in the same call leaves no gap in which another thread could fork and
    // exec with the descriptor open. On failure the macro returns first, so from_raw_fd never sees
    // -1, on which it panics.
    const int fd = ZEPH_TRY(cvt(::socket(family, ty | SOCK_CLOEXEC, 0)));
    return core::Ok(Socket::from_raw_fd(fd));
}

io::Result<SocketPair> Socket::new_pair(int family, int ty) {
    int fds[2];
    ZEPH_TRY(cvt(::socketpair(family, ty | SOCK_CLOEXEC, 0, fds)));
    return core::Ok(SocketPair{Socket::from_raw_fd(fds[0]), Socket::from_raw_fd(fds[1])});
}

io::Result<void> Socket::bind_raw(const ::sockaddr* addr, socklen len) const {
    ZEPH_TRY(cvt(::bind(as_raw_fd(), addr, len)));
    return core::Ok();
}

io::Result<void> Socket::listen(int backlog) const {
    ZEPH_TRY(cvt(::listen(as_raw_fd(), backlog)));
    return core::Ok();
}

io::Result<void> Socket::connect_raw(const ::sockaddr* addr, socklen len) const {
    ZEPH_TRY(cvt_r([&] { return ::connect(as_raw_fd(), addr, len); }));
    return core::Ok();
}

// Starts the connect in non-blocking mode, then waits for the socket to become writable. The
// socket is left in blocking mode, whatever mode it had before, unless switching back fails.
io::Result<void> Socket::connect_timeout(const SocketAddr& addr, Duration timeout) const {
    const SockAddrBuf a = socket_addr_to_kernel(addr);
    ZEPH_TRY(set_nonblocking(true));
    const int r = ::connect(as_raw_fd(), a.as_ptr(), a.len);
    // Saved at once, because the mode switch below may overwrite errno.
    const int connect_errno = r == -1 ? errno : 0;
    // Comes before the result is looked at, so that none of the later returns leaves the socket
    // non-blocking.
    ZEPH_TRY(set_nonblocking(false));
    if (r == 0) return core::Ok();
    // EINPROGRESS means the attempt is still running; any other error is final. The zero check
    // follows only now, so a connect that finishes at once succeeds even with a zero timeout.
    if (connect_errno != EINPROGRESS) return core::Err(io::Error::from_raw_os_error(connect_errno));
    if (timeout.is_zero())
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "cannot set a 0 duration timeout"));

    const zeph::time::Instant start = zeph::time::Instant::now();
    for (;;) {
        // Measured from the start on every turn, so interrupted or shortened polls do not lengthen
        // the total wait.
        const Duration elapsed = start.elapsed();
        if (timeout <= elapsed) return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::TimedOut, "connection timed out"));
        const Duration left = timeout - elapsed;
        core::u64 secs_ms = 0;
        // Seconds and milliseconds saturate instead of wrapping: 2.5 s left gives 2000 + 500 =
        // 2500 ms. Thirty days are 2,592,000,000 ms, above the int limit of poll, so that wait is
        // cut to 2,147,483,647 ms and the loop polls again for the rest.
        if (__builtin_mul_overflow(left.as_secs(), core::u64{1000}, &secs_ms)) secs_ms = ~core::u64{0};
        const core::u64 sub_ms = left.subsec_nanos() / 1'000'000;
        core::u64 ms = 0;
        if (__builtin_add_overflow(secs_ms, sub_ms, &ms)) ms = ~core::u64{0};
        if (ms > static_cast<core::u64>(INT_MAX_)) ms = INT_MAX_;
        if (ms == 0) ms = 1;  // less than 1 ms left: wait 1 ms rather than spin

        ::pollfd p = {as_raw_fd(), POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(ms));
        if (n == -1) {
            io::Error e = io::Error::last_os_error();
            if (e.is_interrupted()) continue;
            return core::Err(core::move(e));
        }
        // Nothing is decided here: the check at the top of the loop tells a real timeout from a
        // poll that was cut short.
        if (n == 0) continue;
        // A refused connect is reported with POLLHUP, and its reason has to be fetched from
        // SO_ERROR.
        if (p.revents & POLLHUP) {
            core::Option<io::Error> pending = ZEPH_TRY(take_error());
            if (pending.is_some()) return core::Err(core::move(pending).unwrap_unchecked());
            return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::Uncategorized, "no error set after POLLHUP"));
        }
        return core::Ok();
    }
}

io::Result<Socket> Socket::accept(::sockaddr* storage, socklen* len) const {
    const int fd = ZEPH_TRY(cvt_r([&] { return ::accept4(as_raw_fd(), storage, len, SOCK_CLOEXEC); }));
    return core::Ok(Socket::from_raw_fd(fd));
}

// Both descriptors refer to the same open socket, so options and the blocking mode set through one
// also hold for the other.
io::Result<Socket> Socket::duplicate() const {
    FileDesc fd = ZEPH_TRY(fd_.duplicate());
    return core::Ok(Socket(core::move(fd)));
}

io::Result<usize> Socket::recv_with_flags(core::Slice<core::u8> buf, int flags) const {
    // A longer buffer is cut, not refused, so a caller that needs it filled must loop on the
    // returned count.
    const usize len = buf.len() < fd::READ_LIMIT ? buf.len() : fd::READ_LIMIT;
    return cvt_count(::recv(as_raw_fd(), buf.data(), len, flags));
}

io::Result<usize> Socket::peek(core::Slice<core::u8> buf) const { return recv_with_flags(buf, MSG_PEEK); }

io::Result<usize> Socket::recv_from(core::Slice<core::u8> buf, int flags, SocketAddr& from) const {
    ::sockaddr_storage storage;
    ::socklen_t len = sizeof storage;
    const usize n = ZEPH_TRY(cvt_count(
        ::recvfrom(as_raw_fd(), buf.data(), buf.len(), flags, reinterpret_cast<::sockaddr*>(&storage), &len)));
    // The caller's address changes only if the conversion succeeds. By then the data has been
    // received, so on an address error its length is lost, and the data too unless the flags hold
    // MSG_PEEK.
    from = ZEPH_TRY(sockaddr_to_addr(storage, len));
    return core::Ok(n);
}

io::Result<usize> Socket::send(core::Slice<const core::u8> buf) const {
    const usize len = buf.len() < fd::READ_LIMIT ? buf.len() : fd::READ_LIMIT;
    return cvt_count(::send(as_raw_fd(), buf.data(), len, MSG_NOSIGNAL));
}

io::Result<usize> Socket::send_vectored(core::Slice<const io::IoSlice> bufs) const {
    ::msghdr msg{};
    // The field is not const because recvmsg uses the same struct; sendmsg only reads the slices.
    msg.msg_iov = const_cast<::iovec*>(io::iovec_ptr(bufs));
    // Slices past the limit are left out of this call, and the returned count shows the caller
    // where to go on.
    msg.msg_iovlen = static_cast<int>(bufs.len() < fd::MAX_IOV ? bufs.len() : fd::MAX_IOV);
    return cvt_count(::sendmsg(as_raw_fd(), &msg, MSG_NOSIGNAL));
}

io::Result<usize> Socket::send_to(core::Slice<const core::u8> buf, const ::sockaddr* addr, socklen len) const {
    return cvt_count(::sendto(as_raw_fd(), buf.data(), buf.len(), MSG_NOSIGNAL, addr, len));
}

io::Result<usize> Socket::recv_msg(::msghdr& msg, int flags) const {
    return cvt_count(::recvmsg(as_raw_fd(), &msg, flags));
}

io::Result<usize> Socket::send_msg(const ::msghdr& msg, int flags) const {
    // The flags pass through unchanged: MSG_NOSIGNAL is added by the other send methods but not
    // here.
    return cvt_count(::sendmsg(as_raw_fd(), &msg, flags));
}

io::Result<void> Socket::setsockopt_raw(int level, int name, const void* value, socklen len) const {
    ZEPH_TRY(cvt(::setsockopt(as_raw_fd(), level, name, value, len)));
    return core::Ok();
}

io::Result<socklen> Socket::getsockopt_raw(int level, int name, void* value, socklen len) const {
    ::socklen_t l = len;
    // The length goes in as the room at value and comes back as the number of bytes the kernel
    // wrote.
    ZEPH_TRY(cvt(::getsockopt(as_raw_fd(), level, name, value, &l)));
    return core::Ok(static_cast<socklen>(l));
}

io::Result<void> Socket::setsockopt_int(int level, int name, int value) const {
    return setsockopt_raw(level, name, &value, sizeof value);
}

io::Result<int> Socket::getsockopt_int(int level, int name) const {
    int value = 0;
    ZEPH_TRY(getsockopt_raw(level, name, &value, sizeof value));
    return core::Ok(value);
}

io::Result<void> Socket::set_timeout(core::Option<Duration> dur, int kind) const {
    // The kernel takes a zero timeval as no timeout at all, so a zero duration would mean the
    // opposite of what it says.
    if (dur.is_some() && dur.unwrap_unchecked().is_zero())
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "cannot set a 0 duration timeout"));
    const ::timeval tv = time::timeout_to_timeval(dur);
    return setsockopt_raw(SOL_SOCKET, kind, &tv, sizeof tv);
}

io::Result<core::Option<Duration>> Socket::timeout(int kind) const {
    ::timeval tv{};
    ZEPH_TRY(getsockopt_raw(SOL_SOCKET, kind, &tv, sizeof tv));
    return core::Ok(time::timeval_to_timeout(tv));
}

io::Result<void> Socket::set_read_timeout(core::Option<Duration> dur) const { return set_timeout(dur, SO_RCVTIMEO); }
io::Result<void> Socket::set_write_timeout(core::Option<Duration> dur) const { return set_timeout(dur, SO_SNDTIMEO); }
io::Result<core::Option<Duration>> Socket::read_timeout() const { return timeout(SO_RCVTIMEO); }
io::Result<core::Option<Duration>> Socket::write_timeout() const { return timeout(SO_SNDTIMEO); }

// Acts on the connection, not just this descriptor: duplicates are affected too, and the
// descriptor stays open.
io::Result<void> Socket::shutdown(int how) const {
    ZEPH_TRY(cvt(::shutdown(as_raw_fd(), how)));
    return core::Ok();
}

io::Result<void> Socket::set_linger(core::Option<Duration> linger) const {
    ::linger l{};
    // None leaves l_onoff at 0, which turns lingering off. Fractions of a second are dropped: 1.9
    // s becomes 1, and 500 ms becomes 0 with lingering still on, which makes closing a TCP socket
    // reset the connection.
    if (linger.is_some()) {
        l.l_onoff = 1;
        // Saturated: a longer time must not wrap into a short or negative one.
        const core::u64 secs = linger.unwrap_unchecked().as_secs();
        l.l_linger = secs > static_cast<core::u64>(INT_MAX_) ? INT_MAX_ : static_cast<int>(secs);
    }
    return setsockopt_raw(SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

io::Result<core::Option<Duration>> Socket::linger() const {
    ::linger l{};
    ZEPH_TRY(getsockopt_raw(SOL_SOCKET, SO_LINGER, &l, sizeof l));
    // None means lingering is off, which differs from a linger time of zero seconds.
    if (l.l_onoff == 0) return core::Ok(core::Option<Duration>());
    return core::Ok(core::Option<Duration>(Duration::from_secs(static_cast<core::u32>(l.l_linger))));
}

io::Result<void> Socket::set_nodelay(bool nodelay) const { return setsockopt_int(IPPROTO_TCP, TCP_NODELAY, nodelay); }
io::Result<bool> Socket::nodelay() const { return core::Ok(ZEPH_TRY(getsockopt_int(IPPROTO_TCP, TCP_NODELAY)) != 0); }
// Not a lasting setting: the kernel may leave quick-ack mode again by itself.
io::Result<void> Socket::set_quickack(bool quickack) const {
    return setsockopt_int(IPPROTO_TCP, TCP_QUICKACK, quickack);
}
io::Result<bool> Socket::quickack() const { return core::Ok(ZEPH_TRY(getsockopt_int(IPPROTO_TCP, TCP_QUICKACK)) != 0); }
io::Result<void> Socket::set_passcred(bool passcred) const { return setsockopt_int(SOL_SOCKET, SO_PASSCRED, passcred); }
io::Result<bool> Socket::passcred() const { return core::Ok(ZEPH_TRY(getsockopt_int(SOL_SOCKET, SO_PASSCRED)) != 0); }
io::Result<void> Socket::set_mark(core::u32 mark) const {
    // The cast keeps all 32 bits, so a mark of 0xFFFFFFFF travels as -1 and arrives unchanged.
    return setsockopt_int(SOL_SOCKET, SO_MARK, static_cast<int>(mark));
}

// Reading SO_ERROR also clears it, so a second call gives None unless a new error has come up. An
// Err result means the query itself failed, not the socket's earlier operation.
io::Result<core::Option<io::Error>> Socket::take_error() const {
    const int e = ZEPH_TRY(getsockopt_int(SOL_SOCKET, SO_ERROR));
    if (e == 0) return core::Ok(core::Option<io::Error>());
    return core::Ok(core::Option<io::Error>(io::Error::from_raw_os_error(e)));
}

// The family picks the target struct, and the length must cover it before it is copied: at least
// 16 bytes for IPv4 and 28 for IPv6.
io::Result<SocketAddr> sockaddr_to_addr(const ::sockaddr_storage& storage, socklen len) {
    switch (storage.ss_family) {
        case AF_INET: {
            if (len < sizeof(::sockaddr_in))
                core::panicking::panic("assertion failed: len as usize >= mem::size_of::<c::sockaddr_in>()");
            ::sockaddr_in in;
            __builtin_memcpy(&in, &storage, sizeof in);
            return core::Ok(SocketAddr(zeph::net::SocketAddrV4::from_inner(in)));
        }
        case AF_INET6: {
            if (len < sizeof(::sockaddr_in6))
                core::panicking::panic("assertion failed: len as usize >= mem::size_of::<c::sockaddr_in6>()");
            ::sockaddr_in6 in6;
            __builtin_memcpy(&in6, &storage, sizeof in6);
            return core::Ok(SocketAddr(zeph::net::SocketAddrV6::from_inner(in6)));
        }
        default: return core::Err(io::Error::from_static_message(io::error::INVALID_ARGUMENT));
    }
}

}  // namespace zeph::sys::unix_::net
