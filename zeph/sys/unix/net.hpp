// zeph::sys::unix_::net::Socket: one owned socket descriptor and the Linux
// socket calls on it, shared by the TCP, UDP and Unix-domain types.
//
//     Socket s = ZEPH_TRY(Socket::new_(addr, SOCK_STREAM));        // close-on-exec from birth
//     ZEPH_TRY(s.connect_timeout(addr, Duration::from_millis(50)));
//     usize n = ZEPH_TRY(s.send(bytes));                           // MSG_NOSIGNAL: never SIGPIPE
//     ZEPH_TRY(s.set_timeout(Duration::from_secs(1), SO_RCVTIMEO));
//
// Every descriptor is created with SOCK_CLOEXEC (and accepted with
// accept4(SOCK_CLOEXEC)); connect and accept retry on EINTR, no other call
// does. Options are read and written as the kernel's int unless stated.
// The send operations pass MSG_NOSIGNAL, so a peer that has gone gives
// EPIPE instead of the signal; `write`/`write_vectored` are the plain
// write(2)/writev(2), which the Unix-domain stream uses.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/time/duration.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/net/socket_addr.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/sys/unix/fd.hpp"

struct sockaddr;
struct sockaddr_storage;
struct msghdr;

namespace zeph::sys::unix_::net {

using ::zeph::os::fd::BorrowedFd;
using ::zeph::os::fd::OwnedFd;
using ::zeph::os::fd::RawFd;
using ::zeph::sys::unix_::fd::FileDesc;
using socklen = core::u32;

// The kernel form of a socket address to send: sockaddr_in or sockaddr_in6,
// with its length.
struct SockAddrBuf {
    alignas(8) core::u8 bytes[28];
    socklen len;
    const ::sockaddr* as_ptr() const { return reinterpret_cast<const ::sockaddr*>(bytes); }
};
ZEPH_EXPORT SockAddrBuf socket_addr_to_kernel(const ::zeph::net::SocketAddr& addr);

// A kernel address of the IP families as a SocketAddr. A length too short
// for the family panics (an assertion); another family is InvalidInput
// "invalid argument".
ZEPH_EXPORT io::Result<::zeph::net::SocketAddr> sockaddr_to_addr(const ::sockaddr_storage& storage, socklen len);

struct SocketPair;

class Socket {
public:
    explicit Socket(FileDesc fd) : fd_(core::move(fd)) {}
    Socket(Socket&&) = default;
    Socket& operator=(Socket&&) = default;

    // socket(family of addr, ty | SOCK_CLOEXEC, 0).
    ZEPH_EXPORT static io::Result<Socket> new_(const ::zeph::net::SocketAddr& addr, int ty);
    ZEPH_EXPORT static io::Result<Socket> new_raw(int family, int ty);
    // socketpair(family, ty | SOCK_CLOEXEC, 0).
    ZEPH_EXPORT static io::Result<SocketPair> new_pair(int family, int ty);
    // Takes ownership; panics on -1.
    static Socket from_raw_fd(RawFd fd, std::source_location caller = std::source_location::current()) {
        return Socket(FileDesc::from_raw_fd(fd, caller));
    }

    // bind / listen, not retried.
    ZEPH_EXPORT io::Result<void> bind_raw(const ::sockaddr* addr, socklen len) const;
    ZEPH_EXPORT io::Result<void> listen(int backlog) const;
    // connect, retried on EINTR.
    ZEPH_EXPORT io::Result<void> connect_raw(const ::sockaddr* addr, socklen len) const;
    // Non-blocking connect, then poll for completion until the deadline.
    ZEPH_EXPORT io::Result<void> connect_timeout(const ::zeph::net::SocketAddr& addr,
                                                 core::time::Duration timeout) const;
    // accept4(SOCK_CLOEXEC), retried on EINTR.
    ZEPH_EXPORT io::Result<Socket> accept(::sockaddr* storage, socklen* len) const;
    // A second owner: F_DUPFD_CLOEXEC at 3 or above.
    ZEPH_EXPORT io::Result<Socket> duplicate() const;

