// Unix-domain streams: bind, connect and accept on a path, the addresses
// of both ends, peek, pairs, shutdown, time-outs and clones, peer
// credentials (ours and a Python peer's), a Python stream peer, incoming,
// a failed connect leaving no descriptor open, SIGPIPE on a write to a
// departed peer at the default action, and the Debug forms.
#include "zeph/os/unix/net/stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alloc/vec/vec.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/python.hpp"
#include "tests/zeph/net/net_test_support.hpp"
#include "tests/zeph/os/unix/net/unix_net_test_support.hpp"

using core::Str;
using core::u8;
using core::usize;
using core::time::Duration;
using net_test::bytes;
using unix_net_test::path_of;
using zeph::io::ErrorKind;
using zeph::os::unix_::net::Shutdown;
using zeph::os::unix_::net::UCred;
using zeph::os::unix_::net::UnixAccept;
using zeph::os::unix_::net::UnixListener;
using zeph::os::unix_::net::UnixStream;
using zeph::os::unix_::net::UnixStreamPair;
using zeph::path::Path;

TEST_CASE(connect_accept_and_addresses) {
    char path[256];
    unix_net_test::temp_path(path, "stream.sock");
    UnixListener l = UnixListener::bind(path_of(path)).unwrap();
    UnixStream c = UnixStream::connect(path_of(path)).unwrap();
    UnixAccept a = l.accept().unwrap();
    CHECK(a.addr.is_unnamed());  // the client never bound
    CHECK(c.local_addr().unwrap().is_unnamed());
    CHECK(c.peer_addr().unwrap().as_pathname().unwrap() == path_of(path));
    CHECK(a.stream.local_addr().unwrap().as_pathname().unwrap() == path_of(path));

    c.write_all(bytes("over unix")).unwrap();
    u8 buf[16];
    CHECK_EQ(a.stream.peek(core::Slice<u8>(buf, 4)).unwrap(), 4u);
    a.stream.read_exact(core::Slice<u8>(buf, 9)).unwrap();
    CHECK(::memcmp(buf, "over unix", 9) == 0);
    c.shutdown(Shutdown::Write).unwrap();
    alloc::vec::Vec<u8> rest;
    CHECK_EQ(a.stream.read_to_end(rest).unwrap(), 0u);

    // Both ends close-on-exec; clones too.
    CHECK((::fcntl(a.stream.as_raw_fd(), F_GETFD) & FD_CLOEXEC) != 0);
    UnixStream copy = a.stream.try_clone().unwrap();
    CHECK(copy.as_raw_fd() >= 3 && (::fcntl(copy.as_raw_fd(), F_GETFD) & FD_CLOEXEC) != 0);

    CHECK_TEXT(alloc::fmt::format<"UnixStream {{ fd: {}, local: (unnamed), peer: \"{}\" (pathname) }}">(
                   c.as_raw_fd(), Str::from_c_str(path)),
               alloc::fmt::format<"{:?}">(c));
    CHECK_TEXT(
        alloc::fmt::format<"UnixListener {{ fd: {}, local: \"{}\" (pathname) }}">(l.as_raw_fd(), Str::from_c_str(path)),
        alloc::fmt::format<"{:?}">(l));

    // incoming: two clients, two accepted streams.
    UnixStream c1 = UnixStream::connect(path_of(path)).unwrap();
    UnixStream c2 = UnixStream::connect_addr(l.local_addr().unwrap()).unwrap();
    auto in = l.incoming();
    for (int i = 0; i < 2; ++i) CHECK(in.next().unwrap().is_ok());
    ::unlink(path);

    // A failed connect closes its socket.
    const int before = unix_net_test::open_fd_count();
    auto missing = UnixStream::connect(path_of(path));
    CHECK(missing.is_err() && missing.unwrap_err_unchecked().kind() == ErrorKind::NotFound);
    CHECK_EQ(unix_net_test::open_fd_count(), before);
    // A failed bind too (the path's directory does not exist).
    auto no_dir = UnixListener::bind(Path("/nonexistent-zeph-dir/x.sock"));
    CHECK(no_dir.is_err());
    CHECK_EQ(unix_net_test::open_fd_count(), before);
}

