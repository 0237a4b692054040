// The futex-based thread parker: one 32-bit word per thread that lets its
// owner sleep until another thread hands it a token.
//
//     parker.park();                           // owner: sleeps until a token arrives
//     parker.park_timeout(Duration::from_millis(10));
//     other_threads_parker.unpark();           // anyone: hands over the token
//
// The word holds one of three states:
//
// | value | name       | meaning                                     |
// |-------|------------|---------------------------------------------|
// |   0   | EMPTY      | no token, nobody parked                     |
// |  -1   | PARKED     | the owner is (about to be) asleep           |
// |   1   | NOTIFIED   | an unpark token is waiting                  |
//
// and changes by these transitions:
//
// | from      | to        | by                                                     |
// |-----------|-----------|--------------------------------------------------------|
// | NOTIFIED  | EMPTY     | park: the decrement consumes the token, no sleep       |
// | EMPTY     | PARKED    | park: the same decrement, then futex_wait on PARKED    |
// | any       | NOTIFIED  | unpark: swap; a PARKED word also gets one futex_wake   |
// | NOTIFIED  | EMPTY     | park, after a wake-up: compare-exchange takes the token|
// | any       | EMPTY     | park_timeout, after its one wait: swap                 |
//
// Tokens do not accumulate: two unparks before a park leave one token.
// Only the owning thread may park; any thread may unpark. park may return
// spuriously only from park_timeout (which returns on a time-out, a token or
// a spurious wake-up alike); park itself loops until it took a token.
// Acquire on the owner's side and release on unpark make everything the
// unparking thread wrote before unpark visible after park returns.
#pragma once

#include "core/base.hpp"
#include "core/time/duration.hpp"

namespace zeph::sys::unix_::thread_parker {

inline constexpr core::i32 EMPTY = 0;
inline constexpr core::i32 PARKED = -1;
inline constexpr core::i32 NOTIFIED = 1;

class Parker {
public:
    constexpr Parker() : state_(EMPTY) {}
    Parker(const Parker&) = delete;
    Parker& operator=(const Parker&) = delete;

    // Blocks until a token is available and takes it. Owner only.
    ZEPH_EXPORT void park();
    // Blocks until a token is available or `timeout` has passed; either way
    // the word is EMPTY afterwards. Owner only.
    ZEPH_EXPORT void park_timeout(core::time::Duration timeout);
    // Makes a token available, waking the owner if it sleeps.
    ZEPH_EXPORT void unpark();

    // The current state word, for tests and diagnostics.
    core::i32 state() const { return __atomic_load_n(&state_, __ATOMIC_RELAXED); }

private:
    core::i32 state_;
};

}  // namespace zeph::sys::unix_::thread_parker
