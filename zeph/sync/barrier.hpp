// zeph::sync::Barrier: n threads wait until all n have arrived, then all go
// on together; exactly one of them is told it is the leader.
//
//     constinit zeph::sync::Barrier phase(4);
//     // on each of 4 threads:
//     work_a();
//     if (phase.wait().is_leader()) merge_results();
//     work_b();
//
// The barrier is reusable at once: the threads of the next round cannot be
// mistaken for the previous one, since each waits for the generation number
// it arrived in to change. A barrier for 0 or 1 threads never blocks and
// every caller is leader. A Mutex (poisonable) protects the count of
// arrived threads and the generation; a thread that finds it poisoned
// panics with "called `Result::unwrap()` on an `Err` value: PoisonError { .. }".
//
// Debug: "Barrier { .. }" and "BarrierWaitResult { is_leader: true }".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "zeph/sync/condvar.hpp"
#include "zeph/sync/mutex.hpp"

namespace zeph::sync {

class BarrierWaitResult {
public:
    explicit constexpr BarrierWaitResult(bool is_leader) : is_leader_(is_leader) {}
    constexpr bool is_leader() const { return is_leader_; }

private:
    bool is_leader_;
};

class Barrier {
public:
    explicit constexpr Barrier(core::usize num_threads)
        : lock_(BarrierState{0, 0}), cvar_(), num_threads_(num_threads) {}
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    // Blocks until `num_threads` threads (this one included) have called it
    // since the last release.
    ZEPH_EXPORT BarrierWaitResult wait() const;

private:
    struct BarrierState {
        core::usize count;          // threads arrived in this generation
        core::usize generation_id;  // wrapping
    };

    Mutex<BarrierState> lock_;
    Condvar cvar_;
    core::usize num_threads_;
};

}  // namespace zeph::sync

template <> struct core::fmt::Debug<zeph::sync::Barrier> {
    static Result fmt(const zeph::sync::Barrier&, Formatter& f) {
        return f.debug_struct("Barrier").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::sync::BarrierWaitResult> {
    static Result fmt(zeph::sync::BarrierWaitResult r, Formatter& f) {
        return f.debug_struct_field1_finish("BarrierWaitResult", "is_leader", r.is_leader());
    }
};
