#include "zeph/sys_common/thread.hpp"

#include "core/option/option.hpp"
#include "core/str/traits.hpp"
#include "zeph/env.hpp"
#include "zeph/sys/unix/thread.hpp"

namespace zeph::sys_common::thread {

namespace {

// The answer plus one; 0 until computed. Threads that race both compute
// and store the same value, so relaxed accesses are enough.
constinit core::usize MIN = 0;

core::usize compute() {
    core::Option<env::OsString> value = env::var_os("VESK_MIN_STACK");
    if (value.is_some()) {
        core::Option<core::Str> text = value.unwrap_unchecked().as_os_str().to_str();
        if (text.is_some()) {
            auto parsed = core::str::parse<core::usize>(text.unwrap_unchecked());
            if (parsed.is_ok()) return parsed.unwrap_unchecked();
        }
    }
    return sys::unix_::thread::DEFAULT_MIN_STACK_SIZE;
}

}  // namespace

core::usize min_stack() {
    const core::usize cached = __atomic_load_n(&MIN, __ATOMIC_RELAXED);
    if (ZEPH_LIKELY(cached != 0)) return cached - 1;
    const core::usize amount = compute();
    // An answer of USIZE_MAX cannot be cached (plus one wraps to "not yet"):
    // it is computed again each time, with the same result.
    __atomic_store_n(&MIN, amount + 1, __ATOMIC_RELAXED);
    return amount;
}

}  // namespace zeph::sys_common::thread
