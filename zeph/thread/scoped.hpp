// Scoped threads: threads that may use the caller's local variables,
// because the scope joins them all before it returns.
//
//     int counts[4] = {};
//     zeph::thread::scope([&](zeph::thread::Scope& s) {
//         for (int i = 0; i < 4; ++i) s.spawn([&counts, i] { counts[i] = work(i); });
//         auto h = s.spawn([] { return 7; });
//         int seven = h.join().unwrap();                 // joined early, by hand
//     });                                                // every thread has ended here
//
// `scope` runs its closure, then waits until every thread spawned in the
// scope has finished (joined by hand or not), then returns the closure's
// value. If the closure panicked, that panic continues once the threads are
// done. Otherwise, if a thread that nobody joined panicked, the scope
// panics with "a scoped thread panicked"; a panic taken by an explicit
// join counts as handled.
//
// Traps: the Scope lives on `scope`'s stack and must not escape the closure;
// handles must not outlive it either. Scope::spawn panics with "failed to
// spawn thread: {error:?}" where Builder::spawn_scoped returns the error.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/try.hpp"
#include "zeph/panic.hpp"
#include "zeph/panicking.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/thread/thread.hpp"

namespace zeph::thread {

namespace internal {
struct ScopeAccess;
}  // namespace internal

template <class T> class ScopedJoinHandle {
public:
    ScopedJoinHandle(ScopedJoinHandle&&) = default;
    ScopedJoinHandle& operator=(ScopedJoinHandle&&) = default;

    // Waits for the thread: its closure's value, or its panic's payload
    // (which then no longer counts against the scope).
    Result<T> join(std::source_location caller = std::source_location::current()) { return inner_.join(caller); }
    const Thread& thread() const { return inner_.thread; }
    bool is_finished() const { return inner_.is_finished(); }
    pthread_t as_pthread_t() const { return inner_.native.id(); }

private:
    friend class Builder;
    explicit ScopedJoinHandle(internal::JoinInner<T>&& inner) : inner_(core::move(inner)) {}

    internal::JoinInner<T> inner_;
};

// Debug: Scope { num_running_threads: .., a_thread_panicked: .., main_thread: .., .. }.
class Scope {
public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Builder::new_().spawn_scoped(*this, f), panicking on failure.
    template <class F> auto spawn(F&& f, std::source_location caller = std::source_location::current())
        -> ScopedJoinHandle<decltype(f())> {
        return Builder().spawn_scoped(*this, core::forward<F>(f)).expect("failed to spawn thread", caller);
    }

    const ScopeData& data() const { return data_; }

private:
    friend struct internal::ScopeAccess;
    friend class Builder;

    explicit Scope(Thread&& main_thread) : data_{0, core::move(main_thread), false} {}

    // Parks until every thread of the scope has dropped its result.
    ZEPH_EXPORT void wait_for_threads();

    ScopeData data_;
};

namespace internal {

[[noreturn]] ZEPH_EXPORT ZEPH_COLD void a_scoped_thread_panicked(std::source_location caller);

// What `scope` needs of a Scope's insides.
struct ScopeAccess {
    static Scope make(Thread&& main_thread) { return Scope(core::move(main_thread)); }
    static void wait_for_threads(Scope& s) { s.wait_for_threads(); }
    static bool a_thread_panicked(const Scope& s) {
        return __atomic_load_n(&s.data_.a_thread_panicked, __ATOMIC_RELAXED);
    }
};

}  // namespace internal

// Runs f(scope) and waits for every thread spawned in it; see above.
template <class F> auto scope(F&& f, std::source_location caller = std::source_location::current()) {
    using T = decltype(f(*static_cast<Scope*>(nullptr)));
    static_assert(__is_same(T, core::remove_reference_t<T>), "a scope's closure must return a value, not a reference");
    Scope s = internal::ScopeAccess::make(current());
    Result<T> outcome = panicking::try_([&]() -> T { return f(s); });
    internal::ScopeAccess::wait_for_threads(s);
    if (outcome.is_err()) panic::resume_unwind(core::move(outcome).unwrap_err_unchecked());
    if (internal::ScopeAccess::a_thread_panicked(s)) internal::a_scoped_thread_panicked(caller);
    if constexpr (!__is_same(T, void)) return core::move(outcome).unwrap_unchecked();
}

template <class F> auto Builder::spawn_scoped(Scope& scope, F&& f) -> io::Result<ScopedJoinHandle<decltype(f())>> {
    using T = decltype(f());
    return core::Ok(ScopedJoinHandle<T>(ZEPH_TRY(spawn_unchecked_(core::forward<F>(f), &scope.data_))));
}

ZEPH_EXPORT core::fmt::Result debug_scope(const Scope& scope, core::fmt::Formatter& f);

}  // namespace zeph::thread

template <> struct core::fmt::Debug<::zeph::thread::Scope> {
    static Result fmt(const ::zeph::thread::Scope& s, Formatter& f) { return ::zeph::thread::debug_scope(s, f); }
};
template <class T> struct core::fmt::Debug<::zeph::thread::ScopedJoinHandle<T>> {
    static Result fmt(const ::zeph::thread::ScopedJoinHandle<T>&, Formatter& f) {
        return f.debug_struct("ScopedJoinHandle").finish_non_exhaustive();
    }
};
