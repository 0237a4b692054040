// A program that replaces only the plain single-object operator new and
// operator delete: every other form must reach them.
#include <stdlib.h>

#include "core/lang/new.hpp"
#include "tests/harness/harness.hpp"

namespace {

int news = 0;
int deletes = 0;
// The pointers pass through here so that no new/delete pair is elided.
void* volatile sink;

struct Sized {
    long words[3];
};

}  // namespace

void* operator new(size_t size) {
    news += 1;
    return ::malloc(size == 0 ? 1 : size);
}

// Replacing the unsized form alone is valid: g++ only suggests the sized one,
// and takes the library's sized form for a mismatch with the replacement.
#pragma GCC diagnostic ignored "-Wsized-deallocation"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
    deletes += 1;
    ::free(block);
}

TEST_CASE(other_forms_forward_to_the_replacements) {
    Sized* one = new Sized;  // `delete one` calls the sized form
    sink = one;
    delete one;
    CHECK_EQ(news, 1);
    CHECK_EQ(deletes, 1);

    Sized* many = new Sized[4];
    sink = many;
    delete[] many;
    CHECK_EQ(news, 2);
    CHECK_EQ(deletes, 2);

    sink = ::operator new(16);
    ::operator delete (sink, size_t{16});
    sink = ::operator new[](16);
    ::operator delete[](sink, size_t{16});
    sink = ::operator new(8);
    ::operator delete(sink, std::nothrow);
    CHECK_EQ(news, 5);
    CHECK_EQ(deletes, 5);
}
