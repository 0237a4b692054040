// A program run by tests/zeph/rt/rt_test.cpp: its first argument picks what
// it does, so the test can watch start-up and shutdown from outside.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "core/assert.hpp"
#include "zeph/env.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/process.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/thread/builder.hpp"

namespace {

struct Noisy {
    ~Noisy() { zeph::io::eprintln<"destructor ran">(); }
};

int run() {
    auto args = zeph::env::args();
    (void)args.next();
    auto mode = args.next();
    core::Str m = mode.is_some() ? mode.unwrap_unchecked().as_str() : core::Str("");
    if (m == "return3") return 3;
    if (m == "error") {
        // A main function returning an error result.
        return zeph::rt::report_main([] { return core::Result<void, int>(core::Err(5)); });
    }
    if (m == "panic") {
        Noisy noisy;
        ZEPH_PANIC("boom {}", 7);
    }
    if (m == "fd1") {
        // Descriptor 1 was closed when the program started.
        zeph::io::eprintln<"fd1 is {}">(::fcntl(1, F_GETFD) == -1 ? "closed" : "open");
        return 0;
    }
    if (m == "sigpipe") {
        struct sigaction action;
        ::sigaction(SIGPIPE, nullptr, &action);
        zeph::io::eprintln<"sigpipe {}">(action.sa_handler == SIG_IGN ? "ignored" : "default");
        return 0;
    }
    if (m == "exit7") {
        zeph::io::print<"buffered line without newline">();
        auto handle = zeph::thread::spawn([] { zeph::process::exit(7); });
        (void)handle.join();
    }
    return 0;
}

}  // namespace

ZEPH_MAIN(run)
