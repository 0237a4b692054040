// Unix-domain datagrams: send_to/recv_from between bound sockets, an
// unnamed sender (kernel length 0), peek_from, connect with send/recv,
// pairs, abstract names, a Python datagram peer, and send_to never raising
// SIGPIPE.
#include "zeph/os/unix/net/datagram.hpp"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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
using zeph::os::unix_::net::SocketAddr;
using zeph::os::unix_::net::UnixDatagram;
using zeph::os::unix_::net::UnixRecvFrom;
using zeph::path::Path;

// A receiver sees the path its sender bound, so both sockets are bound before the addresses are
// compared. Binding creates a socket file that outlives the descriptor, hence the unlinks at the
// end.
TEST_CASE(datagrams_between_paths_and_unnamed) {
    char a_path[256], b_path[256];
    unix_net_test::temp_path(a_path, "dgram-a.sock");
    unix_net_test::temp_path(b_path, "dgram-b.sock");
    UnixDatagram a = UnixDatagram::bind(path_of(a_path)).unwrap();
    UnixDatagram b = UnixDatagram::bind(path_of(b_path)).unwrap();
    b.set_read_timeout(Duration::from_secs(5)).unwrap();

    CHECK_EQ(a.send_to(bytes("hi b"), path_of(b_path)).unwrap(), 4u);
    u8 buf[16];
    // The peek must report the sender as well as the length and leave the datagram for the
    // recv_from that follows.
    UnixRecvFrom peeked = b.peek_from(buf).unwrap();
    CHECK(peeked.len == 4 && peeked.addr.as_pathname().unwrap() == path_of(a_path));
    UnixRecvFrom got = b.recv_from(buf).unwrap();
    CHECK(got.len == 4 && ::memcmp(buf, "hi b", 4) == 0);
    CHECK(got.addr.as_pathname().unwrap() == path_of(a_path));

    // From an unbound socket the kernel reports length 0: unnamed.
    UnixDatagram anon = UnixDatagram::unbound().unwrap();
    // Sends to an address object read back from b, where the earlier send_to took a path.
    anon.send_to_addr(bytes("anon"), b.local_addr().unwrap()).unwrap();
    UnixRecvFrom from_anon = b.recv_from(buf).unwrap();
    CHECK(from_anon.addr.is_unnamed());

    // Gives a the default destination that send needs. The Debug text checked below also relies on
    // it, since it shows a peer.
    a.connect(path_of(b_path)).unwrap();
    CHECK(a.peer_addr().unwrap().as_pathname().unwrap() == path_of(b_path));
    a.send(bytes("connected")).unwrap();
    CHECK_EQ(b.recv(buf).unwrap(), 9u);
    CHECK_TEXT(alloc::fmt::format<"UnixDatagram {{ fd: {}, local: \"{}\" (pathname), peer: \"{}\" (pathname) }}">(
                   a.as_raw_fd(), Str::from_c_str(a_path), Str::from_c_str(b_path)),
               alloc::fmt::format<"{:?}">(a));

    // The two ends of a pair are connected to each other from the start, so send works without a
    // bind or a path.
    auto p = UnixDatagram::pair().unwrap();
    p.first.send(bytes("pair")).unwrap();
    CHECK_EQ(p.second.recv(buf).unwrap(), 4u);

    // Ten bytes with no terminating NUL: an abstract name is delimited by its length, and a
    // trailing NUL would become part of it.
    const u8 name[] = {'z', 'e', 'p', 'h', '-', 'd', 'g', 'r', 'a', 'm'};
    UnixDatagram abs = UnixDatagram::bind_addr(SocketAddr::from_abstract_namespace(name).unwrap()).unwrap();
    // The address comes back from the kernel, so the datagram arrives just when local_addr kept
    // the name's exact bytes and length. No file stands behind the name, so there is nothing to
    // unlink for it.
    anon.send_to_addr(bytes("abs"), abs.local_addr().unwrap()).unwrap();
    CHECK_EQ(abs.recv(buf).unwrap(), 3u);
    ::unlink(a_path);
    ::unlink(b_path);
}

// The socket is bound before the script starts, because the script sends to that path at once and
// would fail if it did not exist. The script binds a path too; without one its datagram would
// carry no address to reply to.
TEST_CASE(python_datagram_peer) {
    char ours[256], theirs[256];
    unix_net_test::temp_path(ours, "ours.sock");
    unix_net_test::temp_path(theirs, "theirs.sock");
    UnixDatagram s = UnixDatagram::bind(path_of(ours)).unwrap();
    s.set_read_timeout(Duration::from_secs(10)).unwrap();
    // The script sees these as argv[1], the path it sends to, and argv[2], the path it binds.
    const char* args[] = {ours, theirs, nullptr};
    zt_support::PyChild py = zt_support::spawn_python(
        "import socket, sys\n"
        "u = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); u.settimeout(10)\n"
        "u.bind(sys.argv[2])\n"
        "u.sendto(b'ping', sys.argv[1])\n"
        "data, addr = u.recvfrom(100)\n"
        "print(data.decode(), addr, flush=True)\n",
        args);
    u8 buf[16];
    UnixRecvFrom got = s.recv_from(buf).unwrap();
    CHECK(got.len == 4 && ::memcmp(buf, "ping", 4) == 0);
    CHECK(got.addr.as_pathname().unwrap() == path_of(theirs));
    // Replies to the address as received, which checks that it works as a destination and not just
    // as text.
    s.send_to_addr(bytes("pong"), got.addr).unwrap();
    char line[512];
    CHECK(py.read_line(line, sizeof line));
    char want[512];
    ::snprintf(want, sizeof want, "pong %s", ours);
    // The script prints the data, a space and the sender's address, so a match also shows that
    // Python saw this socket under its bound path.
    CHECK_EQ(Str::from_c_str(line), Str::from_c_str(want));
    CHECK_EQ(py.finish(), 0);
    ::unlink(ours);
    ::unlink(theirs);
}

// Runs in a child process because the signal disposition is process-wide and a raised SIGPIPE
// would kill the process. The default action is set first, so that an ignored signal cannot hide
// one.
TEST_CASE(send_to_never_raises_sigpipe) {
    zt::ChildResult r = zt::run_in_child([] {
        ::signal(SIGPIPE, SIG_DFL);
        char path[256];
        unix_net_test::temp_path(path, "pipe.sock");
        UnixDatagram target = UnixDatagram::bind(path_of(path)).unwrap();
        UnixDatagram s = UnixDatagram::unbound().unwrap();
        // With its write side shut down, the socket gets a broken pipe error on sending. The
        // target stays bound, so a missing destination cannot be the cause.
        s.shutdown(Shutdown::Write).unwrap();
        auto e = s.send_to(bytes("x"), path_of(path));
        ::printf("%s\n", e.is_err() && e.unwrap_err_unchecked().kind() == ErrorKind::BrokenPipe ? "pipe" : "other");
        ::unlink(path);
    });
    // Death by SIGPIPE would fail this check, as the child would not have exited normally; the
    // printed word then confirms the error kind.
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "pipe\n");
}
