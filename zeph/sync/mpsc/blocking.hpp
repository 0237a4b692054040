// The tokens with which a channel's receiver (or a blocked sender of a
// bounded channel) sleeps and is woken.
//
//     auto [wait, signal] = zeph::sync::mpsc::blocking::tokens();
//     publish(core::move(signal));     // where the waking thread finds it
//     wait.wait();                     // until signal.signal()
//
// Both tokens share one record {the waiting thread, woken}; the record
// lives until the last of them is gone. `woken` goes false → true once:
// the first signal() unparks the thread and returns true, later ones
// return false and do nothing. A signal before the wait makes the wait
// return at once; spurious wake-ups of the parked thread only repeat the
// check.
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "zeph/thread/thread.hpp"
#include "zeph/time.hpp"

namespace zeph::sync::mpsc::blocking {

struct Inner {
    thread::Thread thread;
    bool woken;  // sequentially consistent
    core::usize refs;
};

namespace internal {
ZEPH_EXPORT void release(Inner* inner);
}

class SignalToken {
public:
    SignalToken(SignalToken&& other) : inner_(core::exchange(other.inner_, nullptr)) {}
    SignalToken& operator=(SignalToken&& other) {
        if (this != &other) {
            if (inner_ != nullptr) internal::release(inner_);
            inner_ = core::exchange(other.inner_, nullptr);
        }
        return *this;
    }
    SignalToken(const SignalToken&) = delete;
    SignalToken& operator=(const SignalToken&) = delete;
    ~SignalToken() {
        if (inner_ != nullptr) internal::release(inner_);
    }

    // Wakes the waiter; true if this call did.
    ZEPH_EXPORT bool signal() const;

private:
    friend ZEPH_EXPORT struct Tokens tokens();
    explicit SignalToken(Inner* inner) : inner_(inner) {}
    Inner* inner_;
};

class WaitToken {
public:
    WaitToken(WaitToken&& other) : inner_(core::exchange(other.inner_, nullptr)) {}
    WaitToken(const WaitToken&) = delete;
    WaitToken& operator=(const WaitToken&) = delete;
    WaitToken& operator=(WaitToken&&) = delete;
    ~WaitToken() {
        if (inner_ != nullptr) internal::release(inner_);
    }

    // Blocks until signalled. Only the thread that made the tokens waits.
    ZEPH_EXPORT void wait() const;
    // Blocks until signalled (true) or until `end` has passed (false).
    ZEPH_EXPORT bool wait_max_until(time::Instant end) const;

private:
    friend ZEPH_EXPORT struct Tokens tokens();
    explicit WaitToken(Inner* inner) : inner_(inner) {}
    Inner* inner_;
};

struct Tokens {
    WaitToken wait;
    SignalToken signal;
};

// A new token pair for the calling thread. Panics with "use of
// zeph::thread::current() is not possible after the thread's local data has
// been destroyed" when the thread's record is gone.
ZEPH_EXPORT Tokens tokens();

}  // namespace zeph::sync::mpsc::blocking
