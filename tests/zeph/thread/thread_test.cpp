/*
 * Checks thread handles and the calls that act on the current thread: ids, shared records,
 * parking, sleeping and the CPU count. Handles are compared with ptr_eq, which tells whether two
 * of them refer to the same record. The timing tests measure with elapsed_ns and mostly assert
 * lower bounds, as a loaded machine can make a wait longer but not shorter.
 */
#include "zeph/thread/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <time.h>

#include "alloc/fmt.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/time.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/thread/local.hpp"

namespace {

using core::time::Duration;
using zeph::thread::Thread;

using zt_support::elapsed_ns;
using zt_support::now_ns;

// Nanoseconds in a millisecond, the unit elapsed_ns results are compared in.
constexpr core::u64 MS = 1'000'000;

}  // namespace

TEST_CASE(ids_are_distinct_increasing_and_stable) {
    const zeph::thread::ThreadId mine = zeph::thread::current().id();
    CHECK(mine == zeph::thread::current().id());

    zeph::thread::ThreadId previous = mine;
    for (int i = 0; i < 4; ++i) {
        auto h = zeph::thread::spawn([] { return zeph::thread::current().id(); });
        // The id is available from the handle before the thread has finished, and must equal the
        // one the thread reads for itself.
        const zeph::thread::ThreadId spawned = h.thread().id();
        CHECK(spawned == h.join().unwrap());
        CHECK(previous < spawned);
        previous = spawned;
    }
    // Ids made directly continue the same sequence.
    const zeph::thread::ThreadId a = zeph::thread::ThreadId::new_();
    // The exact step of 1 holds only while no other thread takes an id between these two calls;
    // the threads spawned above have been joined by now.
    const zeph::thread::ThreadId b = zeph::thread::ThreadId::new_();
    CHECK(previous < a && a < b);
    CHECK_EQ(b.as_u64().get(), a.as_u64().get() + 1);
}

TEST_CASE(handles_share_one_record) {
    const Thread me = zeph::thread::current();
    // Copying a handle gives a second reference to the same record, not a new thread identity, and
    // a move carries that reference along.
    Thread copy = me;
    CHECK(ptr_eq(copy, me));
    CHECK(ptr_eq(zeph::thread::current(), me));
    Thread moved = core::move(copy);
    CHECK(ptr_eq(moved, me));
    // A new record is a different thread, with the name it was given.
    const Thread other = Thread::new_(core::Some(alloc::ffi::c_str::CString::new_("x").unwrap()));
    CHECK(!ptr_eq(other, me));
    CHECK_EQ(other.name().unwrap(), "x");
    // The same name is also available as a terminated C string.
    CHECK_EQ(core::Str::from_c_str(other.cname().unwrap().as_ptr()), "x");
}

TEST_CASE(a_thread_the_library_did_not_start_gets_an_unnamed_record) {
    struct Seen {
        bool named;
        bool stable;
    } seen{};
    pthread_t t;
    ::pthread_create(
        &t, nullptr,
        [](void* out) -> void* {
            auto* s = static_cast<Seen*>(out);
            // This handle keeps the record alive, so the second call is compared with a live
            // record and not with a reused address.
            const Thread first = zeph::thread::current();
            s->named = first.name().is_some();
            s->stable = ptr_eq(first, zeph::thread::current());
            return nullptr;
        },
        &seen);
    ::pthread_join(t, nullptr);
    CHECK(!seen.named);
    CHECK(seen.stable);
}

namespace {

// A thread-local whose destructor asks for the current thread.
struct AsksAtExit {
    // It asks for the current thread while the exiting thread's locals are being destroyed, the
    // situation the next test sets up.
    ~AsksAtExit() { (void)zeph::thread::current(); }
};
ZEPH_THREAD_LOCAL(ASKS_AT_EXIT, AsksAtExit, AsksAtExit());

}  // namespace

TEST_CASE(current_panics_after_the_thread_local_data_is_gone) {
    // The panic starts in a destructor at thread exit, so it is left to a child. Only the message
    // is checked, not how the child ended.
    zt::ChildResult r = zt::run_in_child([] {
        pthread_t t;
        ::pthread_create(
            &t, nullptr,
            [](void*) -> void* {
                // Registered before the thread's record, so destroyed after it.
                ASKS_AT_EXIT.with([](AsksAtExit&) {});
                (void)zeph::thread::current();
                return nullptr;
            },
            nullptr);
        ::pthread_join(t, nullptr);
    });
    CHECK(zt::contains(
        r.err_str(),
        "use of zeph::thread::current() is not possible after the thread's local data has been destroyed"));
}

TEST_CASE(an_unpark_before_park_makes_park_return_at_once) {
    zeph::thread::current().unpark();
    // The token left by unpark is used up here without waiting; 50 ms leaves room for a busy
    // machine.
    CHECK(elapsed_ns([] { zeph::thread::park(); }) < 50 * MS);
    // Tokens do not add up: the second park waits (here until the time-out).
    zeph::thread::current().unpark();
    // The second unpark finds a token already there and adds nothing. The park below takes it, so
    // park_timeout has to wait out its full 20 ms.
    zeph::thread::current().unpark();
    zeph::thread::park();
    CHECK(elapsed_ns([] { zeph::thread::park_timeout(Duration::from_millis(20)); }) >= 20 * MS);
}

