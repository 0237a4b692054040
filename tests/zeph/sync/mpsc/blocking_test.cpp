// The blocking tokens and the wait queue of bounded channels.
#include "zeph/sync/mpsc/blocking.hpp"

#include "core/time/duration.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/sync/mpsc/sync_queue.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/time.hpp"

using core::time::Duration;
using zeph::sync::mpsc::blocking::tokens;
using zeph::sync::mpsc::sync::Node;
using zeph::sync::mpsc::sync::Queue;
using zeph::time::Instant;

namespace {

TEST_CASE(signal_before_wait_and_signal_twice) {
    auto t = tokens();
    // The first signal() reports true because it changed the state; a repeat reports false.
    CHECK(t.signal.signal());
    CHECK(!t.signal.signal());
    t.wait.wait();  // returns at once
    // A signal isn't used up by the wait above, and it wins over a deadline that has already
    // passed.
    CHECK(t.wait.wait_max_until(Instant::now()));
}

TEST_CASE(wait_until_a_past_deadline_or_a_signal_from_another_thread) {
    auto t = tokens();
    const Instant start = Instant::now();
    CHECK(!t.wait.wait_max_until(start));
    // The deadline is a point in time counted from `start`, so the elapsed check below holds
    // however long the first wait took. A timed-out token can be waited on again.
    CHECK(!t.wait.wait_max_until(start.checked_add(Duration::from_millis(5)).unwrap()));
    CHECK(start.elapsed() >= Duration::from_millis(5));

    auto u = tokens();
    auto h = zeph::thread::spawn([s = core::move(u.signal)] {
        zeph::thread::sleep(Duration::from_millis(5));
        return s.signal();
    });
    u.wait.wait();
    CHECK(h.join().unwrap());
}

TEST_CASE(queue_is_first_in_first_out) {
    Queue q;
    CHECK(q.dequeue().is_none());
    // The queue links the nodes by address, so each must stay alive and in place while queued.
    Node a, b;
    auto wa = q.enqueue(&a);
    auto wb = q.enqueue(&b);
    CHECK(q.peek() == &a);
    // Signalling the token taken from the queue completes the wait of that node alone: `wa` is
    // done, `wb` still times out.
    CHECK(q.dequeue().unwrap().signal());
    CHECK(wa.wait_max_until(Instant::now()));
    CHECK(!wb.wait_max_until(Instant::now()));
    CHECK(a.next == nullptr);
    CHECK(q.dequeue().unwrap().signal());
    CHECK(wb.wait_max_until(Instant::now()));
    CHECK(q.dequeue().is_none());
    CHECK(q.is_empty());
    // A node may be queued again.
    auto wa2 = q.enqueue(&a);
    // True here means enqueue made a fresh token pair, since the first pair of `a` was already
    // signalled.
    CHECK(q.dequeue().unwrap().signal());
    CHECK(wa2.wait_max_until(Instant::now()));
}

}  // namespace
