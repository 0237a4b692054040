#include "zeph/sys/unix/thread_local_key.hpp"

#include "core/assert.hpp"
#include "core/fmt/num.hpp"

namespace zeph::sys::unix_::thread_local_key {

Key create(Dtor dtor) {
    Key key = 0;
    ZEPH_ASSERT_EQ(::pthread_key_create(&key, dtor), 0);
    return key;
}

void destroy(Key key) {
    // Deleting a key that exists cannot fail; the result says nothing more.
    (void)::pthread_key_delete(key);
}

}  // namespace zeph::sys::unix_::thread_local_key
