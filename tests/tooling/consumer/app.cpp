// The consumer's program: C++ that prints through the library's formatting
// front end, plus a C file of the same target compiled on musl's headers.
#include <unistd.h>

#include "core/fmt/format_string.hpp"
#include "zeph/rt/entry.hpp"

extern "C" const char* consumer_greeting(void);

namespace {

class Stdout final : public core::fmt::Write {
public:
    core::fmt::Result write_str(core::Str text) override {
        const char* p = text.data();
        core::usize left = text.len();
        while (left != 0) {
            ssize_t n = ::write(1, p, left);
            if (n <= 0) return core::fmt::Error{};
            p += n;
            left -= static_cast<core::usize>(n);
        }
        return core::fmt::Ok;
    }
};

}  // namespace

int zeph_main() {
    Stdout out;
    if (core::fmt::write<"consumer: {}\n">(out, consumer_greeting()).is_err()) return 1;
    return 0;
}
