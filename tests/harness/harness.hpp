// The project's test harness.
//
//     TEST_CASE(pad_truncates) {
//         CHECK_EQ(format<"{:.3}">("hello"), "hel");            // a String compares as its text
//         REQUIRE(file.is_ok());                                // stops this test case
//         if (!have_ipv6()) SKIP("no IPv6 loopback");
//     }
//
// Each test program links this harness, which supplies zeph_main and runs
// every TEST_CASE of the program in order. Failures are reported through the
// C library's stdio, never through the code under test, and the program exits
// with 1 if any check failed. `run_in_child` runs code in a forked process and
// captures its status and output, for behaviour that ends a process.
//
// CHECK and CHECK_EQ record a failure and go on. REQUIRE and REQUIRE_EQ
// record it and end the test case; SKIP(reason) ends it as "skipped". Both
// end it by unwinding (a panic without the hook's report), so destructors
// run and they work from helper functions too, but only on the test's own
// thread and process: in a spawned thread the unwinding ends that thread,
// and a child of run_in_child exits with 101. A panic that escapes a test
// case fails that case, and the next one runs.
//
// CHECK_EQ evaluates each side once, and temporaries made on either side
// (a String whose as_str() is compared) live until the comparison and the
// failure message are done. Values are shown through zt::show, which tests
// may overload for their own types before the check; anything with an
// as_str() (String) compares with and shows as its text.
#pragma once

#include "core/base.hpp"
#include "core/str/str.hpp"

namespace zt {

using TestFn = void (*)();

struct Registration {
    Registration(const char* name, TestFn fn);
};

// Failure reporting.
void fail(const char* file, int line, const char* expression);
void fail_eq(const char* file, int line, const char* expression, const char* left, const char* right);
// Ends the current test case by unwinding: as failed (after fail) or as
// skipped, with `reason` shown.
[[noreturn]] void stop_test();
[[noreturn]] void skip_test(const char* file, int line, const char* reason);
// Runs one test case as the runner does: "ok  ", "FAIL" or "skip".
const char* run_test_case(const char* name, TestFn fn);

// Renders common values for failure messages, through snprintf.
struct Shown {
    char text[256];
};
Shown show(core::Str value);
Shown show(const char* value);
Shown show(bool value);
Shown show(core::i64 value);
Shown show(core::u64 value);
Shown show(core::i128 value);
Shown show(core::u128 value);
Shown show(char32_t value);
inline Shown show(int value) { return show(static_cast<core::i64>(value)); }
inline Shown show(unsigned value) { return show(static_cast<core::u64>(value)); }
inline Shown show(long long value) { return show(static_cast<core::i64>(value)); }
inline Shown show(unsigned long long value) { return show(static_cast<core::u64>(value)); }
template <class T> Shown show(T* value) { return show(reinterpret_cast<core::u64>(value)); }

inline bool equal(core::Str a, core::Str b) { return a == b; }
inline bool equal(core::Str a, const char* b) { return a == core::Str::from_c_str(b); }
template <class A, class B> bool equal(const A& a, const B& b) { return a == b; }

// Values that have a text (alloc::string::String, anything with as_str())
// compare and show as that text, so CHECK_EQ(format<"{}">(x), "text") works.
template <class T>
concept HasText = requires(const T& t) {
    core::Str(t.as_str());
};
inline core::Str as_text(core::Str s) { return s; }
inline core::Str as_text(const char* s) { return core::Str::from_c_str(s); }
template <HasText T> core::Str as_text(const T& t) { return t.as_str(); }
template <class A, class B>
requires(HasText<A> || HasText<B>) bool equal(const A& a, const B& b) { return as_text(a) == as_text(b); }
template <HasText T> Shown show(const T& value) { return show(as_text(value)); }

// A finished child process: how it ended and what it wrote (truncated to the
// buffer sizes, NUL-terminated).
struct ChildResult {
    bool exited;  // true: exited with `status`; false: killed by `signal`
    int status;
    int signal;
    char out[16384];
    char err[16384];

    core::Str out_str() const { return core::Str::from_c_str(out); }
    core::Str err_str() const { return core::Str::from_c_str(err); }
};

// Runs body(context) in a forked child whose descriptors 1 and 2 are pipes;
// the child exits 0 when body returns, and 101 when a panic unwinds out of
// it (as a program's main would).
// run_in_child_uncaught runs the body without the catching frame, for
// checks of what happens when nothing catches.
ChildResult run_in_child_raw(void (*body)(void*), void* context, bool catch_panics = true);

template <class F> ChildResult run_in_child(F body) {
    return run_in_child_raw([](void* context) { (*static_cast<F*>(context))(); }, &body);
}
template <class F> ChildResult run_in_child_uncaught(F body) {
    return run_in_child_raw([](void* context) { (*static_cast<F*>(context))(); }, &body, false);
}

// Substring test for checking captured output.
bool contains(core::Str haystack, core::Str needle);

}  // namespace zt

#define ZT_CONCAT_(a, b) a##b
#define ZT_CONCAT(a, b) ZT_CONCAT_(a, b)

#define TEST_CASE(name)                                                                             \
    static void ZT_CONCAT(zt_test_, name)();                                                        \
    static ::zt::Registration ZT_CONCAT(zt_registration_, name)(#name, &ZT_CONCAT(zt_test_, name)); \
    static void ZT_CONCAT(zt_test_, name)()

#define CHECK(expr)                                         \
    do {                                                    \
        if (!(expr)) ::zt::fail(__FILE__, __LINE__, #expr); \
    } while (0)

#define REQUIRE(expr)                              \
    do {                                           \
        if (!(expr)) {                             \
            ::zt::fail(__FILE__, __LINE__, #expr); \
            ::zt::stop_test();                     \
        }                                          \
    } while (0)

// One full expression: the sides are bound to the lambda's parameters, so
// their temporaries outlive the comparison and the rendering of both.
#define ZT_COMPARE_EQ_(left, right)                                                                                    \
    [&](const auto& zt_left_, const auto& zt_right_) {                                                                 \
        if (::zt::equal(zt_left_, zt_right_)) return true;                                                             \
        ::zt::fail_eq(__FILE__, __LINE__, #left " == " #right, ::zt::show(zt_left_).text, ::zt::show(zt_right_).text); \
        return false;                                                                                                  \
    }((left), (right))

#define CHECK_EQ(left, right)              \
    do {                                   \
        (void)ZT_COMPARE_EQ_(left, right); \
    } while (0)

#define REQUIRE_EQ(left, right)                              \
    do {                                                     \
        if (!ZT_COMPARE_EQ_(left, right)) ::zt::stop_test(); \
    } while (0)

#define SKIP(reason) ::zt::skip_test(__FILE__, __LINE__, (reason))
