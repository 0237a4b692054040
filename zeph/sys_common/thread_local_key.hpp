// Thread-specific-data keys that are created when first used.
//
//     constinit StaticKey KEY{destructor};   // no constructor runs at load
//     KEY.set(pointer);                      // creates the key if needed
//     void* p = KEY.get();
//
// StaticKey is for process-wide keys: constant-initialized, created on the
// first get/set/key from any thread, never deleted. The word holding the key
// uses 0 for "not yet created"; since musl's first key is 0, a creation that
// yields 0 makes a second key and gives key 0 back (a second 0 is a fatal
// runtime error). Two threads racing to create settle on one key; the loser
// deletes its own.
//
// Key is a key made at once and owned by value; dropping it does not
// delete the key (keys live for the whole process).
#pragma once

#include "core/base.hpp"
#include "zeph/sys/unix/thread_local_key.hpp"

namespace zeph::sys_common::thread_local_key {

namespace imp = ::zeph::sys::unix_::thread_local_key;

class StaticKey {
public:
    using Dtor = imp::Dtor;

    constexpr explicit StaticKey(Dtor dtor) : key_(0), dtor_(dtor) {}
    StaticKey(const StaticKey&) = delete;
    StaticKey& operator=(const StaticKey&) = delete;

    void* get() { return imp::get(key()); }
    void set(void* value) { imp::set(key(), value); }

    // The key, created on first use.
    imp::Key key() {
        const core::usize k = __atomic_load_n(&key_, __ATOMIC_ACQUIRE);
        if (ZEPH_LIKELY(k != 0)) return static_cast<imp::Key>(k);
        return lazy_init();
    }

private:
    ZEPH_EXPORT ZEPH_NOINLINE imp::Key lazy_init();

    core::usize key_;  // atomic; 0 until created
    Dtor dtor_;
};

class Key {
public:
    using Dtor = imp::Dtor;

    explicit Key(Dtor dtor) : key_(imp::create(dtor)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    void* get() const { return imp::get(key_); }
    void set(void* value) const { imp::set(key_, value); }
    imp::Key key() const { return key_; }

private:
    imp::Key key_;
};

}  // namespace zeph::sys_common::thread_local_key