TEST_CASE(pairs_options_and_credentials) {
    UnixStreamPair p = UnixStream::pair().unwrap();
    p.first.write_all(bytes("ab")).unwrap();
    u8 buf[2];
    p.second.read_exact(buf).unwrap();
    CHECK(buf[0] == 'a' && buf[1] == 'b');

    const UCred me = p.first.peer_cred().unwrap();
    CHECK(me.uid == ::getuid() && me.gid == ::getgid());
    CHECK(me.pid.is_some() && me.pid.unwrap() == ::getpid());
    CHECK_TEXT(alloc::fmt::format<"UCred {{ uid: {}, gid: {}, pid: Some({}) }}">(me.uid, me.gid, ::getpid()),
               alloc::fmt::format<"{:?}">(me));

    p.first.set_read_timeout(Duration::from_millis(20)).unwrap();
    CHECK(p.first.read_timeout().unwrap().is_some());
    CHECK(p.first.read(buf).unwrap_err().kind() == ErrorKind::WouldBlock);
    CHECK(p.first.set_write_timeout(Duration()).unwrap_err().kind() == ErrorKind::InvalidInput);
    p.first.set_write_timeout(core::None).unwrap();
    CHECK(p.first.write_timeout().unwrap().is_none());
    p.first.set_nonblocking(true).unwrap();
    CHECK(p.first.read(buf).unwrap_err().kind() == ErrorKind::WouldBlock);
    CHECK(p.first.take_error().unwrap().is_none());
    p.first.set_passcred(true).unwrap();
    CHECK(p.first.passcred().unwrap());
    // SO_MARK needs CAP_NET_ADMIN: set where permitted, refused otherwise.
    auto mark = p.first.set_mark(7);
    CHECK(mark.is_ok() || mark.unwrap_err().kind() == ErrorKind::PermissionDenied);
    if (mark.is_ok()) CHECK_EQ(p.first.as_inner().getsockopt_int(SOL_SOCKET, SO_MARK).unwrap(), 7);
}

TEST_CASE(python_stream_peer_and_peer_credentials) {
    char path[256];
    unix_net_test::temp_path(path, "py-stream.sock");
    UnixListener l = UnixListener::bind(path_of(path)).unwrap();
    const char* args[] = {path, nullptr};
    // Python connects, reports the pid it sees for us through SO_PEERCRED,
    // and echoes one message back reversed.
    zt_support::PyChild py = zt_support::spawn_python(
        "import socket, struct, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.settimeout(10)\n"
        "s.connect(sys.argv[1])\n"
        "pid, uid, gid = struct.unpack('3i', s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))\n"
        "print(pid, flush=True)\n"
        "data = s.recv(100)\n"
        "s.sendall(data[::-1])\n"
        "s.close()\n",
        args);
    UnixAccept a = l.accept().unwrap();
    const UCred them = a.stream.peer_cred().unwrap();
    CHECK_EQ(them.pid.unwrap(), py.pid);
    char line[32];
    CHECK(py.read_line(line, sizeof line));
    CHECK_EQ(::atoi(line), ::getpid());
    a.stream.write_all(bytes("stressed")).unwrap();
    a.stream.set_read_timeout(Duration::from_secs(10)).unwrap();
    alloc::vec::Vec<u8> back;
    a.stream.read_to_end(back).unwrap();
    CHECK_EQ(Str(reinterpret_cast<const char*>(back.as_ptr()), back.len()), "desserts");
    CHECK_EQ(py.finish(), 0);
    ::unlink(path);
}

// The stream's write is the plain write(2): with SIGPIPE at its default a
// write to a departed peer ends the process; ignored, it is BrokenPipe.
TEST_CASE(sigpipe_on_a_departed_peer) {
    zt::ChildResult killed = zt::run_in_child([] {
        ::signal(SIGPIPE, SIG_DFL);
        UnixStreamPair p = UnixStream::pair().unwrap();
        { UnixStream gone = core::move(p.second); }
        (void)p.first.write(bytes("x"));
        ::printf("survived\n");
    });
    CHECK(!killed.exited && killed.signal == SIGPIPE);
    zt::ChildResult ignored = zt::run_in_child([] {
        ::signal(SIGPIPE, SIG_IGN);
        UnixStreamPair p = UnixStream::pair().unwrap();
        { UnixStream gone = core::move(p.second); }
        ::printf("%s\n", p.first.write(bytes("x")).unwrap_err().kind() == ErrorKind::BrokenPipe ? "pipe" : "other");
    });
    CHECK(ignored.exited && ignored.status == 0);
    CHECK_EQ(ignored.out_str(), "pipe\n");
}
