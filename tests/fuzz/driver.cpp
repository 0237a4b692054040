// The fuzz driver's program: corpus replay, the mutation loop, and the
// reports of failed inputs (see fuzz.hpp). It is the program's own `main`,
// without the library's start-up, so that a panic nothing catches aborts
// and is reported with its input like any other crash.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "tests/fuzz/fuzz.hpp"
#include "tests/support/rng.hpp"

using core::u64;
using core::u8;
using core::usize;

namespace {

// ------------------------------------------------------------- the input

// The input being run, for the reports. Written before each run, read by
// the signal handlers.
const u8* volatile g_input = nullptr;
volatile usize g_input_len = 0;
u64 g_runs = 0;  // inputs started, read by the watchdog

// Inputs are copied to the end of a mapping whose next page is inaccessible.
u8* g_arena_end = nullptr;
usize g_arena_capacity = 0;

// Rounds the capacity up to whole pages, adds one more, and makes the page after that
// inaccessible. With 4096-byte pages a capacity of 5000 gives a size of 12288, and g_arena_end is
// the first inaccessible byte.
void setup_arena(usize capacity) {
    const usize page = static_cast<usize>(::sysconf(_SC_PAGESIZE));
    const usize size = (capacity + page - 1) / page * page + page;
    void* base = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || ::mprotect(static_cast<u8*>(base) + size, page, PROT_NONE) != 0) {
        ::perror("fuzz: arena");
        ::exit(2);
    }
    g_arena_end = static_cast<u8*>(base) + size;
    g_arena_capacity = size;
}

// Places the input so that its last byte touches the inaccessible page: reading even one byte too
// far faults at once instead of hitting stray memory. len must not exceed the arena, which main
// sizes for the longest input.
void run_one(const u8* data, usize len) {
    u8* at = g_arena_end - len;
    ::memmove(at, data, len);
    // Set before the target starts, so that a crash or hang inside it is reported with this input.
    g_input = at;
    g_input_len = len;
    __atomic_add_fetch(&g_runs, 1, __ATOMIC_RELAXED);
    zfuzz::TARGET.run(zfuzz::Bytes(at, len));
}

// ------------------------------------------------------------- reporting
// Only write(2) from here on: the crash handlers use these too.

