#include "zeph/sys/unix/thread_local_dtor.hpp"

#include "zeph/sys_common/thread_local_dtor.hpp"

// The C library's thread-exit hook, where it has one (glibc does, musl does
// not): null when absent.
extern "C" __attribute__((weak)) int __cxa_thread_atexit_impl(void (*dtor)(void*), void* object, void* dso);
// This library's handle, from the compiler's start files.
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;

namespace zeph::sys::unix_::thread_local_dtor {

void register_dtor(void* t, Dtor dtor) {
    if (__cxa_thread_atexit_impl != nullptr) {
        (void)__cxa_thread_atexit_impl(dtor, t, &__dso_handle);
        return;
    }
    sys_common::thread_local_dtor::register_dtor_fallback(t, dtor);
}

}  // namespace zeph::sys::unix_::thread_local_dtor
