// The backtrace lock, the short-backtrace markers and the panic printer.
#include "zeph/sys_common/backtrace.hpp"

#include "zeph/sys/unix/locks/futex_mutex.hpp"

extern "C" {

// A compiler barrier after the call keeps it from being a tail call, so the
// marker's frame stays on the stack.
ZEPH_NOINLINE void __vesk_begin_short_backtrace(void (*f)(void*), void* context) {
    f(context);
    asm volatile("" ::: "memory");
}

ZEPH_NOINLINE void __vesk_end_short_backtrace(void (*f)(void*), void* context) {
    f(context);
    asm volatile("" ::: "memory");
}
}

namespace zeph::sys_common::backtrace {
namespace {

constinit sys::unix_::locks::futex_mutex::Mutex LOCK;
// Whether this thread holds LOCK.
__thread bool HOLDING = false;

}  // namespace

LockGuard lock() {
    if (HOLDING) return LockGuard(false);
    LOCK.lock();
    HOLDING = true;
    return LockGuard(true);
}

LockGuard::~LockGuard() {
    if (!locked_) return;
    HOLDING = false;
    LOCK.unlock();
}

}  // namespace zeph::sys_common::backtrace
