/*
 * Keeps the failure paths and Debug output of thread-local keys out of the templates instantiated
 * for each type.
 */
#include "zeph/thread/local.hpp"

#include "core/fmt/builders.hpp"
#include "core/panicking.hpp"

namespace zeph::thread::local_impl {

namespace {

constexpr AccessError ACCESS_ERROR{};

}  // namespace

void access_failed(std::source_location caller) {
    core::result::unwrap_failed("cannot access a Thread Local Storage value during or after destruction",
                                core::result::internal::debug_argument(ACCESS_ERROR), caller);
}

// Reached while `initializing` is set; unwinding out of the outer initializer clears it, so a
// later use can retry.
void reentrant_init_failed() {
    core::panicking::panic("cannot access a Thread Local Storage value during its initialization");
}

core::fmt::Result debug_access_error(core::fmt::Formatter& f) { return f.debug_struct("AccessError").finish(); }

}  // namespace zeph::thread::local_impl
