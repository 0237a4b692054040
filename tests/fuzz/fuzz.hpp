// The project's fuzz driver: replayable, seeded, without compiler support.
//
// Each target is a function taking bytes. The driver runs it on every file
// of the target's seed corpus, then on inputs mutated from the corpus by a
// seeded random generator (bit flips, byte changes, inserts and deletes,
// repeated runs, interesting integers, dictionary tokens, splices of two
// entries), for a bounded time. A failed FUZZ_CHECK, a crash, a UBSan trap
// (SIGILL), an abort or a panic that nothing catches, and an input that runs
// for more than 10 seconds each print the input in hex and fail the run.
// Every input lies flush against an inaccessible page, so a read past its
// end faults at once instead of going unnoticed.
//
//     fuzz_NAME [options] [CORPUS_DIR | FILE]...
//       --seconds S   mutate for S seconds after the replay (default 0: replay only)
//       --runs N      stop after N mutated inputs
//       --seed N      the generator's seed (default 1)
//       --hex HEX     run the one input given in hex ("c3 28" or "c328")
//     ZEPH_FUZZ_SECONDS replaces the time of a run that mutates (replays
//     stay replays), ZEPH_FUZZ_SEED the seed: a local campaign is
//     `ZEPH_FUZZ_SECONDS=600 ZEPH_FUZZ_SEED=7 ctest -L fuzz -j8` (or the
//     program itself with --seconds and --seed). The driver bounds the time
//     itself, so CTest's limit for these runs is an hour.
//
// CTest registers two tests per target: fuzz/NAME/corpus replays the corpus
// (also under valgrind) and fuzz/NAME/run replays it and mutates for a few
// seconds from seed 1 (labelled no_memcheck).
//
// Adding a target:
//   1. Write tests/fuzz/NAME_fuzz.cpp defining the target's function and
//      its description, for example
//
//          #include "tests/fuzz/fuzz.hpp"
//          namespace {
//          void run(zfuzz::Bytes input) {
//              auto r = my_parser(input);
//              FUZZ_CHECK(r.is_err() || r.unwrap_unchecked().len() <= input.len(), "longer than its input");
//          }
//          const char* const TOKENS[] = {"magic", nullptr};
//          }  // namespace
//          const zfuzz::Target zfuzz::TARGET{"NAME", run, TOKENS, 4096};
//
//      FUZZ_CHECK compares with an oracle (another implementation of the same
//      thing, a reference written in the target, or a property such as a
//      round trip); the driver finds crashes and traps by itself.
//   2. Put a few seed inputs into tests/fuzz/corpus/NAME/ (one file each,
//      any name): valid inputs of several shapes and the edge cases.
//   3. Re-run CMake: the file and the corpus are found by name.
// A fault the fuzzer finds gets a fix and its input as a file in the corpus,
// which then replays it on every test run.
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"

namespace zfuzz {

using Bytes = core::Slice<const core::u8>;

struct Target {
    const char* name;
    void (*run)(Bytes input);
    // Tokens the mutator inserts (null-terminated list), or null.
    const char* const* dictionary;
    // Longer mutated inputs are cut to this length.
    core::usize max_len;
};

// Defined by each target's file.
extern const Target TARGET;

// Reports a failed check with the current input and ends the run.
[[noreturn]] void fail(const char* file, int line, const char* what);
// Like fail, with a message formatted as by printf.
[[noreturn]] __attribute__((format(printf, 3, 4))) void failf(const char* file, int line, const char* format, ...);

}  // namespace zfuzz

#define FUZZ_CHECK(cond, what)                                  \
    do {                                                        \
        if (!(cond)) ::zfuzz::fail(__FILE__, __LINE__, (what)); \
    } while (0)

// FUZZ_CHECKF(cond, "format", args...): a check with a formatted message.
#define FUZZ_CHECKF(cond, ...)                                        \
    do {                                                              \
        if (!(cond)) ::zfuzz::failf(__FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
