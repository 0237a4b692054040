// Ancillary data: the buffer layout of add_fds/add_creds and a failed add
// leaving it untouched; the hand-written walk on corrupt headers (short,
// overrunning, zero-length) and unknown messages; and real transfers:
// descriptors and credentials between our sockets, a truncating buffer
// (flag set, close-on-exec, no descriptor left open), an SCM_TIMESTAMP
// before SCM_RIGHTS, and Python's send_fds/recv_fds both ways.
#include "zeph/os/unix/net/ancillary.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/support/python.hpp"
#include "tests/support/rng.hpp"
#include "tests/zeph/net/net_test_support.hpp"
#include "tests/zeph/os/unix/net/unix_net_test_support.hpp"
#include "zeph/os/unix/net/datagram.hpp"
#include "zeph/os/unix/net/stream.hpp"

using core::Str;
using core::u8;
using core::usize;
using zeph::io::IoSlice;
using zeph::io::IoSliceMut;
using zeph::os::fd::RawFd;
using zeph::os::unix_::net::AncillaryData;
using zeph::os::unix_::net::Messages;
using zeph::os::unix_::net::SocketAncillary;
using zeph::os::unix_::net::SocketCred;
using zeph::os::unix_::net::UnixDatagram;
using zeph::os::unix_::net::UnixStream;
using zeph::os::unix_::net::UnixStreamPair;

