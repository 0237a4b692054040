// The stack-overflow guard: a thread that runs into the guard page below its
// stack gets "thread '{name}' has overflowed its stack" and the process
// aborts, instead of dying of a bare segmentation fault.
//
// The pieces, and who uses them:
//
//   stack_overflow::init()      once, at start-up, on the main thread: for
//                               SIGSEGV and SIGBUS whose action is still the
//                               default, install the handler (on the
//                               alternate stack, with SA_SIGINFO); then give
//                               the main thread its alternate stack.
//                               Actions installed by the program are left in
//                               place; if both are, no alternate stacks are
//                               made at all.
//   stack_overflow::cleanup()   at exit: release the main thread's stack.
//   make_handler() / Handler    per spawned thread, on that thread, for its
//                               whole life: an alternate signal stack of
//                               SIGSTKSZ_ bytes with an inaccessible guard
//                               page below it. Dropping it (on the same
//                               thread) disables it and hands it to the
//                               pool below. Where no handler of the library
//                               is installed, or the thread already has an
//                               alternate stack, nothing is made.
//   guard::current()            the calling thread's guard range, from
//                               pthread_getattr_np.
//   set_guard_range(s, e),      the per-thread information the handler
//   set_current_thread_name(n)  reads, filled by the thread layer.
//
// The pool of released stacks. Mapping an alternate stack, protecting its
// guard page and unmapping it again is a large part of what a short-lived
// thread costs, so released stacks are kept for reuse: a dropped Handler's
// stack (and the main thread's, at cleanup) goes to a process-wide pool of
// at most 16 entries, and make_handler takes one from there before it maps a
// new one; only a stack that finds the pool full is unmapped. Pooled stacks
// all have the one size and keep their PROT_NONE guard page; what a previous
// thread left on one is not cleared. The pool is lock-free (fork-safe), is
// touched only at thread start and exit, never by the signal handler, and is
// never emptied, so up to 16 stacks stay mapped for the life of the process.
//
// The thread information contract. The handler runs inside a signal and may
// only read plain thread-local words, so the thread layer copies what it
// needs into this module's slots, on the thread itself:
// - set_guard_range(start, end) with the range from guard::current() when
//   the thread starts; [start, end) holds the guard, and an empty range (the
//   initial 0, 0) means none is known. The main thread gets none:
//   guard::init() returns nothing, because the main stack grows on demand
//   and a range measured at start-up is not where it overflows; a main
//   thread overflow therefore dies as an ordinary SIGSEGV.
// - set_current_thread_name(name) with a NUL-terminated UTF-8 name that
//   stays valid until it is replaced; null (the initial value) reports
//   "<unknown>". Whoever frees the name (the thread's record, destroyed
//   with its other thread-locals) first sets it back to null.
//
// The handler, on a fault whose address lies in the thread's guard range,
// writes "\nthread '{name}' has overflowed its stack\n" and then
// "fatal runtime error: stack overflow\n" to descriptor 2 and aborts. Any
// other fault restores the default action and returns, so the faulting
// instruction runs again and the process dies of the signal as a plain
// crash would. It allocates nothing, takes no lock and never panics.
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"

namespace zeph::sys::unix_::thread::guard {

// The address range [start, end) of a thread's guard page(s).
struct Guard {
    core::usize start;
    core::usize end;
};

// Process start: stores the page size. The main thread has no range, so
// the answer is always nothing here.
ZEPH_EXPORT core::Option<Guard> init();

// The calling thread's guard, if the C library can describe its stack: the
// guard size (one page if it reports 0) directly below the stack's low end.
// Meaningful for threads made by pthread_create, not for the main thread.
ZEPH_EXPORT core::Option<Guard> current();

// The page size: the one stored by init, or read from the system (and
// stored) if init has not run.
ZEPH_EXPORT core::usize page_size();

}  // namespace zeph::sys::unix_::thread::guard

namespace zeph::sys::unix_::stack_overflow {

// The usable size of each alternate signal stack (one guard page below it
// comes on top).
inline constexpr core::usize SIGSTKSZ_ = 8192;

class Handler;

ZEPH_EXPORT void init();
ZEPH_EXPORT void cleanup();

// An alternate signal stack for the calling thread, installed; an empty
// Handler when none is needed or one is already installed. Failing to map
// the stack panics "failed to allocate an alternative stack: {error}";
// failing to protect its guard page, "failed to set up alternative stack
// guard page: {error}".
ZEPH_EXPORT Handler make_handler();

// Disables the calling thread's alternate stack and returns `data` (the
// usable stack made by make_handler) to the pool, or, when the pool is full
// or the stack could not be disabled, unmaps it with its guard page; null
// does nothing.
ZEPH_EXPORT void drop_handler(void* data);

// The calling thread's information for the handler (see above).
ZEPH_EXPORT void set_guard_range(core::usize start, core::usize end);
ZEPH_EXPORT void set_current_thread_name(const char* name);

// Owns one thread's alternate stack; move-only, dropped on its thread.
class Handler {
public:
    constexpr Handler() : data_(nullptr) {}
    static Handler new_() { return make_handler(); }

    Handler(Handler&& other) : data_(core::exchange(other.data_, nullptr)) {}
    Handler& operator=(Handler&& other) {
        if (this != &other) {
            drop_handler(data_);
            data_ = core::exchange(other.data_, nullptr);
        }
        return *this;
    }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;
    ~Handler() { drop_handler(data_); }

    // The usable stack's lowest address, or null when none was made.
    void* data() const { return data_; }
    // Gives up ownership without releasing the stack.
    void* into_raw() { return core::exchange(data_, nullptr); }

private:
    friend Handler make_handler();
    explicit Handler(void* data) : data_(data) {}

    void* data_;
};

}  // namespace zeph::sys::unix_::stack_overflow
