#include "backtrace/demangle/internal/schemes.hpp"
namespace zeph::stacktrace::demangle::internal::cpp {
Recognized recognize(core::Str) { return Recognized{false, core::Str(), 0, core::Str()}; }
void print(core::Str, bool, Out&) {}
}  // namespace zeph::stacktrace::demangle::internal::cpp
