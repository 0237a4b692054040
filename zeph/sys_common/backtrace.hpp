// The runtime's side of backtraces: the process-wide backtrace lock, the
// markers that delimit short backtraces, and the printer the panic hook
// uses (it walks and resolves in one pass).
//
//     if (auto guard = sys_common::backtrace::lock()) print(out, PrintFmt::Short);
//
// The lock is held while walking for a capture, while resolving one, and
// while the hook prints: the unwinder and the symbolizer are not
// reentrant. A thread that already holds it (a panic raised while printing
// or resolving) gets no guard, and its backtrace is skipped instead of
// deadlocking.
//
// The markers are exported C functions that call a given function and
// return; they are never inlined and do not end in a tail call, so they
// keep frames of their own, with their names in the dynamic symbol table
// even in stripped programs. The short printer shows the frames between
// the end marker (the panic handler runs inside it) and the begin marker
// (thread entries and the program's main run user code inside it).
#pragma once

#include "core/base.hpp"
#include "core/fmt/write.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "zeph/sys_common/backtrace_frame.hpp"

extern "C" {
ZEPH_EXPORT void __vesk_begin_short_backtrace(void (*f)(void*), void* context);
ZEPH_EXPORT void __vesk_end_short_backtrace(void (*f)(void*), void* context);
}

namespace zeph::sys_common::backtrace {

using ::zeph::stacktrace::print::PrintFmt;

class [[nodiscard]] LockGuard {
public:
    LockGuard(LockGuard&& other) : locked_(other.locked_) { other.locked_ = false; }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ZEPH_EXPORT ~LockGuard();
    explicit operator bool() const { return locked_; }

private:
    friend ZEPH_EXPORT LockGuard lock();
    explicit LockGuard(bool locked) : locked_(locked) {}
    bool locked_;
};

// The backtrace lock; an empty guard when this thread holds it already.
ZEPH_EXPORT LockGuard lock();

// Walks and prints the current stack ("stack backtrace:", the entries, and
// in the short style the note). The caller holds the lock. Defined with the
// printers, in backtrace/print.cpp.
ZEPH_EXPORT core::fmt::Result print(core::fmt::Write& out, PrintFmt format);

// Calls f inside a marker and returns its result.
template <class F> decltype(auto) begin_short_backtrace(F&& f) {
    using R = decltype(f());
    if constexpr (__is_same(R, void)) {
        __vesk_begin_short_backtrace([](void* c) { (*static_cast<core::remove_reference_t<F>*>(c))(); }, &f);
    } else {
        // The result is built in place by the callee and moved out here.
        struct Call {
            core::remove_reference_t<F>* f;
            alignas(R) unsigned char storage[sizeof(R)];
        } call;
        call.f = &f;
        __vesk_begin_short_backtrace(
            [](void* c) {
                Call& k = *static_cast<Call*>(c);
                new (k.storage) R((*k.f)());
            },
            &call);
        R* value = __builtin_launder(reinterpret_cast<R*>(call.storage));
        R result(core::move(*value));
        value->~R();
        return result;
    }
}
template <class F> [[noreturn]] void end_short_backtrace(F&& f) {
    __vesk_end_short_backtrace([](void* c) { (*static_cast<core::remove_reference_t<F>*>(c))(); }, &f);
    __builtin_unreachable();
}

}  // namespace zeph::sys_common::backtrace
