#include "zeph/sys_common/thread_local_dtor.hpp"

#include <stdlib.h>

#include "alloc/boxed.hpp"
#include "alloc/vec/vec.hpp"
#include "core/option/option.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys_common/thread_local_key.hpp"

namespace zeph::sys_common::thread_local_dtor {

namespace {

struct Entry {
    void* t;
    Dtor dtor;
};

using List = alloc::vec::Vec<Entry>;

void run_dtors(void* ptr) noexcept;

// The calling thread's list (a boxed List), or null before its first entry.
constinit thread_local_key::StaticKey DTORS{run_dtors};

// Set once the at-exit hook is registered.
constinit bool exit_hook_registered = false;

// The key's destructor, called by the C library at thread exit with the
// thread's list (the key already reads null then). The list is put back
// under the key while its entries run, so that an entry registered by one
// of them lands on top of it and runs next.
void run_dtors(void* ptr) noexcept {
    auto* list = static_cast<List*>(ptr);
    DTORS.set(list);
    while (!list->is_empty()) {
        const Entry entry = list->pop().unwrap_unchecked();
        // A panic cannot leave a destructor run by the C library at thread
        // exit (no caller frame can catch it): it ends the process, with a
        // message of its own after the panic's report.
        try {
            entry.dtor(entry.t);
        } catch (...) {
            zeph::sys::unix_::stdio::RawStderr err;
            (void)err.write_str("fatal runtime error: thread local panicked on drop\n");
            zeph::sys::unix_::abort_internal();
        }
    }
    DTORS.set(nullptr);
    (void)alloc::boxed::Box<List>::from_raw(list);
}

void run_dtors_at_exit() {
    if (void* list = DTORS.get()) run_dtors(list);
}

}  // namespace

void register_dtor_fallback(void* t, Dtor dtor) {
    auto* list = static_cast<List*>(DTORS.get());
    if (list == nullptr) {
        list = alloc::boxed::Box<List>::new_().into_raw();
        DTORS.set(list);
        if (!__atomic_exchange_n(&exit_hook_registered, true, __ATOMIC_ACQ_REL) && ::atexit(run_dtors_at_exit) != 0) {
            zeph::sys::unix_::stdio::RawStderr err;
            (void)err.write_str("fatal runtime error: failed to register thread-local destructors at exit\n");
            zeph::sys::unix_::abort_internal();
        }
    }
    list->push(Entry{t, dtor});
}

}  // namespace zeph::sys_common::thread_local_dtor