void write_all(const char* text, usize len) {
    // write may take only part of the text or be interrupted by a signal, so the loop goes on from
    // where it stopped. Other errors end it quietly, as there is nowhere left to report them.
    while (len > 0) {
        ssize_t n = ::write(2, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        len -= static_cast<usize>(n);
    }
}
void write_str(const char* text) { write_all(text, ::strlen(text)); }

void write_hex(const u8* data, usize len) {
    static const char DIGITS[] = "0123456789abcdef";
    char chunk[256];
    usize used = 0;
    for (usize i = 0; i < len; ++i) {
        chunk[used++] = DIGITS[data[i] >> 4];
        chunk[used++] = DIGITS[data[i] & 15];
        // The chunk size is even and digits come in pairs, so the buffer fills exactly after 128
        // input bytes and a pair is never split or written past the end.
        if (used == sizeof chunk) {
            write_all(chunk, used);
            used = 0;
        }
    }
    write_all(chunk, used);
}

// Fills the buffer from its end, as the lowest digit comes out first. The do loop makes 0 print as
// "0", and 24 characters are enough for the 20 digits of the largest u64. printf is avoided
// because it may not be called from a signal handler.
void write_number(u64 value) {
    char digits[24];
    usize i = sizeof digits;
    do {
        digits[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write_all(digits + i, sizeof digits - i);
}

// "fuzz NAME: FAILED: <why>" and the input, in hex and as a command line
// that runs it again.
void report_input(const char* why) {
    write_str("fuzz ");
    write_str(zfuzz::TARGET.name);
    write_str(": FAILED: ");
    write_str(why);
    write_str("\ninput (");
    write_number(g_input_len);
    write_str(" bytes): ");
    write_hex(g_input, g_input_len);
    write_str("\nreplay: fuzz_");
    write_str(zfuzz::TARGET.name);
    write_str(" --hex ");
    write_hex(g_input, g_input_len);
    write_str("\nadd it to tests/fuzz/corpus/");
    write_str(zfuzz::TARGET.name);
    write_str("/ once fixed\n");
}

// Reports first, then restores the default action and raises the signal again, so the process
// still dies from the original signal and its parent sees that in the wait status.
void on_crash(int sig) {
    const char* name = sig == SIGSEGV   ? "SIGSEGV (a read or write out of bounds)"
                       : sig == SIGILL  ? "SIGILL (an undefined-behaviour trap)"
                       : sig == SIGABRT ? "SIGABRT (an abort, or a panic that nothing caught)"
                       : sig == SIGBUS  ? "SIGBUS"
                       : sig == SIGFPE  ? "SIGFPE"
                                        : "a signal";
    // g_input is null before the first run and after the last, so a crash during set-up or the
    // closing summary is not blamed on an input.
    if (g_input != nullptr) {
        report_input(name);
    } else {
        write_str("fuzz: crashed outside of a target run: ");
        write_str(name);
        write_str("\n");
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Once a second: an input that has run for 10 seconds hangs.
void on_alarm(int) {
    static u64 last_runs = 0;
    static int still = 0;
    const u64 runs = __atomic_load_n(&g_runs, __ATOMIC_RELAXED);
    // Counts the ticks in a row that saw the same run number. The first tick during a long run
    // only records its number; ten more must find it unchanged, so the report comes 10 to 11
    // seconds after the start. Any new run, or no current input, sets the count back to 0.
    still = runs == last_runs && g_input != nullptr ? still + 1 : 0;
    last_runs = runs;
    if (still >= 10) {
        report_input("no progress for 10 seconds (a hang)");
        ::_exit(1);
    }
}

void install_handlers() {
    struct sigaction crash {};
    crash.sa_handler = on_crash;
    // Leaves the signal unblocked inside its own handler, so the raise at the end of on_crash
    // takes effect there and then.
    crash.sa_flags = SA_NODEFER;
    for (int sig : {SIGSEGV, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGTRAP}) ::sigaction(sig, &crash, nullptr);
    struct sigaction alarm {};
    alarm.sa_handler = on_alarm;
    // The timer interrupts the process every second. With this flag the system calls that can be
    // restarted resume instead of failing with EINTR in the target or the driver.
    alarm.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &alarm, nullptr);
    struct itimerval every_second {};
    every_second.it_interval.tv_sec = 1;
    // The first expiry must be set as well: a zero it_value would leave the timer disarmed,
    // whatever the interval. ITIMER_REAL counts elapsed time, so a target that blocks without
    // using the processor is caught too.
    every_second.it_value.tv_sec = 1;
    ::setitimer(ITIMER_REAL, &every_second, nullptr);
}

// --------------------------------------------------------------- corpus

struct Input {
    // Allocated by Corpus::push and freed by main at the end. Corpus has no destructor that would
    // do it.
    u8* data;
    usize len;
};

struct Corpus {
    Input* items = nullptr;
    usize len = 0;
    usize cap = 0;

    // Stores a copy, so the caller keeps its own buffer and frees it. The array doubles from 64
    // entries, and growing may move it, so a reference to an item does not survive a push.
    void push(const u8* data, usize n) {
        if (len == cap) {
            cap = cap == 0 ? 64 : cap * 2;
            items = static_cast<Input*>(::realloc(items, cap * sizeof(Input)));
        }
        // An empty input still gets one byte, as malloc(0) may return null.
        u8* copy = static_cast<u8*>(::malloc(n == 0 ? 1 : n));
        ::memcpy(copy, data, n);
        items[len++] = {copy, n};
    }
};

// Adds the whole file as one input. False means only that the file could not be opened.
bool read_file(const char* path, Corpus& corpus) {
    FILE* f = ::fopen(path, "rbe");
    if (f == nullptr) return false;
    u8* data = nullptr;
    usize len = 0, cap = 0;
    for (;;) {
        // Growing before the read keeps the requested size above zero; fread returns 0 for a size
        // of zero, which would look like the end of the file.
        if (len == cap) {
            cap = cap == 0 ? 4096 : cap * 2;
            data = static_cast<u8*>(::realloc(data, cap));
        }
        const usize n = ::fread(data + len, 1, cap - len, f);
        if (n == 0) break;
        len += n;
    }
    ::fclose(f);
    corpus.push(data, len);
    ::free(data);
    return true;
}

// qsort passes pointers to the elements, and the elements are themselves char pointers, hence the
// extra level.
int compare_names(const void* a, const void* b) {
    return ::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// Every regular file of `dir`, in name order so that runs repeat exactly.
bool read_dir(const char* dir, Corpus& corpus) {
    // Fails for a regular file, and main relies on that: it tries every path as a directory first
    // and then as a file.
    DIR* d = ::opendir(dir);
    if (d == nullptr) return false;
    char** names = nullptr;
    usize count = 0;
    while (struct dirent* e = ::readdir(d)) {
        // Skips "." and ".." along with all hidden files.
        if (e->d_name[0] == '.') continue;
        names = static_cast<char**>(::realloc(names, (count + 1) * sizeof(char*)));
        // Copied because a later readdir call may overwrite the entry.
        names[count++] = ::strdup(e->d_name);
    }
    ::closedir(d);
    ::qsort(names, count, sizeof(char*), compare_names);
    for (usize i = 0; i < count; ++i) {
        char path[4096];
        ::snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is read too. Subdirectories are
        // passed over, not descended into.
        if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) read_file(path, corpus);
        ::free(names[i]);
    }
    ::free(names);
    return true;
}

bool parse_hex(const char* text, Corpus& corpus) {
    // Two digits make one byte, so half the text length is enough; the extra one keeps the size
    // above zero for an empty text.
    u8* data = static_cast<u8*>(::malloc(::strlen(text) / 2 + 1));
    usize len = 0;
    // The first digit of a pair while it waits for the second, or -1 when none is waiting. For
    // "0a:ff", 0 waits, a completes 0x0A, the colon is skipped, and the two f digits give 0xFF.
    int high = -1;
    for (const char* p = text; *p != 0; ++p) {
        int v = *p >= '0' && *p <= '9'   ? *p - '0'
                : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                         : -1;
        if (v < 0) {
            // Separators do not touch the waiting digit, so "1 2" is the single byte 0x12.
            if (*p == ' ' || *p == ':' || *p == ',') continue;
            ::free(data);
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            data[len++] = static_cast<u8>(high << 4 | v);
            high = -1;
        }
    }
    // An odd number of digits leaves half a byte, and the whole text is refused.
    if (high >= 0) {
        ::free(data);
        return false;
    }
    corpus.push(data, len);
    ::free(data);
    return true;
}

// -------------------------------------------------------------- mutation

struct Mutator : zt_support::Rng {
    using Rng::Rng;

    // Borrowed from main, which must set this and max_len before the first mutation. Only the
    // splice reads it.
    const Corpus* corpus;
    // The size of the buffer passed to mutate_once. len must not be above it on entry, and every
    // growing step cuts its bytes to stay within it.
    usize max_len;
    // Counts the tokens without the closing null pointer; 0 turns the token mutation into a no-op.
    usize dictionary_len = 0;

    static constexpr u64 INTERESTING[] = {0,
                                          1,
                                          0x7F,
                                          0x80,
                                          0xFF,
                                          0x100,
                                          0x7FFF,
                                          0x8000,
                                          0xFFFF,
                                          0x10000,
                                          0x7FFFFFFF,
                                          0x80000000,
                                          0xFFFFFFFF,
                                          0x7FFFFFFFFFFFFFFF,
                                          0x8000000000000000,
                                          ~u64{0}};
    static constexpr u8 INTERESTING_BYTES[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xBF, 0xC0, 0xC2, 0xE0,
                                               0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, '0',  '9',  '-',
                                               '+',  '.',  'e',  'E',  'x',  'z',  ' '};

    // Opens a gap of `n` bytes at `at` (cut at max_len) and returns how many fit.
    usize open_gap(u8* buf, usize& len, usize at, usize n) {
        // With max_len 1024 and len 1020, a request for 8 bytes is cut to 4. A full buffer gives
        // 0, and the insertion then changes nothing. The subtraction relies on len being at most
        // max_len.
        if (len + n > max_len) n = max_len - len;
        ::memmove(buf + at + n, buf + at, len - at);
        len += n;
        return n;
    }

    // bytes must not point into buf, because open_gap moves its contents before the copy. Only the
    // leading bytes that fit are inserted.
    void insert(u8* buf, usize& len, usize at, const u8* bytes, usize n) {
        n = open_gap(buf, len, at, n);
        ::memcpy(buf + at, bytes, n);
    }

    void mutate_once(u8* buf, usize& len) {
        // The range includes len itself, so insertions can also append, and an empty buffer still
        // has one valid position.
        const usize pos = below(len + 1);  // an insertion point
        switch (below(12)) {
            case 0:  // flip one bit
                if (len > 0) buf[below(len)] ^= static_cast<u8>(1u << below(8));
                break;
            case 1:  // any byte
                if (len > 0) buf[below(len)] = static_cast<u8>(next());
                break;
            case 2:  // an interesting byte, set or inserted
                if (len > 0 && below(2) == 0) {
                    buf[below(len)] = INTERESTING_BYTES[below(sizeof INTERESTING_BYTES)];
                } else {
                    const u8 b = INTERESTING_BYTES[below(sizeof INTERESTING_BYTES)];
                    insert(buf, len, pos, &b, 1);
                }
                break;
            case 3: {  // insert random bytes
                u8 bytes[4];
                const usize n = 1 + below(4);
                for (usize i = 0; i < n; ++i) bytes[i] = static_cast<u8>(next());
                insert(buf, len, pos, bytes, n);
                break;
            }
            case 4: {  // delete a range
                if (len == 0) break;
                const usize at = below(len);
                // One time in four the range may reach the end of the buffer, otherwise it is at
                // most 8 bytes. In both cases n lies between 1 and len - at, so the move below
                // stays inside the buffer.
                usize n = 1 + below(below(4) == 0 ? len - at : (len - at < 8 ? len - at : 8));
                ::memmove(buf + at, buf + at + n, len - at - n);
                len -= n;
                break;
            }
            case 5: {  // copy a range elsewhere
                if (len == 0) break;
                const usize from = below(len);
                const usize n = 1 + below(len - from < 32 ? len - from : 32);
                // The range goes through a separate chunk because insert shifts buf, which could
                // move the source before it is copied.
                u8 chunk[32];
                ::memcpy(chunk, buf + from, n);
                insert(buf, len, below(len + 1), chunk, n);
                break;
            }
            case 6: {  // an interesting integer, little-endian, 1 to 8 bytes
                u64 v = INTERESTING[below(sizeof INTERESTING / sizeof INTERESTING[0])];
                // Unsigned negation wraps: 1 becomes all ones and 0x80 becomes 0xFFFFFFFFFFFFFF80.
                // The copies below take the low n bytes, so those two give FF and 80 at a width of
                // one.
                if (below(2) == 0) v = -v;
                const usize widths[] = {1, 2, 4, 8};
                const usize n = widths[below(4)];
                u8 bytes[8];
                ::memcpy(bytes, &v, 8);
                // Overwriting keeps the length and the bytes around the value, and needs n bytes
                // to be there. len - n + 1 counts the possible starts, including the one that ends
                // at the last byte.
                if (below(2) == 0 && len >= n) {
                    ::memcpy(buf + below(len - n + 1), bytes, n);
                } else {
                    insert(buf, len, pos, bytes, n);
                }
                break;
            }
            case 7: {  // a dictionary token
                if (dictionary_len == 0) break;
                const char* token = zfuzz::TARGET.dictionary[below(dictionary_len)];
                insert(buf, len, pos, reinterpret_cast<const u8*>(token), ::strlen(token));
                break;
            }
            case 8: {  // splice: a prefix of this input, the rest from a corpus entry
                if (corpus->len == 0) break;
                const Input& other = corpus->items[below(corpus->len)];
                const usize from = other.len == 0 ? 0 : below(other.len);
                usize n = other.len - from;
                // Cutting to pos keeps the prefix, then the tail of the other input is appended.
                // With pos 3 and the other input's 10 bytes taken from 6, n is 4 and the new
                // length is 7. Corpus entries may be longer than max_len, so the tail is cut too.
                len = pos;
                if (len + n > max_len) n = max_len - len;
                ::memcpy(buf + len, other.data + from, n);
                len += n;
                break;
            }
            case 9: {  // a run of one byte (long digit strings, LEB128 padding)
                u8 run[64];
                // Half the time the run repeats a byte already in the input, which can stretch
                // something the target accepts, such as a digit.
                const u8 b = len > 0 && below(2) == 0 ? buf[below(len)] : static_cast<u8>(next());
                // One time in eight the run may reach the full 64 bytes of the array, otherwise it
                // has 1 to 8.
                const usize n = 1 + below(below(8) == 0 ? 64 : 8);
                ::memset(run, b, n);
                insert(buf, len, pos, run, n);
                break;
            }
            case 10:  // a decimal digit
                if (len > 0) buf[below(len)] = static_cast<u8>('0' + below(10));
                break;
            default:  // cut the end off
                // below(len) is less than len, so at least one byte goes, and the input may become
                // empty.
                if (len > 0) len = below(len);
                break;
        }
    }
};

// The monotonic clock does not jump when the system time is set, so it can bound the length of the
// session.
double now_seconds() {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void usage() {
    ::fprintf(stderr, "usage: fuzz_%s [--seconds S] [--runs N] [--seed N] [--hex HEX] [CORPUS_DIR | FILE]...\n",
              zfuzz::TARGET.name);
    ::exit(2);
}

}  // namespace

namespace zfuzz {

// Reports the current input and leaves through _exit, without raising a signal, so on_crash does
// not report the same failure again.
void fail(const char* file, int line, const char* what) {
    char why[1024];
    ::snprintf(why, sizeof why, "%s (%s:%d)", what, file, line);
    report_input(why);
    ::_exit(1);
}

void failf(const char* file, int line, const char* format, ...) {
    // Smaller than the buffer in fail, which leaves room there for the file name and line. Longer
    // messages are cut.
    char what[768];
    va_list args;
    va_start(args, format);
    ::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    fail(file, line, what);
}

}  // namespace zfuzz

int main(int argc, char** argv) {
    // Stays 0 unless --seconds is given, and then the corpus is only replayed and nothing is
    // mutated.
    double seconds = 0;
    u64 max_runs = ~u64{0};
    u64 seed = 1;
    Corpus corpus;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option at the end without its value matches none of the branches that need one and
        // falls through to the '-' test, which prints the usage.
        const bool has_value = i + 1 < argc;
        if (::strcmp(arg, "--seconds") == 0 && has_value) {
            seconds = ::strtod(argv[++i], nullptr);
        } else if (::strcmp(arg, "--runs") == 0 && has_value) {
            max_runs = ::strtoull(argv[++i], nullptr, 10);
        } else if (::strcmp(arg, "--seed") == 0 && has_value) {
            seed = ::strtoull(argv[++i], nullptr, 10);
        } else if (::strcmp(arg, "--hex") == 0 && has_value) {
            if (!parse_hex(argv[++i], corpus)) usage();
        } else if (arg[0] == '-') {
            usage();
        } else if (!read_dir(arg, corpus) && !read_file(arg, corpus)) {
            ::fprintf(stderr, "fuzz_%s: cannot read %s: %s\n", zfuzz::TARGET.name, arg, ::strerror(errno));
            return 2;
        }
    }
    // Changes the length of a session that --seconds asked for but does not start one, so a plain
    // replay stays a replay. The seed variable below has no such condition and replaces --seed.
    if (const char* s = ::getenv("ZEPH_FUZZ_SECONDS"); s != nullptr && *s != 0 && seconds > 0)
        seconds = ::strtod(s, nullptr);
    if (const char* s = ::getenv("ZEPH_FUZZ_SEED"); s != nullptr && *s != 0) seed = ::strtoull(s, nullptr, 10);

    const usize max_len = zfuzz::TARGET.max_len;
    // Corpus inputs are replayed whole even when longer than max_len, so the arena must hold the
    // longest of them.
    usize capacity = max_len;
    for (usize i = 0; i < corpus.len; ++i)
        if (corpus.items[i].len > capacity) capacity = corpus.items[i].len;
    setup_arena(capacity);
    install_handlers();

    const double start = now_seconds();
    // The corpus runs in order before any mutation, so known inputs are checked whatever the seed.
    // start was taken above, so this time counts against the seconds.
    for (usize i = 0; i < corpus.len; ++i) run_one(corpus.items[i].data, corpus.items[i].len);
    const usize replayed = corpus.len;

    u64 runs = 0;
    if (seconds > 0 && max_runs > 0) {
        Mutator m(seed);
        m.corpus = &corpus;
        m.max_len = max_len;
        if (zfuzz::TARGET.dictionary != nullptr)
            while (zfuzz::TARGET.dictionary[m.dictionary_len] != nullptr) ++m.dictionary_len;
        // A pool of earlier mutants to mutate further, so that changes add up
        // over generations; entries are replaced at random.
        constexpr usize POOL = 256;
        // Static storage starts out null, so the first realloc of a slot acts as malloc.
        static u8* pool[POOL];
        static usize pool_len[POOL];
        usize pooled = 0;
        u8* buf = static_cast<u8*>(::malloc(max_len));
        const double end = start + seconds;
        while (runs < max_runs) {
            // Reads the clock only before every 64th run to keep the loop cheap. It is also read
            // before the first, so if the replay used up the time, no mutant is run.
            if ((runs & 63) == 0 && now_seconds() >= end) break;
            usize len = 0;
            const u8* base = nullptr;
            // Half the time a pool entry is the base once there is one, otherwise a corpus entry.
            // With neither, the base stays null with length 0 and the mutations build an input
            // from nothing.
            if (pooled > 0 && m.below(2) == 0) {
                const usize k = m.below(pooled);
                base = pool[k];
                len = pool_len[k];
            } else if (corpus.len > 0) {
                const Input& in = corpus.items[m.below(corpus.len)];
                base = in.data;
                // buf has room for max_len bytes only, so a longer corpus entry is cut here,
                // although its replay above used all of it.
                len = in.len < max_len ? in.len : max_len;
            }
            if (len > 0) ::memcpy(buf, base, len);
            // One to 4 mutations three times out of four, otherwise 1 to 16, so most mutants stay
            // close to their base and some move far from it.
            for (usize steps = 1 + m.below(m.below(4) == 0 ? 16 : 4); steps > 0; --steps) m.mutate_once(buf, len);
            run_one(buf, len);
            ++runs;
            if (m.below(8) == 0) {
                // Fills the slots in order up to 256, then overwrites one at random. Slots below
                // pooled are thus the ones in use, which the choice of a base and the final frees
                // depend on.
                const usize k = pooled < POOL ? pooled++ : m.below(POOL);
                // A size of 0 could make realloc free the block, so an empty mutant still keeps
                // one byte.
                pool[k] = static_cast<u8*>(::realloc(pool[k], len == 0 ? 1 : len));
                ::memcpy(pool[k], buf, len);
                pool_len[k] = len;
            }
        }
        ::free(buf);
        for (usize k = 0; k < pooled; ++k) ::free(pool[k]);
    }
    // No target runs from here on, so the watchdog stops counting and a crash is reported as
    // outside of a run.
    g_input = nullptr;
    ::printf("fuzz %s: %zu corpus inputs and %llu mutated ones (seed %llu) in %.1f s, no failure\n", zfuzz::TARGET.name,
             replayed, static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed),
             now_seconds() - start);
    for (usize i = 0; i < corpus.len; ++i) ::free(corpus.items[i].data);
    ::free(corpus.items);
    return 0;
}
