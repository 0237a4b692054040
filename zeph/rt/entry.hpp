// The program's main function.
//
// A program built against the library defines a plain `int main()` or
// `int main(int, char**)`, or, in place of `main`, either
//
//     int zeph_main();                 // returns the exit status
//
// or any function returning nothing, an integer, a zeph::process::ExitCode
// or a core::Result whose error has a Debug form, named through ZEPH_MAIN:
//
//     zeph::io::Result<void> run() { ... }
//     ZEPH_MAIN(run)
//
// The library's start objects (zeph/rt/start.cpp), linked with
// -Wl,--wrap=main, run each of them through zeph::rt::lang_start_internal
// (standard descriptors guaranteed, SIGPIPE ignored, the main thread named
// "main", a panic in main exits with 101) and return the exit code. An error
// result prints "Error: {:?}" to standard error and exits with 1.
#pragma once

#include "core/base.hpp"
#include "zeph/process.hpp"

int zeph_main();

namespace zeph::rt {

// The main function the start object runs. Its default calls zeph_main;
// ZEPH_MAIN defines it for the program.
core::i32 program_main();

template <class F> core::i32 report_main(F&& main) {
    using R = decltype(main());
    if constexpr (__is_same(R, void)) {
        main();
        return 0;
    } else {
        return process::Termination<R>::report(main()).to_i32();
    }
}

}  // namespace zeph::rt

#define ZEPH_MAIN(function) \
    ::core::i32 zeph::rt::program_main() { return ::zeph::rt::report_main(function); }
