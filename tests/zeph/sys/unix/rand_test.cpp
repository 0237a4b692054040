// The random source: getrandom's refusals with a scripted getrandom and a
// file standing in for /dev/urandom (which source filled the buffer shows in
// its bytes), the flags they leave behind, and the real source.
#include "zeph/sys/unix/rand.hpp"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "zeph/sys/unix/cvt.hpp"

using core::isize;
using core::u8;
using core::usize;
using namespace zeph::sys::unix_::rand;

namespace {

// The scripted kernel: answers[i] is the i-th call's errno, or 0 to give
// `chunk` bytes of 0x5a. Every call's flags are recorded.
struct Script {
    int answers[8];
    usize count;
    usize calls;
    unsigned flags[16];
    usize chunk;
};
Script script;

isize fake_getrandom(void* buf, usize len, unsigned flags) {
    if (script.calls < 16) script.flags[script.calls] = flags;
    const int answer = script.calls < script.count ? script.answers[script.calls] : 0;
    script.calls += 1;
    if (answer != 0) {
        zeph::sys::unix_::os::set_errno(answer);
        return -1;
    }
    const usize n = len < script.chunk ? len : script.chunk;
    ::memset(buf, 0x5a, n);
    return static_cast<isize>(n);
}

// A file of 64 bytes 0x11 in place of /dev/urandom.
const char* fake_urandom() {
    static char path[64];
    if (path[0] == '\0') {
        ::snprintf(path, sizeof path, "/tmp/zeph_rand_test_%d", static_cast<int>(::getpid()));
        FILE* f = ::fopen(path, "w");
        for (int i = 0; i < 64; ++i) ::fputc(0x11, f);
        ::fclose(f);
    }
    return path;
}

void reset(std::initializer_list<int> answers, usize chunk = 64) {
    script = Script{};
    for (int a : answers) script.answers[script.count++] = a;
    script.chunk = chunk;
    GRND_INSECURE_AVAILABLE = true;
    GETRANDOM_UNAVAILABLE = false;
}

// Fills 16 bytes; the byte they all hold (0 if mixed).
u8 fill() {
    u8 buf[16];
    ::memset(buf, 0, sizeof buf);
    internal::fill_bytes_from(core::Slice<u8>(buf, 16), internal::Source{&fake_getrandom, fake_urandom()});
    for (u8 b : buf)
        if (b != buf[0]) return 0;
    return buf[0];
}

TEST_CASE(getrandom_fills_with_insecure_retrying_interrupts_and_short_reads) {
    reset({EINTR}, 5);
    CHECK_EQ(fill(), 0x5a);
    CHECK_EQ(script.calls, usize{5});  // EINTR, then 5 + 5 + 5 + 1 bytes
    for (usize i = 0; i < script.calls; ++i) CHECK_EQ(script.flags[i], 4u);
}

TEST_CASE(rejected_insecure_switches_to_nonblock_once) {
    reset({EINVAL});
    CHECK_EQ(fill(), 0x5a);
    CHECK_EQ(script.calls, usize{2});
    CHECK_EQ(script.flags[0], 4u);
    CHECK_EQ(script.flags[1], 1u);
    CHECK(!GRND_INSECURE_AVAILABLE);
    script.calls = 0;
    script.count = 0;
    CHECK_EQ(fill(), 0x5a);
    CHECK_EQ(script.calls, usize{1});
    CHECK_EQ(script.flags[0], 1u);
}

TEST_CASE(missing_getrandom_falls_back_for_good) {
    for (int err : {ENOSYS, EPERM}) {
        reset({err});
        CHECK_EQ(fill(), 0x11);
        CHECK(GETRANDOM_UNAVAILABLE);
        CHECK_EQ(fill(), 0x11);
        CHECK_EQ(script.calls, usize{1});
    }
}

// An unready pool gives /dev/urandom's bytes at once, and getrandom is
// asked again next time; so is a getrandom that fails part way.
TEST_CASE(unready_pool_falls_back_this_time_only) {
    reset({EAGAIN});
    CHECK_EQ(fill(), 0x11);
    CHECK(!GETRANDOM_UNAVAILABLE);
    CHECK_EQ(fill(), 0x5a);
    CHECK_EQ(script.calls, usize{2});

    reset({0, EAGAIN}, 4);
    CHECK_EQ(fill(), 0x11);
}

TEST_CASE(unexpected_errors_and_a_missing_device_panic) {
    zt::ChildResult r = zt::run_in_child([] {
        reset({EFAULT});
        fill();
    });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "unexpected getrandom error: 14"));

    r = zt::run_in_child([] {
        u8 buf[4];
        reset({ENOSYS});
        internal::fill_bytes_from(core::Slice<u8>(buf, 4), internal::Source{&fake_getrandom, "/nonexistent/urandom"});
    });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "failed to open /dev/urandom: "));

    // A device shorter than the request.
    r = zt::run_in_child([] {
        u8 buf[65];
        reset({ENOSYS});
        internal::fill_bytes_from(core::Slice<u8>(buf, 65), internal::Source{&fake_getrandom, fake_urandom()});
    });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "failed to read /dev/urandom: "));
}

TEST_CASE(the_system_source_gives_fresh_keys) {
    reset({});
    const RandomKeys a = hashmap_random_keys();
    const RandomKeys b = hashmap_random_keys();
    CHECK(a.k0 != b.k0 || a.k1 != b.k1);
    CHECK(!GETRANDOM_UNAVAILABLE);
    ::unlink(fake_urandom());
}

}  // namespace
