/*
 * Exercises panics as seen by a caller: catching them, inspecting and passing on their payload,
 * and choosing the backtrace style. A panic calls the hook and then unwinds to catch_unwind, which
 * returns the payload as an error; resume_unwind takes the same way but skips the hook. Tests that
 * panic in this process install a counting hook first, which keeps the output quiet and shows
 * whether the hook ran. Uncaught panics and the style, which is read from the environment once per
 * process, need a child process for each case.
 */
#include "zeph/panic.hpp"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "core/option/option.hpp"
#include "core/panicking.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"

using alloc::string::String;
using core::Str;
using zeph::panic::BacktraceStyle;
using zeph::panic::PanicInfo;
using zeph::panic::Payload;

namespace {

int g_hook_calls = 0;

// Panics in this process run a counting hook instead of the default one.
struct QuietHook {
    QuietHook() {
        zeph::panic::set_hook([](const PanicInfo&) { ++g_hook_calls; });
    }
    // Puts the default hook back and destroys the counting one. take_hook panics on a panicking
    // thread, so the guard has to live outside the closure given to catch_unwind.
    ~QuietHook() { (void)zeph::panic::take_hook(); }
};

constexpr Str LITERAL = "a literal";

// A payload type of its own, with a destructor to count.
struct Token {
    // Each constructor adds one and the destructor subtracts one. A moved-from Token therefore
    // still counts until it is destroyed, and a leak or a double destruction shows up as a number
    // other than the expected one.
    static inline int live = 0;
    int value;
    explicit Token(int v) : value(v) { ++live; }
    Token(Token&& other) : value(other.value) { ++live; }
    Token(const Token&) = delete;
    ~Token() { --live; }
};

}  // namespace

TEST_CASE(catch_unwind_returns_the_value_or_the_payload) {
    QuietHook quiet;
    auto value = zeph::panic::catch_unwind([] { return String::from("fine"); });
    CHECK(value.is_ok() && value.unwrap_unchecked() == Str("fine"));
    auto nothing = zeph::panic::catch_unwind([] {});
    CHECK(nothing.is_ok());

    // One literal piece: the payload is that text, not a copy of it.
    auto literal = zeph::panic::catch_unwind([]() -> int { core::panicking::panic(LITERAL); });
    CHECK(literal.is_err());
    const Str* view = literal.unwrap_err_unchecked().downcast_ref<Str>();
    // Equal addresses prove that the payload refers to the original text; equal contents alone
    // would also hold for a copy.
    CHECK(view != nullptr && *view == LITERAL && view->data() == LITERAL.data());
    CHECK(literal.unwrap_err_unchecked().downcast_ref<String>() == nullptr);

    // A format string without arguments is still a literal.
    auto fixed = zeph::panic::catch_unwind([] { core::panicking::panic_fmt(core::fmt::format_args<"fixed">()); });
    // The type depends on whether there are arguments to render, not on which panic function was
    // called.
    CHECK(fixed.is_err() && fixed.unwrap_err_unchecked().is<Str>());

    // With arguments, the rendered String.
    auto formatted =
        zeph::panic::catch_unwind([] { core::panicking::panic_fmt(core::fmt::format_args<"{} + {} = {}">(1, 2, 3)); });
    CHECK(formatted.is_err());
    const String* text = formatted.unwrap_err_unchecked().downcast_ref<String>();
    CHECK(text != nullptr && text->as_str() == "1 + 2 = 3");
    CHECK(!formatted.unwrap_err_unchecked().is<Str>());

    // The library's own checks produce the same kinds.
    auto bounds = zeph::panic::catch_unwind([] { core::panicking::panic_bounds_check(5, 3); });
    // The index is passed first and the length second, while the message names them the other way
    // round.
    const String* message = bounds.unwrap_err_unchecked().downcast_ref<String>();
    CHECK(message != nullptr && message->as_str() == "index out of bounds: the len is 3 but the index is 5");
    // One call for each of the literal, fixed, formatted and bounds panics; the two closures that
    // return normally add none.
    CHECK_EQ(g_hook_calls, 4);
}

