/* libiberty's cplus_demangle (what c++filt uses, default style: parameters
 * and ANSI qualifiers) on the C++ names of a file, one a line: prints the
 * nanoseconds per name over repeated passes for about 300 ms. Built with the
 * system's C compiler against libiberty.a, run by demangle_bench. */
#include <libiberty/demangle.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "r");
    if (f == NULL) return 2;
    static char* names[100000];
    size_t n = 0;
    char line[8192];
    while (n < 100000 && fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\n")] = 0;
        names[n++] = strdup(line);
    }
    fclose(f);
    size_t passes = 0, bytes = 0;
    const double start = now_ns();
    double end;
    do {
        for (size_t i = 0; i < n; ++i) {
            char* s = cplus_demangle(names[i], DMGL_PARAMS | DMGL_ANSI);
            if (s != NULL) {
                bytes += strlen(s);
                free(s);
            }
        }
        ++passes;
        end = now_ns();
    } while (end - start < 3e8);
    printf("%.1f %zu\n", (end - start) / (double)(passes * n), bytes);
    return 0;
}
