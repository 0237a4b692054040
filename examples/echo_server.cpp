// A small TCP echo server: listens on the address given (default
// 127.0.0.1:0, any free port), prints "listening on ADDR", then serves
// COUNT connections (default 1) one after another, echoing each until the
// client closes its side. Every read waits at most 10 s, so a stuck client
// cannot hold the server forever.
//
//     echo_server [ADDR [COUNT]]
#include "alloc/string.hpp"
#include "core/num/parse_int.hpp"
#include "core/try.hpp"
#include "zeph/env.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/net/tcp.hpp"
#include "zeph/rt/entry.hpp"

namespace {

zeph::io::Result<void> serve(zeph::net::TcpStream& stream) {
    ZEPH_TRY(stream.set_read_timeout(core::time::Duration::from_secs(10)));
    core::u8 buf[16384];
    for (;;) {
        const core::usize n = ZEPH_TRY(stream.read(buf));
        if (n == 0) return core::Ok();
        ZEPH_TRY(stream.write_all(core::Slice<const core::u8>(buf, n)));
    }
}

zeph::io::Result<void> run() {
    zeph::env::Args args = zeph::env::args();
    args.next();  // the program's name
    core::Option<alloc::string::String> addr_arg = args.next();
    core::Option<alloc::string::String> count_arg = args.next();
    const core::Str addr = addr_arg.is_some() ? addr_arg.unwrap().as_str() : core::Str("127.0.0.1:0");
    const core::u32 count =
        count_arg.is_some() ? core::str::parse<core::u32>(count_arg.unwrap().as_str()).unwrap_or(1) : 1;

    zeph::net::TcpListener listener = ZEPH_TRY(zeph::net::TcpListener::bind(addr));
    zeph::io::println<"listening on {}">(ZEPH_TRY(listener.local_addr()));
    for (core::u32 i = 0; i < count; ++i) {
        zeph::net::TcpAccept client = ZEPH_TRY(listener.accept());
        zeph::io::println<"connection from {}">(client.addr);
        ZEPH_TRY(serve(client.stream));
    }
    return core::Ok();
}

}  // namespace

ZEPH_MAIN(run)
