// A tour of the library as it stands: formatted output through a sink the
// program defines itself, over descriptor 1.
#include <unistd.h>

#include "core/fmt/format_string.hpp"
#include "zeph/rt/entry.hpp"

namespace {

class Stdout final : public core::fmt::Write {
public:
    core::fmt::Result write_str(core::Str text) override {
        const char* p = text.data();
        core::usize left = text.len();
        while (left > 0) {
            ssize_t n = ::write(1, p, left);
            if (n <= 0) return core::fmt::Error{};
            p += n;
            left -= static_cast<core::usize>(n);
        }
        return core::fmt::Ok;
    }
};

struct Planet {
    core::Str name;
    core::u64 mean_radius_km;
};

}  // namespace

template <> struct core::fmt::Display<Planet> {
    static Result fmt(const Planet& p, Formatter& f) {
        return core::fmt::write<"{} ({} km)">(f, p.name, p.mean_radius_km);
    }
};

int zeph_main() {
    Stdout out;
    const Planet planets[] = {{"Mercury", 2439}, {"Venus", 6051}, {"Earth", 6371}, {"Mars", 3389}};

    (void)core::fmt::write<"{:-^40}\n">(out, " zeph demo ");
    for (const Planet& planet : planets) (void)core::fmt::write<"  {:<24}|{:>+8}\n">(out, planet, planet.mean_radius_km);

    const core::u32 flags = 0xBEEF;
    (void)core::fmt::write<"{0} = {0:#x} = {0:#o} = {0:#b}\n">(out, flags);
    (void)core::fmt::write<"[{0:>1$}|{2:<1$}|{3:^1$}]\n">(out, "right", 9, "left", "mid");
    (void)core::fmt::write<"u128 max: {}\ni128 min: {}\n">(out, ~core::u128{0}, static_cast<core::i128>(core::u128{1} << 127));
    (void)core::fmt::write<"scientific: {:e} {:.2E}\n">(out, 1200u, 123456);
    (void)core::fmt::write<"the demo lives at {:p}\n">(out, &planets);
    return 0;
}
