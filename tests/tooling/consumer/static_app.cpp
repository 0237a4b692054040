// The consumer's static program: a plain `main`, linked fully static through
// zeph::zeph_static. Its last print has no newline: only the library's
// start-up, which the program gets through --wrap=main, flushes it.
#include <cstring>

#include "core/try.hpp"
#include "zeph/io/stdio.hpp"

namespace {

zeph::io::Result<int> doubled(zeph::io::Result<int> r) {
    int v = ZEPH_TRY(core::move(r));
    return core::Ok(2 * v);
}

}  // namespace

int main() {
    zeph::io::print<"consumer: static, {}">(
        doubled(core::Ok(static_cast<int>(std::strlen("twenty-one characters")))).unwrap());
    return 0;
}
