// A user's program as zeph-c++ builds it: it defines its own sink over file
// descriptor 1 and prints one formatted line through the library's front end.
#include <unistd.h>

#include "core/fmt/format_string.hpp"
#include "zeph/rt/entry.hpp"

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
    const core::Str who = "world";
    if (core::fmt::write<"hello, {} from {:.8}\n">(out, who, "zeph-c++ driver").is_err()) return 1;
    return 0;
}
