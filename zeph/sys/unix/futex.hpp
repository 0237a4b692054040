// The futex system call, the one way every lock, condition variable and
// thread parker of the library sleeps.
//
//     while (__atomic_load_n(&word, __ATOMIC_ACQUIRE) == BUSY)
//         futex_wait(&word, BUSY, core::None);     // sleeps while word == BUSY
//     ...
//     __atomic_store_n(&word, FREE, __ATOMIC_RELEASE);
//     futex_wake(&word);                           // one sleeper, if any
//
// | call                                | kernel operation (private flag 128)       | result                       |
// |-------------------------------------|-------------------------------------------|------------------------------|
// | futex_wait(word, expected, timeout) | FUTEX_WAIT_BITSET (137), absolute         | false only when the time-out |
// |                                     | CLOCK_MONOTONIC deadline, bitset all ones | passed; true otherwise       |
// | futex_wake(word)                    | FUTEX_WAKE (129), one thread              | true when a thread was woken |
// | futex_wake_all(word)                | FUTEX_WAKE (129), 0x7FFF FFFF threads     | —                            |
//
// A wait returns at once when the word no longer holds `expected`, and it may
// return true without any wake-up (a wake meant for an earlier sleeper, a
// word that changed and changed back): callers re-check their condition in a
// loop. Interrupted waits are resumed with the same deadline. A time-out too
// large for the clock (Duration::MAX) waits without a deadline. The words are
// process-private: they must not live in memory shared with another process.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/time/duration.hpp"

namespace zeph::sys::unix_::futex {

using core::u32;

// The kernel's interface; musl has no <linux/futex.h>.
inline constexpr long SYS_FUTEX = 202;
inline constexpr u32 FUTEX_WAKE = 1;
inline constexpr u32 FUTEX_WAIT_BITSET = 9;
inline constexpr u32 FUTEX_PRIVATE_FLAG = 128;
inline constexpr u32 FUTEX_BITSET_MATCH_ANY = 0xFFFF'FFFF;
inline constexpr u32 FUTEX_WAKE_ALL_COUNT = 0x7FFF'FFFF;

// Sleeps while *futex == expected, until woken or until `timeout` (relative)
// has passed. False only when the time-out passed.
ZEPH_EXPORT bool futex_wait(u32* futex, u32 expected, core::Option<core::time::Duration> timeout);

// Wakes one thread sleeping on `futex`; true when there was one.
ZEPH_EXPORT bool futex_wake(u32* futex);

// Wakes every thread sleeping on `futex`.
ZEPH_EXPORT void futex_wake_all(u32* futex);

}  // namespace zeph::sys::unix_::futex
