#include "zeph/sync/barrier.hpp"

namespace zeph::sync {

BarrierWaitResult Barrier::wait() const {
    MutexGuard<BarrierState> guard = lock_.lock().unwrap();
    const core::usize local_gen = guard->generation_id;
    guard->count += 1;
    if (guard->count < num_threads_) {
        // Wakes of the same generation are spurious: wait for the next one.
        MutexGuard<BarrierState> woken =
            cvar_.wait_while(core::move(guard), [&](BarrierState& s) { return s.generation_id == local_gen; }).unwrap();
        (void)woken;
        return BarrierWaitResult(false);
    }
    guard->count = 0;
    guard->generation_id += 1;  // unsigned: wraps
    cvar_.notify_all();
    return BarrierWaitResult(true);
}

}  // namespace zeph::sync
