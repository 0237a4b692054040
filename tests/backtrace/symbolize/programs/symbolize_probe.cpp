// Resolves file addresses of this program given on the command line (in
// hexadecimal) and prints the frames the way `addr2line -f -i` does: per
// frame the raw function name, then file:line ("??" and "??:0" when
// unknown). A few inlined and out-of-line functions give it something to
// resolve.
#include <link.h>
#include <stdio.h>
#include <stdlib.h>

#include "backtrace/symbolize/symbolize.hpp"
#include "zeph/sys_common/backtrace.hpp"

namespace {

// Changed by each call of inner(), whose result depends on the new value, so the calls depend on
// one another.
unsigned long g_sink;

// Forced inlining means an address in outer() can belong to several frames at once: inner, middle
// and outer. outer() expands middle() twice and so inner() four times.
__attribute__((always_inline)) inline unsigned long inner(unsigned long x) {
    g_sink += x * 3;
    return g_sink ^ (x << 2);
}

__attribute__((always_inline)) inline unsigned long middle(unsigned long x) { return inner(x + 1) + inner(x + 2); }

__attribute__((noinline)) unsigned long outer(unsigned long x) { return middle(x) * 7 + middle(x ^ 5); }

// Gives the resolver a template member to name, kept out of line so that it has its own symbol.
template <class T> struct Box {
    T value;
    __attribute__((noinline)) T twice() const { return outer(static_cast<unsigned long>(value)) * 2; }
};

unsigned long bias_of_main() {
    unsigned long bias = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            *static_cast<unsigned long*>(data) = info->dlpi_addr;
            // A nonzero return stops the walk after the first object, which is the main program.
            // Its load address stays 0 when the program is not position independent.
            return 1;
        },
        &bias);
    return bias;
}

void print_bytes(core::Option<zeph::stacktrace::symbolize::Bytes> b, const char* none) {
    if (b.is_none()) {
        fputs(none, stdout);
        return;
    }
    // The length is passed explicitly, so the bytes need no terminating zero.
    fwrite(b.unwrap_unchecked().data(), 1, b.unwrap_unchecked().len(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Box<int> box{argc};
    g_sink = box.twice();
    const unsigned long bias = bias_of_main();
    // Held until main returns, so it covers every unsynchronized resolve in the loop.
    auto guard = zeph::sys_common::backtrace::lock();
    for (int i = 1; i < argc; ++i) {
        const unsigned long file_addr = strtoul(argv[i], nullptr, 16);
        bool any = false;
        printf("0x%016lx\n", file_addr);
        // Turns a file address into a runtime one, plus one: bias 0x555555554000 and address
        // 0x1139 give 0x55555555513a. The callback can run several times for one address, once per
        // frame.
        zeph::stacktrace::symbolize::resolve_unsynchronized(bias + file_addr + 1,
                                                            [&](const zeph::stacktrace::symbolize::Symbol& s) {
                                                                any = true;
                                                                print_bytes(s.name_bytes(), "??");
                                                                fputc('\n', stdout);
                                                                // Both parts are needed; a file without a line still
                                                                // prints as unknown.
                                                                if (s.filename().is_some() && s.lineno().is_some()) {
                                                                    print_bytes(s.filename(), "??");
                                                                    printf(":%u\n", s.lineno().unwrap_unchecked());
                                                                } else {
                                                                    fputs("??:0\n", stdout);
                                                                }
                                                            });
        // With no frame reported, one unknown frame is printed, so each address still gets a name
        // line and a location line.
        if (!any) fputs("??\n??:0\n", stdout);
    }
    return 0;
}
