#include "zeph/thread/scoped.hpp"

#include "core/fmt/builders.hpp"
#include "core/panicking.hpp"

namespace zeph::thread {

void ScopeData::increment_num_running_threads() {
    // A count this high means something spawns in a loop without end; stop
    // long before the counter could wrap.
    if (ZEPH_UNLIKELY(__atomic_fetch_add(&num_running_threads, 1, __ATOMIC_RELAXED) >
                      static_cast<usize>(core::ISIZE_MAX))) {
        decrement_num_running_threads(false);
        core::panicking::panic("too many running threads in thread scope");
    }
}

void ScopeData::decrement_num_running_threads(bool panicked) {
    if (panicked) __atomic_store_n(&a_thread_panicked, true, __ATOMIC_RELAXED);
    // Once the count is zero the owner may return and destroy this data, so
    // the handle to wake it is taken out first.
    const Thread owner = main_thread;
    if (__atomic_fetch_sub(&num_running_threads, 1, __ATOMIC_RELEASE) == 1) owner.unpark();
}

void Scope::wait_for_threads() {
    // Spurious returns (a stale token) just look again.
    while (__atomic_load_n(&data_.num_running_threads, __ATOMIC_ACQUIRE) != 0) park();
}

namespace internal {

void a_scoped_thread_panicked(std::source_location caller) {
    core::panicking::panic("a scoped thread panicked", caller);
}

}  // namespace internal

core::fmt::Result debug_scope(const Scope& scope, core::fmt::Formatter& f) {
    const ScopeData& data = scope.data();
    const usize running = __atomic_load_n(&data.num_running_threads, __ATOMIC_RELAXED);
    const bool panicked = __atomic_load_n(&data.a_thread_panicked, __ATOMIC_RELAXED);
    return f.debug_struct("Scope")
        .field("num_running_threads", running)
        .field("a_thread_panicked", panicked)
        .field("main_thread", data.main_thread)
        .finish_non_exhaustive();
}

}  // namespace zeph::thread
