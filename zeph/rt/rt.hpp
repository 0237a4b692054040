// Start-up and shutdown of programs built against the library.
//
// The start object's C entry (__wrap_main, zeph/rt/start.cpp) calls
// lang_start_internal, which prepares the process (descriptors 0-2 open, the
// SIGPIPE choice, the stack-overflow handler, the captured arguments, the
// page size, the main thread named "main"), runs the program's main
// function under a panic catcher (a panic gives exit code 101), runs the
// one-time cleanup (flush standard output, release the main thread's
// alternate signal stack) and returns the code.
#pragma once

#include "core/base.hpp"

namespace zeph::rt {

// The program's main function, type-erased: returns its exit code.
using MainFn = core::i32 (*)();

// The SIGPIPE choices of the program's entry.
inline constexpr core::u8 SIGPIPE_INHERIT = 1;
inline constexpr core::u8 SIGPIPE_IGNORE = 2;
inline constexpr core::u8 SIGPIPE_DEFAULT = 3;

ZEPH_EXPORT core::isize lang_start_internal(MainFn main, core::isize argc, const char* const* argv, core::u8 sigpipe);

// The one-time cleanup; the first caller runs it, later ones wait for it.
ZEPH_EXPORT void cleanup();

}  // namespace zeph::rt
