#include "zeph/sys/unix/stack_overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/assert.hpp"
#include "core/fmt/num.hpp"
#include "core/str/str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace zeph::sys::unix_::thread::guard {

namespace {

// 0 until stored; every thread stores the same value.
constinit core::usize PAGE_SIZE = 0;

}  // namespace

core::usize page_size() {
    core::usize size = __atomic_load_n(&PAGE_SIZE, __ATOMIC_RELAXED);
    if (ZEPH_UNLIKELY(size == 0)) {
        size = static_cast<core::usize>(::sysconf(_SC_PAGESIZE));
        __atomic_store_n(&PAGE_SIZE, size, __ATOMIC_RELAXED);
    }
    return size;
}

core::Option<Guard> init() {
    (void)page_size();
    return core::None;
}

core::Option<Guard> current() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return core::None;
    core::usize guard_size = 0;
    ZEPH_ASSERT_EQ(::pthread_attr_getguardsize(&attr, &guard_size), 0);
    if (guard_size == 0) guard_size = page_size();
    void* stack_low = nullptr;
    core::usize stack_size = 0;
    ZEPH_ASSERT_EQ(::pthread_attr_getstack(&attr, &stack_low, &stack_size), 0);
    ZEPH_ASSERT_EQ(::pthread_attr_destroy(&attr), 0);
    const auto low = reinterpret_cast<core::usize>(stack_low);
    return core::Some(Guard{low - guard_size, low});
}

}  // namespace zeph::sys::unix_::thread::guard