    // recv(flags); read is flags 0, peek MSG_PEEK.
    ZEPH_EXPORT io::Result<core::usize> recv_with_flags(core::Slice<core::u8> buf, int flags) const;
    io::Result<core::usize> read(core::Slice<core::u8> buf) const { return recv_with_flags(buf, 0); }
    ZEPH_EXPORT io::Result<core::usize> peek(core::Slice<core::u8> buf) const;
    io::Result<core::usize> read_vectored(core::Slice<io::IoSliceMut> bufs) const { return fd_.read_vectored(bufs); }
    // recvfrom into a sockaddr_storage; the sender's address is converted.
    ZEPH_EXPORT io::Result<core::usize> recv_from(core::Slice<core::u8> buf, int flags,
                                                  ::zeph::net::SocketAddr& from) const;
    // send(MSG_NOSIGNAL).
    ZEPH_EXPORT io::Result<core::usize> send(core::Slice<const core::u8> buf) const;
    // sendmsg(MSG_NOSIGNAL) over the slices.
    ZEPH_EXPORT io::Result<core::usize> send_vectored(core::Slice<const io::IoSlice> bufs) const;
    // sendto(MSG_NOSIGNAL).
    ZEPH_EXPORT io::Result<core::usize> send_to(core::Slice<const core::u8> buf, const ::sockaddr* addr,
                                                socklen len) const;
    // recvmsg / sendmsg with the given flags.
    ZEPH_EXPORT io::Result<core::usize> recv_msg(::msghdr& msg, int flags) const;
    ZEPH_EXPORT io::Result<core::usize> send_msg(const ::msghdr& msg, int flags) const;
    // The plain write(2)/writev(2).
    io::Result<core::usize> write(core::Slice<const core::u8> buf) const { return fd_.write(buf); }
    io::Result<core::usize> write_vectored(core::Slice<const io::IoSlice> bufs) const {
        return fd_.write_vectored(bufs);
    }

    // SO_RCVTIMEO or SO_SNDTIMEO; zero is refused with "cannot set a 0
    // duration timeout", None clears it.
    ZEPH_EXPORT io::Result<void> set_timeout(core::Option<core::time::Duration> dur, int kind) const;
    ZEPH_EXPORT io::Result<core::Option<core::time::Duration>> timeout(int kind) const;
    // The two kinds by name, as every socket type offers them.
    ZEPH_EXPORT io::Result<void> set_read_timeout(core::Option<core::time::Duration> dur) const;
    ZEPH_EXPORT io::Result<void> set_write_timeout(core::Option<core::time::Duration> dur) const;
    ZEPH_EXPORT io::Result<core::Option<core::time::Duration>> read_timeout() const;
    ZEPH_EXPORT io::Result<core::Option<core::time::Duration>> write_timeout() const;
    // shutdown(how) with SHUT_RD, SHUT_WR or SHUT_RDWR.
    ZEPH_EXPORT io::Result<void> shutdown(int how) const;
    // SO_LINGER: whole seconds, saturated at the kernel's int.
    ZEPH_EXPORT io::Result<void> set_linger(core::Option<core::time::Duration> linger) const;
    ZEPH_EXPORT io::Result<core::Option<core::time::Duration>> linger() const;
    ZEPH_EXPORT io::Result<void> set_nodelay(bool nodelay) const;
    ZEPH_EXPORT io::Result<bool> nodelay() const;
    ZEPH_EXPORT io::Result<void> set_quickack(bool quickack) const;
    ZEPH_EXPORT io::Result<bool> quickack() const;
    ZEPH_EXPORT io::Result<void> set_passcred(bool passcred) const;
    ZEPH_EXPORT io::Result<bool> passcred() const;
    ZEPH_EXPORT io::Result<void> set_mark(core::u32 mark) const;
    io::Result<void> set_nonblocking(bool nonblocking) const { return fd_.set_nonblocking(nonblocking); }
    // SO_ERROR: None for 0, else that error.
    ZEPH_EXPORT io::Result<core::Option<io::Error>> take_error() const;

    // getsockopt/setsockopt of an int (bool as 0/1).
    ZEPH_EXPORT io::Result<void> setsockopt_int(int level, int name, int value) const;
    ZEPH_EXPORT io::Result<int> getsockopt_int(int level, int name) const;
    ZEPH_EXPORT io::Result<void> setsockopt_raw(int level, int name, const void* value, socklen len) const;
    ZEPH_EXPORT io::Result<socklen> getsockopt_raw(int level, int name, void* value, socklen len) const;

    const FileDesc& as_inner() const { return fd_; }
    const FileDesc& file_desc() const { return fd_; }
    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    BorrowedFd as_fd() const { return fd_.as_fd(); }
    RawFd into_raw_fd() && { return core::move(fd_).into_raw_fd(); }
    FileDesc into_inner() && { return core::move(fd_); }

private:
    FileDesc fd_;
};

struct SocketPair {
    Socket first;
    Socket second;
};

}  // namespace zeph::sys::unix_::net
