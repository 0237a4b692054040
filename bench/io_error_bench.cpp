// The OS-call path and error rendering: FileDesc::write against the raw
// write(2) it wraps (the cost of the Result and the clamp), and the Display
// of an Os error against snprintf of strerror_r's text with the same shape.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bench/harness/bench.hpp"
#include "bench/harness/sinks.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sys/unix/fd.hpp"

using core::usize;

namespace {

using BufSink = zb::BufSink<256, zb::ShortCopy::memcpy>;

}  // namespace

int zeph_main() {
    static const core::u8 payload[16] = {};
    zeph::sys::unix_::fd::FileDesc null =
        zeph::sys::unix_::fd::FileDesc::from_raw_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const int raw = null.as_raw_fd();
    zb::compare(
        "16-byte write to /dev/null", "FileDesc::write",
        [&] { zb::do_not_optimize(null.write(core::Slice<const core::u8>(payload, 16)).unwrap_unchecked()); },
        "write(2)", [&] { zb::do_not_optimize(::write(raw, payload, 16)); });

    zeph::io::Error e = zeph::io::Error::from_raw_os_error(2);
    zb::compare(
        "Os error Display", "io::Error Display",
        [&] {
            BufSink sink;
            (void)core::fmt::write<"{}">(sink, e);
            zb::do_not_optimize(sink.len);
        },
        "strerror_r + snprintf",
        [&] {
            char text[128];
            char out[256];
            ::strerror_r(2, text, sizeof text);
            zb::do_not_optimize(::snprintf(out, sizeof out, "%s (os error %d)", text, 2));
        });
    return 0;
}