TEST_CASE(resume_unwind_raises_again_without_the_hook) {
    QuietHook quiet;
    g_hook_calls = 0;
    Token::live = 0;
    auto first = zeph::panic::catch_unwind([] { zeph::panic::resume_unwind(Payload::new_(Token(41))); });
    CHECK_EQ(g_hook_calls, 0);
    CHECK(first.is_err());
    // The temporary Token is gone by now, and the one held by the payload remains.
    CHECK_EQ(Token::live, 1);
    CHECK(!zeph::panicking::panicking());

    // Caught, handed on, caught again: the same value.
    Payload payload = core::move(first).unwrap_err_unchecked();
    Token* token = payload.downcast_mut<Token>();
    CHECK(token != nullptr);
    // Changes the value through the payload, 41 to 42, so that the second catch can show it
    // received this object and not a fresh one.
    if (token != nullptr) token->value += 1;
    auto second = zeph::panic::catch_unwind([&] { zeph::panic::resume_unwind(core::move(payload)); });
    // Resuming takes the payload over, which leaves the local one empty and with nothing to
    // destroy.
    CHECK(payload.is_empty());
    CHECK_EQ(g_hook_calls, 0);
    const Token* again = second.unwrap_err_unchecked().downcast_ref<Token>();
    CHECK(again != nullptr && again->value == 42);
    CHECK(second.unwrap_err_unchecked().downcast_ref<Str>() == nullptr);
    // Downcasts match the exact type: an int doesn't match, although a Token holds nothing but an
    // int.
    CHECK(second.unwrap_err_unchecked().downcast_ref<int>() == nullptr);

    // A string panic caught and resumed keeps its kind.
    auto inner = zeph::panic::catch_unwind([] { core::panicking::panic(LITERAL); });
    auto outer =
        zeph::panic::catch_unwind([&] { zeph::panic::resume_unwind(core::move(inner).unwrap_err_unchecked()); });
    // The single call belongs to the original panic. Resuming it added none.
    CHECK_EQ(g_hook_calls, 1);
    const Str* view = outer.unwrap_err_unchecked().downcast_ref<Str>();
    CHECK(view != nullptr && *view == LITERAL);
}

TEST_CASE(payloads_are_destroyed_once) {
    Token::live = 0;
    {
        Payload p = Payload::new_(Token(1));
        CHECK_EQ(Token::live, 1);
        Payload moved = core::move(p);
        CHECK(p.is_empty());
        CHECK(!p.is<Token>());
        // An empty payload still hands out a reference, one that marks itself as a placeholder, so
        // a caller needn't test for null first.
        CHECK(p.as_ref().is_placeholder());
        // The borrowed view and the owner must lead to the same object.
        CHECK(moved.as_ref().downcast_ref<Token>() == moved.downcast_ref<Token>());
        CHECK_EQ(Token::live, 1);
    }
    CHECK_EQ(Token::live, 0);
}

// Unwinding out of a program's main: the default report, then status 101
// (run_in_child catches as start-up does).
TEST_CASE(an_uncaught_panic_ends_the_child_with_101) {
    zt::ChildResult r = zt::run_in_child([] {
        ::unsetenv("VESK_BACKTRACE");
        // An explicit location keeps the expected text independent of where this call stands in
        // the source.
        core::panicking::panic("out of main", core::panic::Location::internal_constructor("m.cpp", 1, 2));
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 101);
    // The match starts after the thread name, which is therefore not checked here.
    CHECK(zt::contains(r.err_str(),
                       "' panicked at 'out of main', m.cpp:1:2\n"
                       "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"));
}

TEST_CASE(backtrace_style_from_the_environment) {
    struct Case {
        const char* value;  // null: unset
        BacktraceStyle style;
    };
    // Matching is exact: unset and "0" give Off, "full" gives Full, and whatever else is set gives
    // Short, including the empty string, "FULL" and "00".
    const Case cases[] = {
        {nullptr, BacktraceStyle::Off},  {"0", BacktraceStyle::Off},     {"full", BacktraceStyle::Full},
        {"1", BacktraceStyle::Short},    {"yes", BacktraceStyle::Short}, {"", BacktraceStyle::Short},
        {"FULL", BacktraceStyle::Short}, {"00", BacktraceStyle::Short},
    };
    for (const Case& c : cases) {
        // The style is remembered after the first read, so each case needs a fresh process. The
        // variable is then switched to a value with a different meaning, and the second number
        // must still equal the first. For "1" that means Short is printed twice, followed by Full.
        zt::ChildResult r = zt::run_in_child([&] {
            if (c.value == nullptr)
                ::unsetenv("VESK_BACKTRACE");
            else
                ::setenv("VESK_BACKTRACE", c.value, 1);
            ::printf("%d", static_cast<int>(zeph::panic::get_backtrace_style()));
            // Read once: a later change of the variable is not seen.
            ::setenv("VESK_BACKTRACE", c.style == BacktraceStyle::Off ? "full" : "0", 1);
            ::printf(" %d", static_cast<int>(zeph::panic::get_backtrace_style()));
            // Setting it is.
            zeph::panic::set_backtrace_style(BacktraceStyle::Full);
            ::printf(" %d\n", static_cast<int>(zeph::panic::get_backtrace_style()));
        });
        char expected[16];
        ::snprintf(expected, sizeof expected, "%d %d 1\n", static_cast<int>(c.style), static_cast<int>(c.style));
        // The final 1 is the numeric value of Full, set explicitly, which overrides the remembered
        // style.
        CHECK_EQ(r.out_str(), Str::from_c_str(expected));
    }
    CHECK_EQ(zt::render<"{:?} {:?} {:?}">(BacktraceStyle::Short, BacktraceStyle::Full, BacktraceStyle::Off),
             "Short Full Off");
}
