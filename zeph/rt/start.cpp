// The start objects (libzeph_start.a, and inside libzeph.a): the C entry of
// programs built against the library. They are linked into each program, not
// into libzeph.so, and are three objects so that the linker takes only those a
// program needs.
//
// Programs link with `-Wl,--wrap=main` (zeph-c++, the pkg-config file and the
// CMake package pass it): the C library's call of `main` then reaches
// __wrap_main below, which runs the program through lang_start_internal
// (standard descriptors guaranteed, SIGPIPE ignored, the main thread named
// "main", a panic in main exits with 101). What it runs:
//
//   - ZEPH_MAIN(f) defines zeph::rt::program_main in the program;
//   - otherwise the default program_main (start_program.cpp) calls the
//     program's own `main`, a plain `int main()` or `int main(int, char**)`,
//     by its real name __real_main;
//   - a program without a `main` gets the one of start_main.cpp, which calls
//     the documented entry, `int zeph_main()`.
//
// Linked without --wrap=main (an older link line), start_main.cpp's `main`
// runs the start-up itself for zeph_main; a plain `main` then gets none and
// ZEPH_MAIN does not link.
#include "zeph/rt/start.hpp"

#include "zeph/rt/entry.hpp"
#include "zeph/rt/rt.hpp"

namespace zeph::rt::internal {

StartArgs START_ARGS = {0, nullptr, nullptr};
// Weak: a reference that does not make the linker take start_main.cpp.
extern bool STARTED __attribute__((weak));

}  // namespace zeph::rt::internal

extern "C" int __wrap_main(int argc, char** argv, char** envp) {
    namespace internal = zeph::rt::internal;
    internal::START_ARGS = {argc, argv, envp};
    if (&internal::STARTED != nullptr) internal::STARTED = true;
    return static_cast<int>(
        zeph::rt::lang_start_internal(&zeph::rt::program_main, argc, argv, zeph::rt::SIGPIPE_IGNORE));
}
