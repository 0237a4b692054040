/*
 * Holds the steps of spawning and joining that do not depend on the closure's type, for the
 * header's templates to call.
 */
#include "zeph/thread/builder.hpp"

#include "core/panicking.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys_common/thread_info.hpp"

namespace zeph::thread::internal {

Thread new_thread_for_spawn(core::Option<alloc::string::String>&& name) {
    if (name.is_none()) return Thread::new_(core::None);
    // Runs on the spawning thread before the scope count is raised or a packet exists, so this
    // panic leaves nothing to undo.
    auto c_name = alloc::ffi::c_str::CString::new_(name.unwrap_unchecked().into_bytes());
    if (ZEPH_UNLIKELY(c_name.is_err())) core::panicking::panic("thread name may not contain interior null bytes");
    return Thread::new_(core::Some(core::move(c_name).unwrap_unchecked()));
}

void start_thread(Thread&& thread) {
    // Read and used before the move below gives the record away.
    core::Option<core::ffi::CStr> name = thread.cname();
    if (name.is_some()) sys::unix_::thread::Thread::set_name(name.unwrap_unchecked());
    sys_common::thread_info::set(sys::unix_::thread::guard::current(), core::move(thread));
}

void result_panicked_on_drop() {
    // A failed write is ignored because the process aborts next either way.
    sys::unix_::stdio::RawStderr err;
    (void)err.write_str("fatal runtime error: thread result panicked on drop\n");
    sys::unix_::abort_internal();
}

void result_missing(std::source_location caller) { core::option::unwrap_failed(caller); }

}  // namespace zeph::thread::internal
