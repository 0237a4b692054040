/*
 * Collects test cases into a fixed array during static initialization, then runs them in array
 * order from zeph_main. A failed check only raises a global counter, and run_test_case judges a
 * case by whether that counter moved. Ending a case early is a panic whose payload type, StopTest
 * or SkipTest, tells the catching frame why it unwound. The child runner forks, so counters
 * changed in the child stay there and the parent learns only the exit status and the captured
 * output.
 */
#include "tests/harness/harness.hpp"

#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zeph/panic.hpp"
#include "zeph/rt/entry.hpp"

namespace zt {
namespace {

struct Test {
    const char* name;
    TestFn fn;
};

// Registration runs during static initialization, so the list is a plain
// array with no constructor of its own.
Test g_tests[1024];
// Zeroed before any constructor runs, so registrations from other translation units can append
// whatever their initialization order.
int g_test_count;
// Counts failed checks, not failed cases: one case with three failing CHECKs adds 3.
int g_failures;
int g_skipped;
const char* g_current;

// The payloads that end a test case early: REQUIRE's and SKIP's.
struct StopTest {};
// Holds borrowed pointers that are read after the test's frames have unwound, so `reason` must not
// point into a local buffer of the test.
struct SkipTest {
    const char* file;
    int line;
    const char* reason;
};

}  // namespace

const char* run_test_case(const char* name, TestFn fn) {
    g_current = name;
    const int before = g_failures;
    auto outcome = zeph::panic::catch_unwind([fn] { fn(); });
    if (outcome.is_err()) {
        zeph::panic::Payload payload = core::move(outcome).unwrap_err_unchecked();
        if (const SkipTest* skip = payload.downcast_ref<SkipTest>()) {
            // A check that failed before the SKIP wins: the case stays failed and is not counted
            // as skipped.
            if (g_failures != before) return "FAIL";
            ++g_skipped;
            ::fprintf(stderr, "%s:%d: %s: skipped: %s\n", skip->file, skip->line, g_current, skip->reason);
            return "skip";
        }
        // StopTest adds nothing here because REQUIRE has already called fail; the raised counter
        // yields "FAIL" below.
        if (!payload.is<StopTest>()) {
            // Any other panic: the hook has reported it already.
            ++g_failures;
            ::fprintf(stderr, "%s: a panic ended the test case\n", g_current);
        }
    }
    return g_failures == before ? "ok  " : "FAIL";
}

void stop_test() { zeph::panic::resume_unwind(zeph::panic::Payload::new_(StopTest{})); }

void skip_test(const char* file, int line, const char* reason) {
    zeph::panic::resume_unwind(zeph::panic::Payload::new_(SkipTest{file, line, reason}));
}

Registration::Registration(const char* name, TestFn fn) {
    // Must match the size of g_tests; tested before the write.
    if (g_test_count == 1024) {
        ::fprintf(stderr, "harness: too many tests\n");
        ::_exit(2);
    }
    g_tests[g_test_count++] = Test{name, fn};
}

void fail(const char* file, int line, const char* expression) {
    ++g_failures;
    ::fprintf(stderr, "%s:%d: %s: check failed: %s\n", file, line, g_current, expression);
}

void fail_eq(const char* file, int line, const char* expression, const char* left, const char* right) {
    ++g_failures;
    ::fprintf(stderr, "%s:%d: %s: check failed: %s\n    left:  %s\n    right: %s\n", file, line, g_current, expression,
              left, right);
}

// At most 240 bytes are shown, which with two quotes and the NUL fits the 256-byte buffer. The cut
// may split a multi-byte character, and an embedded NUL ends the shown text early.
Shown show(core::Str value) {
    Shown s;
    ::snprintf(s.text, sizeof s.text, "\"%.*s\"", static_cast<int>(value.len() > 240 ? 240 : value.len()),
               value.data());
    return s;
}
Shown show(const char* value) { return show(core::Str::from_c_str(value)); }
Shown show(bool value) {
    Shown s;
    ::snprintf(s.text, sizeof s.text, "%s", value ? "true" : "false");
    return s;
}
Shown show(core::i64 value) {
    Shown s;
    ::snprintf(s.text, sizeof s.text, "%ld", value);
    return s;
}
Shown show(core::u64 value) {
    Shown s;
    ::snprintf(s.text, sizeof s.text, "%lu", value);
    return s;
}
Shown show(core::u128 value) {
    Shown s;
    // The largest u128 has 39 digits.
    char digits[40];
    int n = 0;
    // Runs at least once, so zero gives "0". Digits come out lowest first: 120 is stored as 0, 2,
    // 1 and reversed below.
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i) s.text[i] = digits[n - 1 - i];
    s.text[n] = '\0';
    return s;
}
Shown show(core::i128 value) {
    if (value >= 0) return show(static_cast<core::u128>(value));
    // Negates in unsigned arithmetic, so the minimum i128 does not overflow: for -5 the complement
    // is 4, plus 1 is 5. The text then shifts right, NUL included, to make room for the sign.
    Shown s = show(~static_cast<core::u128>(value) + 1);
    ::memmove(s.text + 1, s.text, ::strlen(s.text) + 1);
    s.text[0] = '-';
    return s;
}
Shown show(char32_t value) {
    Shown s;
    ::snprintf(s.text, sizeof s.text, "U+%04X", static_cast<unsigned>(value));
    return s;
}

