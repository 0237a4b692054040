// The start object (libzeph_start.a): the C entry of programs built against
// the library. It is linked into each program, not into libzeph.so.
#include <stdlib.h>
#include <unistd.h>

#include "zeph/rt/entry.hpp"
#include "zeph/rt/rt.hpp"

// Both weak: a program defines zeph_main, or program_main through ZEPH_MAIN.
int zeph_main() __attribute__((weak));

__attribute__((weak)) core::i32 zeph::rt::program_main() {
    if (&zeph_main == nullptr) {
        static const char message[] = "fatal runtime error: the program defines no zeph_main\n";
        (void)::write(2, message, sizeof message - 1);
        ::abort();
    }
    return zeph_main();
}

extern "C" int main(int argc, char** argv);

extern "C" int main(int argc, char** argv) {
    return static_cast<int>(
        zeph::rt::lang_start_internal(&zeph::rt::program_main, argc, argv, zeph::rt::SIGPIPE_IGNORE));
}
