// A tour of the library: formatted printing, threads sharing a lock, a panic
// caught and inspected, and a main function that returns a result.
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/assert.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/panic.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/thread/builder.hpp"

namespace {

struct Planet {
    core::Str name;
    core::u64 mean_radius_km;
    core::f64 gravity;
};

}  // namespace

template <> struct core::fmt::Display<Planet> {
    static Result fmt(const Planet& p, Formatter& f) { return f.pad(p.name); }
};
template <> struct core::fmt::Debug<Planet> {
    static Result fmt(const Planet& p, Formatter& f) {
        return f.debug_struct_field3_finish("Planet", "name", p.name, "mean_radius_km", p.mean_radius_km, "gravity",
                                            p.gravity);
    }
};

namespace {

int run() {
    using zeph::io::println;
    const Planet planets[] = {
        {"Mercury", 2439, 3.7}, {"Venus", 6051, 8.87}, {"Earth", 6371, 9.81}, {"Mars", 3389, 3.72}};

    println<"{:-^44}">(" zeph demo ");
    for (const Planet& planet : planets)
        println<"  {:<10}{:>8} km {:>7.2} m/s²  {:>10.3e}">(planet, planet.mean_radius_km, planet.gravity,
                                                            static_cast<core::f64>(planet.mean_radius_km) * 1000.0);
    println<"{:#?}">(planets[2]);

    const core::u32 flags = 0xBEEF;
    println<"{0} = {0:#x} = {0:#o} = {0:#b}">(flags);
    println<"u128 max: {}">(~core::u128{0});

    // Four threads add into one counter under a lock.
    static constinit zeph::sync::Mutex<core::u64> total(0);
    alloc::vec::Vec<zeph::thread::JoinHandle<void>> workers;
    for (core::u64 id = 1; id <= 4; ++id) {
        workers.push(zeph::thread::spawn([id] {
            for (core::u64 i = 0; i < 1000; ++i) *total.lock().unwrap() += id;
        }));
    }
    for (auto& worker : workers) (void)worker.join();
    println<"four threads counted {} (expected {})">(*total.lock().unwrap(), 1000 * (1 + 2 + 3 + 4));

    // A panic, caught: the hook reports it on standard error, then unwinding
    // brings the payload back here.
    auto caught = zeph::panic::catch_unwind([] {
        alloc::vec::Vec<int> empty;
        return empty[3];
    });
    ZEPH_ASSERT(caught.is_err());
    const alloc::string::String* message = caught.unwrap_err_unchecked().downcast_ref<alloc::string::String>();
    println<"caught a panic: {}">(message != nullptr ? message->as_str() : core::Str("<not a string>"));
    return 0;
}

}  // namespace

ZEPH_MAIN(run)