namespace {

void put_header(u8* at, core::u64 len, int level, int type) {
    ::memcpy(at, &len, 8);
    ::memcpy(at + 8, &level, 4);
    ::memcpy(at + 12, &type, 4);
}

// The descriptors of every SCM_RIGHTS message, and the count of messages.
struct Walked {
    RawFd fds[64];
    usize fd_count = 0;
    usize messages = 0;
    usize unknown = 0;
};

Walked walk(const SocketAncillary& anc) {
    Walked w;
    Messages m = anc.messages();
    while (auto r = m.next()) {
        ++w.messages;
        if (r.unwrap().is_err()) {
            ++w.unknown;
            continue;
        }
        const AncillaryData& d = r.unwrap().unwrap();
        if (!d.is_rights()) continue;
        auto it = d.as_rights();
        while (auto fd = it.next())
            if (w.fd_count < 64) w.fds[w.fd_count++] = fd.unwrap();
    }
    return w;
}

bool cloexec(RawFd fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

}  // namespace

TEST_CASE(buffer_layout) {
    alignas(8) u8 space[64];
    ::memset(space, 0xaa, sizeof space);
    SocketAncillary anc(space);
    const RawFd three[] = {0, 1, 2};
    CHECK(anc.add_fds(three));
    CHECK_EQ(anc.len(), 32u);  // 16 + 12 rounded to 16
    CHECK(anc.add_fds(three));
    CHECK_EQ(anc.len(), 64u);  // fits exactly
    u8 before[64];
    ::memcpy(before, space, 64);
    CHECK(!anc.add_fds(three));
    CHECK_EQ(anc.len(), 64u);
    CHECK(::memcmp(before, space, 64) == 0);
    CHECK(!anc.truncated() && anc.capacity() == 64);

    // The header: length 28, level 1, type 1, then the descriptors; padding
    // zeroed.
    core::u64 len;
    ::memcpy(&len, space, 8);
    CHECK_EQ(len, 28u);
    CHECK(space[28] == 0 && space[31] == 0);
    Walked w = walk(anc);
    CHECK_EQ(w.messages, 2u);
    CHECK_EQ(w.fd_count, 6u);
    CHECK(w.fds[0] == 0 && w.fds[2] == 2 && w.fds[5] == 2);

    anc.clear();
    CHECK(anc.is_empty());
    SocketCred c;
    c.set_pid(42);
    c.set_uid(7);
    c.set_gid(8);
    const SocketCred creds[] = {c};
    CHECK(anc.add_creds(creds));
    CHECK_EQ(anc.len(), 32u);  // 16 + 12 rounded to 16
    Messages m = anc.messages();
    auto got = m.next().unwrap().unwrap().as_credentials().next().unwrap();
    CHECK(got.get_pid() == 42 && got.get_uid() == 7 && got.get_gid() == 8);
    CHECK(m.next().is_none());
    CHECK_TEXT("SocketCred { pid: 42, uid: 7, gid: 8 }", alloc::fmt::format<"{:?}">(got));

    // A count whose byte length overflows is refused, buffer unchanged.
    CHECK(!anc.add_fds(core::Slice<const RawFd>(three, core::USIZE_MAX / 2)));
    CHECK_EQ(anc.len(), 32u);
    // An empty buffer takes nothing.
    SocketAncillary none{core::Slice<u8>()};
    CHECK(!none.add_fds(three));
}

TEST_CASE(walk_stops_on_corrupt_headers) {
    struct Case {
        const char* what;
        core::u64 second_len;
        usize used;
        usize messages;
    };
    // A first, valid SCM_RIGHTS message of one descriptor (20 bytes, padded
    // to 24), then a second header as given.
    const Case cases[] = {
        {"valid second", 20, 44, 2},
        {"second shorter than a header", 8, 64, 1},
        {"second of length 0", 0, 64, 1},
        {"second running past the bytes in use", 48, 64, 1},
        {"second header cut short", 20, 34, 1},
        {"huge length", ~core::u64{0}, 64, 1},
    };
    for (const Case& c : cases) {
        alignas(8) u8 space[64] = {};
        put_header(space, 20, 1, 1);
        const RawFd fd = 5;
        ::memcpy(space + 16, &fd, 4);
        put_header(space + 24, c.second_len, 1, 1);
        SocketAncillary anc(space);
        anc.set_received(c.used, false);
        Walked w = walk(anc);
        if (w.messages != c.messages) ::printf("  case: %s\n", c.what);
        CHECK_EQ(w.messages, c.messages);
        // Appending after a corrupt tail starts at the last whole message.
        if (c.messages == 1 && c.used == 64) {
            const RawFd one[] = {9};
            CHECK(anc.add_fds(one));
            CHECK_EQ(walk(anc).fd_count, 2u);
        }
    }
    // An unknown message is reported and the walk goes on.
    alignas(8) u8 space[64] = {};
    put_header(space, 24, 1, 29);  // SCM_TIMESTAMP
    put_header(space + 24, 20, 1, 1);
    SocketAncillary anc(space);
    anc.set_received(44, false);
    Messages m = anc.messages();
    auto first = m.next().unwrap();
    CHECK(first.is_err());
    CHECK(first.unwrap_err_unchecked().cmsg_level == 1 && first.unwrap_err_unchecked().cmsg_type == 29);
    CHECK_TEXT("Unknown { cmsg_level: 1, cmsg_type: 29 }", alloc::fmt::format<"{:?}">(first.unwrap_err_unchecked()));
    CHECK(m.next().unwrap().unwrap().is_rights());
    CHECK(m.next().is_none());
}

// Random headers (lengths near the interesting edges) in buffers of random
// use: the walk ends, and every message it yields lies inside the bytes in
// use.
TEST_CASE(walk_over_random_headers_stays_inside) {
    zt_support::Rng rng(0xc0ffee);
    const core::u64 lengths[] = {0, 1, 15, 16, 17, 20, 24, 28, 31, 32, 40, 63, 64, 65, 0xffff'ffff, ~core::u64{0}};
    for (int round = 0; round < 3000; ++round) {
        alignas(8) u8 space[96];
        for (u8& b : space) b = static_cast<u8>(rng.next());
        for (usize at = 0; at + 16 <= sizeof space; at += 8 * (1 + rng.below(3)))
            put_header(space + at, lengths[rng.below(sizeof lengths / sizeof lengths[0])], 1,
                       static_cast<int>(rng.below(3)));
        SocketAncillary anc(space);
        const usize used = rng.below(sizeof space + 1);
        anc.set_received(used, false);
        Messages m = anc.messages();
        usize count = 0;
        while (auto r = m.next()) {
            CHECK(++count <= sizeof space / 16);
            if (r.unwrap().is_err()) continue;
            const AncillaryData& d = r.unwrap().unwrap();
            auto rights = d.as_rights();
            auto creds = d.as_credentials();
            const usize elements = d.is_rights() ? rights.len() * 4 : creds.len() * 12;
            CHECK(elements <= used);
            while (rights.next().is_some()) {
            }
            while (creds.next().is_some()) {
            }
        }
        // Adding after whatever is there never writes past the buffer.
        const RawFd one[] = {3};
        (void)anc.add_fds(one);
        CHECK(anc.len() <= sizeof space);
    }
}

TEST_CASE(descriptors_and_credentials_between_our_sockets) {
    UnixStreamPair p = UnixStream::pair().unwrap();
    int pipe_fds[2];
    CHECK(::pipe(pipe_fds) == 0);
    const int baseline = unix_net_test::open_fd_count();

    alignas(8) u8 out_space[64];
    SocketAncillary out(out_space);
    const RawFd send[] = {pipe_fds[0], pipe_fds[1], pipe_fds[1]};
    CHECK(out.add_fds(send));
    const IoSlice data[] = {IoSlice(Str("fds").as_bytes())};
    CHECK_EQ(p.first.send_vectored_with_ancillary(data, out).unwrap(), 3u);

    alignas(8) u8 in_space[64];
    SocketAncillary in(in_space);
    u8 buf[8];
    IoSliceMut bufs[] = {IoSliceMut(core::Slice<u8>(buf))};
    CHECK_EQ(p.second.recv_vectored_with_ancillary(bufs, in).unwrap(), 3u);
    CHECK(!in.truncated());
    Walked w = walk(in);
    CHECK_EQ(w.fd_count, 3u);
    for (usize i = 0; i < w.fd_count; ++i) CHECK(cloexec(w.fds[i]));
    // The received write end reaches the original read end.
    CHECK(::write(w.fds[1], "z", 1) == 1);
    char c = 0;
    CHECK(::read(pipe_fds[0], &c, 1) == 1 && c == 'z');
    for (usize i = 0; i < w.fd_count; ++i) ::close(w.fds[i]);

    // A buffer with room for one descriptor: truncated, the one that fits
    // arrives close-on-exec, and once it is closed no descriptor is left.
    out.clear();
    CHECK(out.add_fds(send));
    p.first.send_vectored_with_ancillary(data, out).unwrap();
    alignas(8) u8 small_space[20];
    SocketAncillary small(small_space);
    p.second.recv_vectored_with_ancillary(bufs, small).unwrap();
    CHECK(small.truncated());
    Walked t = walk(small);
    CHECK_EQ(t.fd_count, 1u);
    for (usize i = 0; i < t.fd_count; ++i) {
        CHECK(cloexec(t.fds[i]));
        ::close(t.fds[i]);
    }
    CHECK_EQ(unix_net_test::open_fd_count(), baseline);

    // Credentials: the receiver asks for them; ours are accepted as sent.
    p.second.set_passcred(true).unwrap();
    CHECK(p.second.passcred().unwrap());
    out.clear();
    SocketCred me;
    me.set_pid(::getpid());
    me.set_uid(::getuid());
    me.set_gid(::getgid());
    const SocketCred mine[] = {me};
    CHECK(out.add_creds(mine));
    p.first.send_vectored_with_ancillary(data, out).unwrap();
    in.clear();
    p.second.recv_vectored_with_ancillary(bufs, in).unwrap();
    Messages m = in.messages();
    bool seen = false;
    while (auto r = m.next()) {
        if (r.unwrap().is_ok() && r.unwrap().unwrap().is_credentials()) {
            SocketCred got = r.unwrap().unwrap().as_credentials().next().unwrap();
            seen = got.get_pid() == ::getpid() && got.get_uid() == ::getuid();
        }
    }
    CHECK(seen);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_CASE(unknown_timestamp_before_rights) {
    auto p = UnixDatagram::pair().unwrap();
    const int on = 1;
    CHECK(::setsockopt(p.second.as_raw_fd(), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) == 0);
    alignas(8) u8 out_space[32];
    SocketAncillary out(out_space);
    const RawFd one[] = {0};
    CHECK(out.add_fds(one));
    const IoSlice data[] = {IoSlice(Str("t").as_bytes())};
    p.first.send_vectored_with_ancillary(data, out).unwrap();
    alignas(8) u8 in_space[128];
    SocketAncillary in(in_space);
    u8 buf[4];
    IoSliceMut bufs[] = {IoSliceMut(core::Slice<u8>(buf))};
    auto got = p.second.recv_vectored_with_ancillary_from(bufs, in).unwrap();
    CHECK(!got.truncated && got.len == 1);
    CHECK(got.addr.is_unnamed());
    Walked w = walk(in);
    CHECK_EQ(w.unknown, 1u);
    CHECK_EQ(w.fd_count, 1u);
    for (usize i = 0; i < w.fd_count; ++i) ::close(w.fds[i]);
}

TEST_CASE(python_send_fds_and_recv_fds) {
    UnixStreamPair p = UnixStream::pair().unwrap();
    const RawFd theirs = p.second.as_raw_fd();
    char fd_text[16];
    ::snprintf(fd_text, sizeof fd_text, "%d", theirs);
    const char* args[] = {fd_text, nullptr};
    const int keep[] = {theirs, -1};
    // Python receives one descriptor (a pipe's write end), writes through
    // it, then sends its own standard output's duplicate back.
    zt_support::PyChild py = zt_support::spawn_python(
        "import socket, sys, os\n"
        "s = socket.socket(fileno=int(sys.argv[1])); s.settimeout(10)\n"
        "msg, fds, flags, addr = socket.recv_fds(s, 16, 4)\n"
        "os.write(fds[0], msg.upper())\n"
        "r, w = os.pipe(); os.write(w, b'from python')\n"
        "socket.send_fds(s, [b'back'], [r])\n"
        "print(len(fds), flush=True)\n",
        args, keep);
    int pipe_fds[2];
    CHECK(::pipe(pipe_fds) == 0);
    alignas(8) u8 space[64];
    SocketAncillary out(space);
    const RawFd send[] = {pipe_fds[1]};
    CHECK(out.add_fds(send));
    const IoSlice data[] = {IoSlice(Str("hello").as_bytes())};
    p.first.send_vectored_with_ancillary(data, out).unwrap();
    ::close(pipe_fds[1]);
    char got[8] = {};
    CHECK(::read(pipe_fds[0], got, 5) == 5);
    CHECK(::memcmp(got, "HELLO", 5) == 0);

    p.first.set_read_timeout(core::time::Duration::from_secs(10)).unwrap();
    SocketAncillary in(space);
    u8 buf[8];
    IoSliceMut bufs[] = {IoSliceMut(core::Slice<u8>(buf))};
    CHECK_EQ(p.first.recv_vectored_with_ancillary(bufs, in).unwrap(), 4u);
    Walked w = walk(in);
    CHECK_EQ(w.fd_count, 1u);
    if (w.fd_count == 1) {
        CHECK(cloexec(w.fds[0]));
        char text[16] = {};
        CHECK(::read(w.fds[0], text, 11) == 11);
        CHECK(::memcmp(text, "from python", 11) == 0);
        ::close(w.fds[0]);
    }
    char line[16];
    CHECK(py.read_line(line, sizeof line));
    CHECK_EQ(Str::from_c_str(line), "1");
    CHECK_EQ(py.finish(), 0);
    ::close(pipe_fds[0]);
}
