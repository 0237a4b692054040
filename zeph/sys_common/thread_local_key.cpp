#include "zeph/sys_common/thread_local_key.hpp"

#include "core/str/str.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace zeph::sys_common::thread_local_key {

namespace {

[[noreturn]] ZEPH_COLD void key_zero_twice() {
    zeph::sys::unix_::stdio::RawStderr err;
    (void)err.write_str("fatal runtime error: assertion failed: key != 0\n");
    zeph::sys::unix_::abort_internal();
}

}  // namespace

imp::Key StaticKey::lazy_init() {
    // 0 cannot be stored in key_ (it means "not created"), so a key 0 is
    // swapped for another one and handed back.
    imp::Key key = imp::create(dtor_);
    if (key == 0) {
        const imp::Key second = imp::create(dtor_);
        imp::destroy(0);
        key = second;
        if (key == 0) key_zero_twice();
    }
    core::usize expected = 0;
    if (__atomic_compare_exchange_n(&key_, &expected, static_cast<core::usize>(key), false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        return key;
    }
    // Another thread created the key first: use its key, drop ours.
    imp::destroy(key);
    return static_cast<imp::Key>(expected);
}

}  // namespace zeph::sys_common::thread_local_key
