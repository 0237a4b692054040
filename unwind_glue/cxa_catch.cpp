#include "unwind_glue/cxa_catch.hpp"

#include "core/str/str.hpp"
#include "zeph/rt/cxxabi.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace {

// One exception caught by the thread's active handlers. The record lives
// beside the exception, not inside it: the object's layout belongs to
// whoever raised it.
struct Caught {
    _Unwind_Exception* exception;
    core::u32 handlers;  // active handlers that caught it
    bool rethrown;       // `throw;` is unwinding it out of its handlers
    bool taken;          // a catching frame of the library owns it
};

constexpr core::u32 MAX_CAUGHT = 64;

// The per-thread stack, innermost last. Trivially destructible, so it needs
// no thread-exit hook.
thread_local Caught caught[MAX_CAUGHT];
thread_local core::u32 depth = 0;

[[noreturn]] ZEPH_COLD void fatal(core::Str message) {
    zeph::sys::unix_::stdio::RawStderr err;
    (void)err.write_str(message);
    zeph::sys::unix_::abort_internal();
}

Caught* innermost() { return depth == 0 ? nullptr : &caught[depth - 1]; }

}  // namespace

namespace zeph::unwind_glue {

_Unwind_Exception* take_caught_exception() {
    Caught* top = innermost();
    if (top == nullptr) return nullptr;
    top->taken = true;
    return top->exception;
}

}  // namespace zeph::unwind_glue

void* __cxa_begin_catch(void* exception) noexcept {
    auto* header = static_cast<_Unwind_Exception*>(exception);
    Caught* top = innermost();
    // Caught again by a handler nested in one of its own (`throw;` inside a
    // try block inside the handler): one more handler, no longer on its way
    // out. A taken exception may already be freed and its address reused,
    // and it cannot be rethrown, so a match with it is a new exception.
    if (top != nullptr && top->exception == header && !top->taken) {
        top->handlers += 1;
        top->rethrown = false;
        return exception;
    }
    if (depth == MAX_CAUGHT) {
        fatal("fatal runtime error: too many nested exception handlers\n");
    }
    caught[depth++] = Caught{header, 1, false, false};
    return exception;
}

void __cxa_end_catch() {
    Caught* top = innermost();
    if (top == nullptr) return;
    if (--top->handlers != 0) return;
    _Unwind_Exception* header = top->exception;
    const bool keep = top->rethrown || top->taken;
    depth -= 1;
    if (!keep) _Unwind_DeleteException(header);
}

void __cxa_rethrow() {
    Caught* top = innermost();
    if (top == nullptr || top->taken) std::terminate();
    top->rethrown = true;
    // Returns only if no frame above catches it; the exception then stays
    // caught here, as terminating requires.
    (void)_Unwind_Resume_or_Rethrow(top->exception);
    top->rethrown = false;
    std::terminate();
}

void __cxa_call_terminate(void* exception) noexcept {
    if (exception != nullptr) __cxa_begin_catch(exception);
    std::terminate();
}

void* __cxa_get_exception_ptr(void* exception) noexcept { return exception; }
