// A program that shows the start-up and the runtime at work, built by the
// tooling tests dynamically and with -static. It has a plain C++ `main`:
// linked with --wrap=main, that runs under the library's start-up.
//
//   runtime_probe hello    prints "hello from NAME" with no newline (only the
//                          start-up's final flush writes it)
//   runtime_probe panic    panics in main: the report, exit status 101
//   runtime_probe catch    catches a panic, prints "caught: boom"
//   runtime_probe thread   a thread whose thread-local value's destructor
//                          prints "thread-local destroyed", then the result
#include <string.h>
#include <unistd.h>

#include "core/panicking.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/panic.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/thread/local.hpp"

namespace {

struct Noisy {
    int value = 0;
    Noisy() = default;
    Noisy(const Noisy&) = delete;
    Noisy& operator=(const Noisy&) = delete;
    ~Noisy() {
        static const char text[] = "thread-local destroyed\n";
        (void)::write(1, text, sizeof text - 1);
    }
};

ZEPH_THREAD_LOCAL(NOISY, Noisy, Noisy{});

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "hello";
    if (::strcmp(mode, "hello") == 0) {
        zeph::io::print<"hello from {}">("runtime_probe");
    } else if (::strcmp(mode, "panic") == 0) {
        core::panicking::panic("boom");
    } else if (::strcmp(mode, "catch") == 0) {
        auto r = zeph::panic::catch_unwind([] { core::panicking::panic("boom"); });
        zeph::io::println<"caught: {}">(r.is_err() ? "boom" : "nothing");
    } else if (::strcmp(mode, "thread") == 0) {
        auto h = zeph::thread::spawn([] {
            NOISY.with([](Noisy& n) { n.value = 41; });
            return NOISY.with([](Noisy& n) { return n.value + 1; });
        });
        int v = h.join().unwrap();
        zeph::io::println<"joined {}">(v);
    } else {
        return 2;
    }
    return 0;
}
