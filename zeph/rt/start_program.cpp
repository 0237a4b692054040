// The start-up's main function when the program names none with ZEPH_MAIN:
// the program's C `main` (see start.cpp), its own `int main()` / `int
// main(int, char**)` or else start_main.cpp's. The C library calls every form
// of main with (argc, argv, envp); so does this.
#include "zeph/rt/entry.hpp"
#include "zeph/rt/start.hpp"

core::i32 zeph::rt::program_main() {
    const internal::StartArgs& a = internal::START_ARGS;
    return __real_main(a.argc, a.argv, a.envp);
}