// Compares bytes at each offset; an empty needle matches at once, even in an empty haystack.
bool contains(core::Str haystack, core::Str needle) {
    if (needle.len() > haystack.len()) return false;
    for (core::usize i = 0; i + needle.len() <= haystack.len(); ++i)
        if (::memcmp(haystack.data() + i, needle.data(), needle.len()) == 0) return true;
    return false;
}

ChildResult run_in_child_raw(void (*body)(void*), void* context, bool catch_panics) {
    static ChildResult result;  // large; one child at a time
    ::memset(&result, 0, sizeof result);
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        ::perror("harness: pipe");
        ::_exit(2);
    }
    ::fflush(nullptr);
    // Stdio must be flushed before this point, or the child would inherit pending text and write
    // it into the pipes.
    pid_t pid = ::fork();
    if (pid < 0) {
        ::perror("harness: fork");
        ::_exit(2);
    }
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        // A panic that leaves the body ends the child as it would end a
        // program: after the hook's report, with status 101.
        bool panicked = false;
        if (catch_panics) {
            panicked = zeph::panic::catch_unwind([&] { body(context); }).is_err();
        } else {
            // On a thread of its own: the main thread's frames include the
            // program entry's catching frame.
            struct Call {
                void (*body)(void*);
                void* context;
            } call{body, context};
            // `call` lives on this stack; the join below keeps it valid while the thread uses it.
            pthread_t thread;
            if (::pthread_create(
                    &thread, nullptr,
                    [](void* p) -> void* {
                        Call* c = static_cast<Call*>(p);
                        c->body(c->context);
                        return nullptr;
                    },
                    &call) != 0)
                ::_exit(2);
            ::pthread_join(thread, nullptr);
        }
        ::fflush(nullptr);
        ::_exit(panicked ? 101 : 0);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Drain both pipes together so a child filling one of them cannot block.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    char* bufs[2] = {result.out, result.err};
    core::usize used[2] = {0, 0};
    // End of file comes only once no process holds a write end, hence the parent's closes above.
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors and reports zero revents for them, so a finished
            // pipe stays quiet.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            // The last byte is reserved for the NUL left by memset. With 16000 bytes used, room is
            // 383, so a 4096-byte chunk keeps 383; the rest is read and dropped so the child can
            // go on writing.
            core::usize room = sizeof result.out - 1 - used[i];
            core::usize take = static_cast<core::usize>(n) < room ? static_cast<core::usize>(n) : room;
            ::memcpy(bufs[i] + used[i], chunk, take);
            used[i] += take;
        }
    }
    int status = 0;
    // Waits only after draining, since a child blocked on a full pipe would never exit.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    result.exited = WIFEXITED(status);
    // Also 0 after a signal, so look at `exited` first.
    result.status = result.exited ? WEXITSTATUS(status) : 0;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace zt

int zeph_main() {
    for (int i = 0; i < zt::g_test_count; ++i) {
        const char* outcome = zt::run_test_case(zt::g_tests[i].name, zt::g_tests[i].fn);
        ::fprintf(stderr, "%s %s\n", outcome, zt::g_tests[i].name);
    }
    if (zt::g_skipped != 0)
        ::fprintf(stderr, "%d tests (%d skipped), %d failed checks\n", zt::g_test_count, zt::g_skipped, zt::g_failures);
    else
        ::fprintf(stderr, "%d tests, %d failed checks\n", zt::g_test_count, zt::g_failures);
    // Not the count itself: an exit status keeps 8 bits, and 256 failures would read as 0.
    return zt::g_failures == 0 ? 0 : 1;
}
