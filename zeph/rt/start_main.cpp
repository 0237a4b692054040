// The C `main` of a program that defines the documented entry, `int
// zeph_main()`, and no `main` of its own. A program that defines neither
// fails to link with "undefined reference to `zeph_main'".
#include "zeph/rt/entry.hpp"
#include "zeph/rt/rt.hpp"
#include "zeph/rt/start.hpp"

bool zeph::rt::internal::STARTED = false;

extern "C" int main(int argc, char** argv, char** envp);

extern "C" int main(int argc, char** argv, char** envp) {
    (void)envp;
    // Through __wrap_main the start-up already runs.
    if (zeph::rt::internal::STARTED) return zeph_main();
    // Called by the C library directly: a link without --wrap=main.
    return static_cast<int>(zeph::rt::lang_start_internal(&zeph_main, argc, argv, zeph::rt::SIGPIPE_IGNORE));
}
