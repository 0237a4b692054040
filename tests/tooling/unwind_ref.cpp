// A program that refers to the unwinder's entry points, as compiled cleanups
// and throws do, so that the test can see where the linker resolved them.
#include "zeph/rt/entry.hpp"

extern "C" void _Unwind_Resume(void*);
extern "C" int _Unwind_RaiseException(void*);

namespace {
void* volatile keep[2];
}

int zeph_main() {
    keep[0] = reinterpret_cast<void*>(&_Unwind_Resume);
    keep[1] = reinterpret_cast<void*>(&_Unwind_RaiseException);
    return keep[0] != nullptr && keep[1] != nullptr ? 0 : 1;
}
