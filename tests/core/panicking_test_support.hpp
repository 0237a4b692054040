// Checking panics: in a child of zt::run_in_child, a panic makes the default
// hook write "thread 'NAME' panicked at 'MESSAGE', FILE:LINE:COLUMN\n"
// (and, for the process's first report, the note on VESK_BACKTRACE) to
// standard error, and the child exits with 101.
//
//     const unsigned from = __LINE__;
//     zt::ChildResult r = zt::run_in_child([&] { (void)opt.unwrap(); });
//     CHECK_PANIC(r, "called `Option::unwrap()` on a `None` value", zt::site_of(__FILE__, from, "opt.unwrap("));
//
// The expected position is looked up in the test's own source text, from a
// line at or before the call, so the checks hold however the code is laid
// out. g++ records a call at its '(' and an index converted by operator[] at
// its ']' (site_of: the last character of the text), a macro's use at the
// macro's name (macro_site: the first character).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"

namespace zt {

struct SourcePos {
    unsigned line;
    unsigned column;
};

// The first occurrence of `text` on line `from_line` of `file` or after it,
// as the position of its first character ({0, 0} when there is none). Reads
// with plain system calls: musl's FILE streams confuse valgrind.
inline SourcePos find_in_source(const char* file, unsigned from_line, const char* text) {
    static char source[1 << 18];
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {0, 0};
    core::usize len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, source + len, sizeof source - 1 - len);
        if (n <= 0) break;
        len += static_cast<core::usize>(n);
    }
    ::close(fd);
    source[len] = '\0';

    unsigned line = 1;
    const char* p = source;
    while (line < from_line && *p != '\0') {
        if (*p++ == '\n') ++line;
    }
    const char* at = ::strstr(p, text);
    if (at == nullptr) return {0, 0};
    for (; p < at; ++p) {
        if (*p == '\n') ++line;
    }
    const char* line_start = at;
    while (line_start > source && line_start[-1] != '\n') --line_start;
    return {line, static_cast<unsigned>(at - line_start) + 1};
}

inline SourcePos site_of(const char* file, unsigned from_line, const char* text) {
    SourcePos pos = find_in_source(file, from_line, text);
    if (pos.line != 0) pos.column += static_cast<unsigned>(::strlen(text)) - 1;
    return pos;
}

inline SourcePos macro_site(const char* file, unsigned from_line, const char* text) {
    return find_in_source(file, from_line, text);
}

// The exact report of a panic with `message` at file:line:column, with the
// thread's name written NAME.
struct ExpectedPanic {
    char text[2048];
};
inline ExpectedPanic expected_panic(core::Str message, const char* file, SourcePos pos) {
    ExpectedPanic e;
    ::snprintf(e.text, sizeof e.text, "thread 'NAME' panicked at '%.*s', %s:%u:%u\n", static_cast<int>(message.len()),
               message.data(), file, pos.line, pos.column);
    return e;
}

inline constexpr char BACKTRACE_NOTE[] =
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

// A child's standard error with the thread's name in the first report line
// replaced by NAME (which thread names the hook shows is not what these
// checks are about) and a trailing backtrace note removed.
struct NormalizedReport {
    char text[16384];
};
inline NormalizedReport normalize_report(const char* err) {
    NormalizedReport n;
    const char* rest = err;
    char* out = n.text;
    if (::strncmp(err, "thread '", 8) == 0) {
        const char* end = ::strstr(err + 8, "' panicked at '");
        if (end != nullptr && ::memchr(err, '\n', static_cast<core::usize>(end - err)) == nullptr) {
            ::memcpy(out, "thread 'NAME", 12);
            out += 12;
            rest = end;
        }
    }
    ::snprintf(out, sizeof n.text - static_cast<core::usize>(out - n.text), "%s", rest);
    const core::usize len = ::strlen(n.text), note = sizeof BACKTRACE_NOTE - 1;
    if (len >= note && ::strcmp(n.text + len - note, BACKTRACE_NOTE) == 0) n.text[len - note] = '\0';
    return n;
}

}  // namespace zt

// The child `result` panicked: the hook wrote exactly the report of
// `message` at `pos` in this file, and the child exited with 101.
#define CHECK_PANIC(result, message, pos)                                                        \
    do {                                                                                         \
        const ::zt::ChildResult& zt_r_ = (result);                                               \
        const ::zt::SourcePos zt_pos_ = (pos);                                                   \
        CHECK(zt_pos_.line != 0);                                                                \
        CHECK(zt_r_.exited);                                                                     \
        CHECK_EQ(zt_r_.status, 101);                                                             \
        const ::zt::NormalizedReport zt_got_ = ::zt::normalize_report(zt_r_.err);                \
        const ::zt::ExpectedPanic zt_want_ = ::zt::expected_panic((message), __FILE__, zt_pos_); \
        CHECK_EQ(::core::Str::from_c_str(zt_got_.text), ::core::Str::from_c_str(zt_want_.text)); \
    } while (0)
