// The start object (libzeph_start.a): the C entry of programs built against
// the library. It is linked into each program, not into libzeph.so.
#include "zeph/rt/entry.hpp"

extern "C" int main(int, char**);

extern "C" int main(int, char**) { return zeph_main(); }
