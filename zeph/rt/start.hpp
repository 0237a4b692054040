// What the start objects (start.cpp, start_program.cpp, start_main.cpp) share.
#pragma once

namespace zeph::rt::internal {

struct StartArgs {
    int argc;
    char** argv;
    char** envp;
};

// The C entry's arguments, set by __wrap_main (start.cpp) before the start-up
// runs, for the program's own `main`.
extern StartArgs START_ARGS;

// Defined in start_main.cpp, which only some programs link (start.cpp refers
// to it weakly): whether the start-up already runs, that is, whether that
// `main` was reached through __wrap_main or directly from the C library.
extern bool STARTED;

}  // namespace zeph::rt::internal

extern "C" int __wrap_main(int argc, char** argv, char** envp);
// The program's `main` under --wrap=main.
extern "C" int __real_main(int argc, char** argv, char** envp);
