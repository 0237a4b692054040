// What the linked-in LLVM libunwind needs from the C library beyond musl.
//
// The archive was built against glibc with fortification; its debug-logging
// path calls __fprintf_chk, which musl lacks. The check flag is ignored.
#include <stdarg.h>
#include <stdio.h>

extern "C" int __fprintf_chk(FILE* stream, int flag, const char* format, ...);

extern "C" int __fprintf_chk(FILE* stream, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = ::vfprintf(stream, format, args);
    va_end(args);
    return written;
}
