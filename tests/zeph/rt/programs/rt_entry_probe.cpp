// A program with its own C entry that runs through lang_start_internal with
// the SIGPIPE choice given as its first argument, then reports the SIGPIPE
// disposition main sees.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "zeph/rt/rt.hpp"

namespace {

core::i32 report_sigpipe() {
    struct sigaction action;
    ::sigaction(SIGPIPE, nullptr, &action);
    const char* text = action.sa_handler == SIG_IGN   ? "ignored\n"
                       : action.sa_handler == SIG_DFL ? "default\n"
                                                      : "other\n";
    core::usize len = 0;
    while (text[len] != '\0') ++len;
    (void)::write(2, text, len);
    return 0;
}

}  // namespace

extern "C" int main(int argc, char** argv);

extern "C" int main(int argc, char** argv) {
    core::u8 choice = static_cast<core::u8>(argc > 1 ? ::atoi(argv[1]) : 2);
    return static_cast<int>(zeph::rt::lang_start_internal(&report_sigpipe, argc, argv, choice));
}
