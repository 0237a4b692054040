#include "unwind_glue/panic.hpp"

#include "alloc/alloc.hpp"
#include "core/alloc/layout.hpp"
#include "core/str/str.hpp"
#include "zeph/panicking.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace {

using zeph::unwind_glue::Exception;
using zeph::unwind_glue::VESK_EXCEPTION_CLASS;

constexpr core::alloc::Layout EXCEPTION_LAYOUT = core::alloc::Layout::new_<Exception>();

[[noreturn]] ZEPH_COLD void fatal(core::Str message) {
    // Fixed texts, written unbuffered; a failed write changes nothing.
    zeph::sys::unix_::stdio::RawStderr err;
    (void)err.write_str(message);
    zeph::sys::unix_::abort_internal();
}

void free_exception(Exception* exception) {
    __vesk_dealloc(exception, EXCEPTION_LAYOUT.size(), EXCEPTION_LAYOUT.align());
}

// The payload's destructor, then its storage, then the object.
void destroy_exception(Exception* exception) {
    (void)zeph::panicking::Payload::from_raw(exception->cause);
    free_exception(exception);
}

// Installed in every object. The unwinder calls it when someone other than
// a catching frame of the library ends the exception's life.
void exception_cleanup(_Unwind_Reason_Code, _Unwind_Exception* header) {
    destroy_exception(reinterpret_cast<Exception*>(header));
    __vesk_drop_panic();
}

}  // namespace

core::u32 __vesk_start_panic(core::panic::BoxMeUp& payload) {
    const core::panic::RawPayload cause = payload.take_box();
    void* block = __vesk_alloc(EXCEPTION_LAYOUT.size(), EXCEPTION_LAYOUT.align());
    if (ZEPH_UNLIKELY(block == nullptr)) ::alloc::alloc::handle_alloc_error(EXCEPTION_LAYOUT);
    auto* exception = static_cast<Exception*>(block);
    exception->header.exception_class = VESK_EXCEPTION_CLASS;
    exception->header.exception_cleanup = &exception_cleanup;
    for (core::usize& word : exception->header.private_) word = 0;
    exception->cause = cause;
    const _Unwind_Reason_Code code = _Unwind_RaiseException(&exception->header);
    // Not raised: the object is still ours, and the caller is about to end
    // the process; nothing of the panic is left behind.
    destroy_exception(exception);
    return static_cast<core::u32>(code);
}

core::panic::RawPayload __vesk_panic_cleanup(_Unwind_Exception* header) {
    if (header->exception_class != VESK_EXCEPTION_CLASS) {
        _Unwind_DeleteException(header);
        __vesk_foreign_exception();
    }
    auto* exception = reinterpret_cast<Exception*>(header);
    const core::panic::RawPayload cause = exception->cause;
    free_exception(exception);
    return cause;
}

void __vesk_drop_panic() { fatal("fatal runtime error: Vesk panics must be rethrown\n"); }

void __vesk_foreign_exception() { fatal("fatal runtime error: Vesk cannot catch foreign exceptions\n"); }
