// The three schemes behind demangle(): each recognizes its prefix and
// grammar (returning the unparsed rest), and prints a recognized text.
#pragma once

#include "backtrace/demangle/internal/out.hpp"
#include "core/base.hpp"
#include "core/str/str.hpp"

namespace zeph::stacktrace::demangle::internal {

struct Recognized {
    bool ok;
    core::Str inner;
    core::usize elements;
    core::Str rest;
};

namespace legacy {
Recognized recognize(core::Str text);
void print(core::Str inner, core::usize elements, bool alternate, Out& out);
bool ends_with_hash(core::Str inner, core::usize elements);
}  // namespace legacy

namespace v0 {
Recognized recognize(core::Str text);
void print(core::Str inner, bool alternate, Out& out);
}  // namespace v0

namespace cpp {
// `text` is the whole name ("_Z..."); the rest is the clone suffixes, which
// print() renders itself in the style of C++ tools (" [clone .cold]").
Recognized recognize(core::Str text);
void print(core::Str text, bool alternate, Out& out);
}  // namespace cpp

}  // namespace zeph::stacktrace::demangle::internal
