// Values created once, on first use, by whichever thread asks first:
// zeph::sync::OnceLock<T> and zeph::sync::LazyLock<T>.
//
//     constinit zeph::sync::OnceLock<Settings> settings;
//     const Settings& s = settings.get_or_init([] { return read_settings(); });
//
//     Table build_table();
//     constinit zeph::sync::LazyLock<Table> TABLE(&build_table);
//     TABLE->lookup(key);                      // built on the first access
//
// Both are a Once (zeph/sync/once.hpp) beside uninitialized room for the
// value, constant-initialized; once the value exists, reaching it costs one
// acquire load. Concurrent first callers wait for the one that runs the
// initializer.
//
// OnceLock: `get` is None until a value is stored; `get_or_init` stores
// f() unless a value exists; `set` stores its argument unless a value
// exists, and hands it back if one did. An initializer that panics stores
// nothing, and the next call tries again. A OnceLock destroys its value with
// itself; as a global, one whose value needs destruction would register a
// destructor at exit, so process-wide values that need one belong in a
// LazyLock.
//
// Debug: "OnceLock(5)" with the value's Debug form, "OnceLock(<uninit>)"
// before there is one.
//
// LazyLock: holds a plain function that makes the value. It is meant for
// process-wide values and never destroys the value, so a global LazyLock
// needs no destructor at exit whatever T is. If the function panics, the
// LazyLock is poisoned and every later access panics with "Once instance
// has previously been poisoned".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "zeph/sync/once.hpp"

namespace zeph::sync {

namespace internal {

// A Once and room for a T that exists exactly when the Once completed. Bytes
// rather than a union member, so that the cell is trivially destructible and
// constant-initialized whatever T is.
template <class T> class OnceCell {
protected:
    constexpr OnceCell() : once_(), storage_{} {}

    T* slot() { return __builtin_launder(reinterpret_cast<T*>(storage_)); }
    const T* slot() const { return __builtin_launder(reinterpret_cast<const T*>(storage_)); }

    // Stores make() unless a value exists; a forced run, so that a make()
    // that panicked can be retried.
    template <class F> ZEPH_NOINLINE void initialize(F& make) {
        once_.call_once_force([&](OnceState&) { new (static_cast<void*>(storage_)) T(make()); });
    }

    Once once_;
    alignas(T) core::u8 storage_[sizeof(T)];
};

}  // namespace internal

template <class T> class OnceLock : private internal::OnceCell<T> {
    using Cell = internal::OnceCell<T>;

public:
    constexpr OnceLock() = default;
    OnceLock(const OnceLock&) = delete;
    OnceLock& operator=(const OnceLock&) = delete;

    ~OnceLock() requires core::is_trivially_destructible_v<T>
    = default;
    ~OnceLock() {
        if (this->once_.is_completed()) this->slot()->~T();
    }

    core::Option<T&> get() {
        if (this->once_.is_completed()) return core::Option<T&>(*this->slot());
        return core::None;
    }
    core::Option<const T&> get() const {
        if (this->once_.is_completed()) return core::Option<const T&>(*this->slot());
        return core::None;
    }

    // The value, made by f() first if there is none yet.
    template <class F> T& get_or_init(F&& f) {
        if (ZEPH_UNLIKELY(!this->once_.is_completed())) this->initialize(f);
        return *this->slot();
    }

    // Stores `value` if there is no value yet; Err(value) otherwise.
    core::Result<void, T> set(T value) {
        bool stored = false;
        auto make = [&] {
            stored = true;
            return core::move(value);
        };
        (void)get_or_init(make);
        if (stored) return core::Ok();
        return core::Err(core::move(value));
    }
};

template <class T> class LazyLock : private internal::OnceCell<T> {
public:
    using Init = T (*)();

    explicit constexpr LazyLock(Init init) : internal::OnceCell<T>(), init_(init) {}
    LazyLock(const LazyLock&) = delete;
    LazyLock& operator=(const LazyLock&) = delete;

    // The value, made first if need be.
    T& force() {
        this->once_.call_once([this] { new (static_cast<void*>(this->storage_)) T(init_()); });
        return *this->slot();
    }
    T& operator*() { return force(); }
    T* operator->() { return &force(); }

private:
    Init init_;
};

}  // namespace zeph::sync

namespace zeph::sync::internal {

ZEPH_EXPORT core::fmt::Result debug_uninit_placeholder(const void*, core::fmt::Formatter& f);

}  // namespace zeph::sync::internal

template <class T>
requires ::core::fmt::implements<::core::fmt::Debug, T>
struct core::fmt::Debug<::zeph::sync::OnceLock<T>> {
    static Result fmt(const ::zeph::sync::OnceLock<T>& cell, Formatter& f) {
        core::Option<const T&> value = cell.get();
        if (value.is_some()) return f.debug_tuple("OnceLock").field(value.unwrap_unchecked()).finish();
        return f.debug_tuple("OnceLock")
            .field(DebugValue(nullptr, &::zeph::sync::internal::debug_uninit_placeholder))
            .finish();
    }
};
