#include "zeph/sync/mpsc/blocking.hpp"

namespace zeph::sync::mpsc::blocking {

namespace internal {

void release(Inner* inner) {
    if (__atomic_fetch_sub(&inner->refs, 1, __ATOMIC_ACQ_REL) == 1) delete inner;
}

}  // namespace internal

Tokens tokens() {
    Inner* inner = new Inner{thread::current(), false, 2};
    return Tokens{WaitToken(inner), SignalToken(inner)};
}

bool SignalToken::signal() const {
    bool expected = false;
    if (!__atomic_compare_exchange_n(&inner_->woken, &expected, true, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return false;
    inner_->thread.unpark();
    return true;
}

namespace {

// Channels hand over in well under a microsecond when both threads run: a
// short spin first often sees the signal without a sleep, which also spares
// the signalling thread its futex wake.
constexpr int SPINS = 100;

bool spin_for(const bool* woken) {
    for (int i = 0; i < SPINS; ++i) {
        if (__atomic_load_n(woken, __ATOMIC_SEQ_CST)) return true;
        __builtin_ia32_pause();
    }
    return false;
}

}  // namespace

void WaitToken::wait() const {
    if (spin_for(&inner_->woken)) return;
    while (!__atomic_load_n(&inner_->woken, __ATOMIC_SEQ_CST)) thread::park();
}

bool WaitToken::wait_max_until(time::Instant end) const {
    for (;;) {
        if (__atomic_load_n(&inner_->woken, __ATOMIC_SEQ_CST)) return true;
        const time::Instant now = time::Instant::now();
        if (now >= end) return false;
        thread::park_timeout(end.duration_since(now));
    }
}

}  // namespace zeph::sync::mpsc::blocking