namespace zeph::sys::unix_::stack_overflow {

namespace {

using core::usize;

// Set when this library installed its handler for either signal: only then
// do threads need alternate stacks.
constinit bool NEED_ALTSTACK = false;
// The main thread's alternate stack, for cleanup.
constinit void* MAIN_ALTSTACK = nullptr;

// The calling thread's information, read by the handler: plain words, so
// that reading them in a signal is safe.
struct ThreadInfo {
    usize guard_start;
    usize guard_end;
    const char* name;
};
constinit thread_local ThreadInfo thread_info{0, 0, nullptr};

[[noreturn]] void report_overflow(const char* thread_name) {
    const char* name = thread_name != nullptr ? thread_name : "<unknown>";
    zeph::sys::unix_::stdio::RawStderr err;
    (void)err.write_str("\nthread '");
    (void)err.write_str(core::Str(name, ::strlen(name)));
    (void)err.write_str("' has overflowed its stack\n");
    (void)err.write_str("fatal runtime error: stack overflow\n");
    zeph::sys::unix_::abort_internal();
}

void signal_handler(int signum, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<usize>(info->si_addr);
    const ThreadInfo& current = thread_info;
    if (current.guard_start <= address && address < current.guard_end) report_overflow(current.name);
    // Not a known overflow: with the default action back, the faulting
    // instruction faults again and the signal ends the process as usual.
    struct sigaction action;
    ::memset(&action, 0, sizeof action);
    (void)::sigaction(signum, &action, nullptr);
}

[[noreturn]] ZEPH_COLD void map_failed(const zeph::io::Error& error) {
    ZEPH_PANIC("failed to allocate an alternative stack: {}", error);
}

[[noreturn]] ZEPH_COLD void protect_failed(const zeph::io::Error& error) {
    ZEPH_PANIC("failed to set up alternative stack guard page: {}", error);
}

// The pool of released alternate stacks. Mapping a stack, protecting its
// guard page and unmapping it again cost a sizeable share of a short
// thread's life, so a thread that ends hands its stack here and the next one
// to start takes it. Every entry has the one size made by map_stack, with its
// guard page still PROT_NONE. Each slot holds a usable stack's low end or
// null; a stack moves in or out of a slot with one atomic operation, so the
// pool takes no lock (a fork can never find it half-updated or locked) and,
// since a stack is taken by exchanging the slot to null, no two threads can
// take the same one. Only thread start and exit touch it, never the signal
// handler. It is never emptied: at most POOL_SLOTS stacks stay mapped for the
// life of the process.
constexpr usize POOL_SLOTS = 16;
constinit void* POOL[POOL_SLOTS] = {};

// A pooled stack, or null when the pool is empty.
void* pool_take() {
    for (void*& slot : POOL) {
        if (__atomic_load_n(&slot, __ATOMIC_RELAXED) == nullptr) continue;
        if (void* stack = __atomic_exchange_n(&slot, nullptr, __ATOMIC_ACQUIRE)) return stack;
    }
    return nullptr;
}

// Puts `stack` in a free slot; false when the pool is full.
bool pool_give(void* stack) {
    for (void*& slot : POOL) {
        void* expected = nullptr;
        if (__atomic_load_n(&slot, __ATOMIC_RELAXED) != nullptr) continue;
        if (__atomic_compare_exchange_n(&slot, &expected, stack, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
            return true;
    }
    return false;
}

// A new usable stack of SIGSTKSZ_ bytes above an inaccessible guard page.
void* map_stack() {
    const usize page = thread::guard::page_size();
    void* map =
        ::mmap(nullptr, SIGSTKSZ_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) map_failed(zeph::io::Error::last_os_error());
    if (::mprotect(map, page, PROT_NONE) != 0) {
        const zeph::io::Error error = zeph::io::Error::last_os_error();
        (void)::munmap(map, SIGSTKSZ_ + page);
        protect_failed(error);
    }
    return static_cast<char*>(map) + page;
}

void unmap_stack(void* usable) {
    const usize page = thread::guard::page_size();
    (void)::munmap(static_cast<char*>(usable) - page, SIGSTKSZ_ + page);
}

void* get_stack() {
    void* usable = pool_take();
    if (usable == nullptr) usable = map_stack();
    stack_t stack;
    stack.ss_sp = usable;
    stack.ss_flags = 0;
    stack.ss_size = SIGSTKSZ_;
    (void)::sigaltstack(&stack, nullptr);
    return usable;
}

}  // namespace

void init() {
    const int signals[] = {SIGSEGV, SIGBUS};
    for (int signum : signals) {
        struct sigaction action;
        ::memset(&action, 0, sizeof action);
        (void)::sigaction(signum, nullptr, &action);
        if (action.sa_handler != SIG_DFL) continue;
        ::memset(&action, 0, sizeof action);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        action.sa_sigaction = signal_handler;
        (void)::sigaction(signum, &action, nullptr);
        __atomic_store_n(&NEED_ALTSTACK, true, __ATOMIC_RELAXED);
    }
    // A second call finds the stack in place and makes none: keep the first.
    if (void* stack = make_handler().into_raw()) __atomic_store_n(&MAIN_ALTSTACK, stack, __ATOMIC_RELAXED);
}

void cleanup() { drop_handler(__atomic_exchange_n(&MAIN_ALTSTACK, nullptr, __ATOMIC_RELAXED)); }

Handler make_handler() {
    if (!__atomic_load_n(&NEED_ALTSTACK, __ATOMIC_RELAXED)) return Handler();
    stack_t current;
    (void)::sigaltstack(nullptr, &current);
    // Someone (the program, or an earlier Handler) already gave this thread
    // a stack: keep it.
    if ((current.ss_flags & SS_DISABLE) == 0) return Handler();
    return Handler(get_stack());
}

void drop_handler(void* data) {
    if (data == nullptr) return;
    stack_t disable;
    disable.ss_sp = nullptr;
    disable.ss_flags = SS_DISABLE;
    // The kernel ignores the size with SS_DISABLE; the stack's own is given.
    disable.ss_size = SIGSTKSZ_;
    // A stack the kernel still has for this thread (it refuses to disable
    // the one a handler is running on) must not go to another thread.
    if (::sigaltstack(&disable, nullptr) == 0 && pool_give(data)) return;
    unmap_stack(data);
}

void set_guard_range(usize start, usize end) {
    thread_info.guard_start = start;
    thread_info.guard_end = end;
}

void set_current_thread_name(const char* name) { thread_info.name = name; }

}  // namespace zeph::sys::unix_::stack_overflow