TEST_CASE(park_timeout_times_out_and_leaves_no_token) {
    const Thread me = zeph::thread::current();
    CHECK(elapsed_ns([] { zeph::thread::park_timeout(Duration::from_millis(10)); }) >= 10 * MS);
    // A timed-out park must put the state back to EMPTY. If it left anything behind, the next park
    // could return early, which the following wait also checks.
    CHECK_EQ(me.parker().state(), zeph::sys::unix_::thread_parker::EMPTY);
    CHECK(elapsed_ns([] { zeph::thread::park_timeout_ms(10); }) >= 10 * MS);
    CHECK_EQ(me.parker().state(), zeph::sys::unix_::thread_parker::EMPTY);
}

TEST_CASE(unpark_wakes_a_parked_thread) {
    // The parked thread publishes a flag before each park; the main thread
    // sets `go` and unparks. Whatever the interleaving, the thread sees `go`.
    int go = 0;
    auto h = zeph::thread::spawn([&go] {
        int rounds = 0;
        // The flag is tested again after each park, so a wake-up that comes before go is set just
        // leads to another round.
        while (__atomic_load_n(&go, __ATOMIC_ACQUIRE) == 0) {
            zeph::thread::park();
            ++rounds;
        }
        return rounds;
    });
    // Gives the thread time to reach its loop while go is still 0; the last check expects at least
    // one round.
    zeph::thread::sleep(Duration::from_millis(20));
    // The store has to come before unpark. The other way round, the thread could wake, still read
    // 0 and park again with no further unpark to come.
    __atomic_store_n(&go, 1, __ATOMIC_RELEASE);
    h.thread().unpark();
    CHECK(h.join().unwrap() >= 1);
}

TEST_CASE(sleep_lasts_at_least_the_duration) {
    CHECK(elapsed_ns([] { zeph::thread::sleep(Duration::from_millis(15)); }) >= 15 * MS);
    CHECK(elapsed_ns([] { zeph::thread::sleep_ms(5); }) >= 5 * MS);
    // Even the smallest non-zero duration must take measurable time, while zero is expected to
    // return promptly.
    CHECK(elapsed_ns([] { zeph::thread::sleep(Duration::from_nanos(1)); }) >= 1);
    CHECK(elapsed_ns([] { zeph::thread::sleep(Duration::ZERO); }) < 5 * MS);
}

TEST_CASE(available_parallelism_is_between_one_and_the_affinity_count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CHECK_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    // The affinity mask is the upper limit, not the exact answer, since the reported number may be
    // smaller.
    const core::usize allowed = static_cast<core::usize>(CPU_COUNT(&set));
    auto n = zeph::thread::available_parallelism();
    CHECK(n.is_ok());
    CHECK(n.unwrap().get() >= 1);
    CHECK(n.unwrap().get() <= allowed);

    // Pinned to one CPU, the answer follows.
    zt::ChildResult r = zt::run_in_child([] {
        // The mask is changed in a child so that the pinning does not carry over to later tests.
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t mine;
        CPU_ZERO(&mine);
        (void)::sched_getaffinity(0, sizeof mine, &mine);
        // Picks the first CPU the process may already use. CPU 0 cannot be assumed, because it may
        // be outside the allowed set.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &one);
                break;
            }
        (void)::sched_setaffinity(0, sizeof one, &one);
        ::printf("%lu\n", zeph::thread::available_parallelism().unwrap().get());
    });
    CHECK_EQ(r.out_str(), "1\n");
}

TEST_CASE(debug_forms) {
    const Thread named = Thread::new_(core::Some(alloc::ffi::c_str::CString::new_("dbg").unwrap()));
    // Ids depend on how many records were made earlier, so the expected text is built from the
    // actual id. With id 12 it reads Thread { id: ThreadId(12), name: Some("dbg"), .. }.
    const core::u64 id = named.id().as_u64().get();
    char expected[128];
    ::snprintf(expected, sizeof expected, "Thread { id: ThreadId(%lu), name: Some(\"dbg\"), .. }", id);
    const alloc::string::String thread = alloc::fmt::format<"{:?}">(named);
    CHECK_EQ(thread.as_str(), core::Str::from_c_str(expected));
    ::snprintf(expected, sizeof expected, "ThreadId(%lu)", id);
    const alloc::string::String thread_id = alloc::fmt::format<"{:?}">(named.id());
    CHECK_EQ(thread_id.as_str(), core::Str::from_c_str(expected));
    // Without a name the field prints None and is not left out.
    const Thread unnamed = Thread::new_(core::None);
    ::snprintf(expected, sizeof expected, "Thread { id: ThreadId(%lu), name: None, .. }", unnamed.id().as_u64().get());
    const alloc::string::String anonymous = alloc::fmt::format<"{:?}">(unnamed);
    CHECK_EQ(anonymous.as_str(), core::Str::from_c_str(expected));
}
