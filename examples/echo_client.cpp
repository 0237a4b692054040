// A small TCP echo client: connects to ADDR (waiting at most 5 s), sends
// each MESSAGE followed by a newline, closes its sending side, and prints
// what comes back until the server closes (each read waits at most 10 s).
//
//     echo_client ADDR MESSAGE...
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/str/utf8.hpp"
#include "core/try.hpp"
#include "zeph/env.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/net/tcp.hpp"
#include "zeph/rt/entry.hpp"

namespace {

zeph::io::Result<void> run() {
    zeph::env::Args args = zeph::env::args();
    args.next();
    core::Option<alloc::string::String> addr_text = args.next();
    if (addr_text.is_none())
        return core::Err(ZEPH_CONST_IO_ERROR(zeph::io::ErrorKind::InvalidInput, "usage: echo_client ADDR MESSAGE..."));
    const zeph::net::SocketAddr addr =
        ZEPH_TRY(zeph::net::SocketAddr::from_str(addr_text.unwrap().as_str()).map_err([](zeph::net::AddrParseError) {
            return ZEPH_CONST_IO_ERROR(zeph::io::ErrorKind::InvalidInput, "ADDR must be ip:port");
        }));
    zeph::net::TcpStream stream =
        ZEPH_TRY(zeph::net::TcpStream::connect_timeout(addr, core::time::Duration::from_secs(5)));
    ZEPH_TRY(stream.set_read_timeout(core::time::Duration::from_secs(10)));
    while (core::Option<alloc::string::String> message = args.next()) {
        ZEPH_TRY(stream.write_all(message.unwrap().as_bytes()));
        ZEPH_TRY(stream.write_all(core::Str("\n").as_bytes()));
    }
    ZEPH_TRY(stream.shutdown(zeph::net::Shutdown::Write));
    alloc::vec::Vec<core::u8> echoed;
    ZEPH_TRY(stream.read_to_end(echoed));
    auto text = core::str::from_utf8(echoed.as_slice());
    zeph::io::print<"{}">(text.is_ok() ? text.unwrap_unchecked() : core::Str("(not UTF-8)\n"));
    return core::Ok();
}

}  // namespace

ZEPH_MAIN(run)
