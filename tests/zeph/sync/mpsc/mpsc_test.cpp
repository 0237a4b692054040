// Channels: order, disconnection from either end (also while the other end
// waits), time-outs, the bounded channel's waiting senders and the
// rendezvous of capacity 0, ownership of queued messages, iteration, and a
// stress run of several producers with exact per-producer sequences through
// every kind of channel.
#include "zeph/sync/mpsc/mpsc.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/time/duration.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/counted.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/time.hpp"

using core::u64;
using core::usize;
using core::time::Duration;
using namespace zeph::sync::mpsc;

namespace {

void pause() { zeph::thread::sleep(Duration::from_millis(10)); }

TEST_CASE(unbounded_order_and_disconnection_of_the_senders) {
    auto [tx, rx] = channel<int>();
    CHECK(rx.try_recv().unwrap_err() == TryRecvError(TryRecvError::Empty));
    Sender<int> tx2 = tx.clone();
    for (int i = 0; i < 100; ++i) tx.send(i).unwrap();
    tx2.send(100).unwrap();
    for (int i = 0; i <= 100; ++i) CHECK_EQ(rx.recv().unwrap(), i);
    tx.send(7).unwrap();
    { Sender<int> gone = core::move(tx); }
    CHECK_EQ(rx.try_recv().unwrap(), 7);
    CHECK(rx.try_recv().unwrap_err() == TryRecvError(TryRecvError::Empty));  // tx2 is alive
    tx2.send(8).unwrap();
    { Sender<int> gone = core::move(tx2); }
    CHECK_EQ(rx.recv().unwrap(), 8);  // what was sent is still received
    CHECK(rx.recv().is_err());
    CHECK(rx.try_recv().unwrap_err() == TryRecvError(TryRecvError::Disconnected));
    CHECK(rx.recv_timeout(Duration::from_secs(5)).unwrap_err() == RecvTimeoutError(RecvTimeoutError::Disconnected));
}

TEST_CASE(a_waiting_receiver_is_woken_by_a_send_or_by_the_last_sender_leaving) {
    auto [tx, rx] = channel<int>();
    auto h = zeph::thread::spawn([tx = core::move(tx)] {
        pause();
        tx.send(1).unwrap();
        pause();
    });
    CHECK_EQ(rx.recv().unwrap(), 1);
    CHECK(rx.recv().is_err());
    h.join().unwrap();

    auto [stx, srx] = sync_channel<int>(3);
    auto g = zeph::thread::spawn([stx = core::move(stx)] { pause(); });
    CHECK(srx.recv().is_err());
    g.join().unwrap();
}

TEST_CASE(time_outs) {
    auto [tx, rx] = channel<int>();
    const zeph::time::Instant start = zeph::time::Instant::now();
    CHECK(rx.recv_timeout(Duration::from_millis(10)).unwrap_err() == RecvTimeoutError(RecvTimeoutError::Timeout));
    CHECK(start.elapsed() >= Duration::from_millis(10));
    CHECK(rx.recv_timeout(Duration::ZERO).unwrap_err() == RecvTimeoutError(RecvTimeoutError::Timeout));
    auto h = zeph::thread::spawn([tx = tx.clone()] {
        pause();
        tx.send(5).unwrap();
    });
    CHECK_EQ(rx.recv_timeout(Duration::from_secs(30)).unwrap(), 5);
    h.join().unwrap();
    // A time-out too long for the clock waits without one.
    tx.send(6).unwrap();
    CHECK_EQ(rx.recv_timeout(Duration::MAX).unwrap(), 6);

    auto [stx, srx] = sync_channel<int>(0);
    CHECK(srx.recv_timeout(Duration::from_millis(5)).unwrap_err() == RecvTimeoutError(RecvTimeoutError::Timeout));
    // After a time-out the rendezvous no longer counts the receiver as waiting.
    CHECK(stx.try_send(1).unwrap_err().is_full());
}

using Tracked = zt_support::Counted<u64, false>;

TEST_CASE(a_gone_receiver_gives_messages_back_and_drops_the_queued_ones) {
    Tracked::live = 0;
    {
        auto [tx, rx] = channel<Tracked>();
        tx.send(Tracked(1)).unwrap();
        tx.send(Tracked(2)).unwrap();
        CHECK_EQ(rx.recv().unwrap().value, u64{1});  // the second is in the receiver's batch now
        { Receiver<Tracked> gone = core::move(rx); }
        CHECK_EQ(Tracked::live, 0);
        auto e = tx.send(Tracked(3));
        CHECK_EQ(e.unwrap_err().value.value, u64{3});
    }
    {
        auto [tx, rx] = sync_channel<Tracked>(1);
        tx.send(Tracked(1)).unwrap();
        CHECK(tx.try_send(Tracked(2)).unwrap_err().is_full());
        // A sender waiting for room gets its message back when the receiver goes.
        auto h = zeph::thread::spawn([tx = tx.clone()] {
            auto r = tx.send(Tracked(3));
            return r.is_err() ? r.unwrap_err().value.value : 0;
        });
        pause();
        { Receiver<Tracked> gone = core::move(rx); }
        CHECK_EQ(h.join().unwrap(), u64{3});
        auto e = tx.try_send(Tracked(4));
        CHECK(e.unwrap_err().is_disconnected());
    }
    CHECK_EQ(Tracked::live, 0);
    CHECK(!Tracked::corrupted);
}

TEST_CASE(bounded_senders_wait_for_room_in_order) {
    auto [tx, rx] = sync_channel<int>(2);
    tx.send(0).unwrap();
    CHECK(tx.try_send(1).is_ok());
    CHECK(tx.try_send(2).unwrap_err().is_full());
    // Two senders block, one after the other; each receive admits the oldest.
    auto first = zeph::thread::spawn([tx = tx.clone()] { tx.send(2).unwrap(); });
    CHECK_EQ(rx.recv().unwrap(), 0);
    // The ring has 1 and, once `first` got in, 2.
    first.join().unwrap();
    auto second = zeph::thread::spawn([tx = tx.clone()] { tx.send(3).unwrap(); });
    pause();
    CHECK(tx.try_send(9).unwrap_err().is_full());  // no jumping the queue
    for (int want = 1; want <= 3; ++want) CHECK_EQ(rx.recv().unwrap(), want);
    second.join().unwrap();
    CHECK(rx.try_recv().unwrap_err() == TryRecvError(TryRecvError::Empty));
}

TEST_CASE(rendezvous_hands_each_message_to_a_receive) {
    auto [tx, rx] = sync_channel<int>(0);
    CHECK(tx.try_send(1).unwrap_err().is_full());  // nobody is receiving
    bool sent = false;
    auto h = zeph::thread::spawn([tx = tx.clone(), &sent] {
        tx.send(2).unwrap();
        __atomic_store_n(&sent, true, __ATOMIC_SEQ_CST);
    });
    pause();
    CHECK(!__atomic_load_n(&sent, __ATOMIC_SEQ_CST));  // still waiting for a receive
    CHECK_EQ(rx.recv().unwrap(), 2);
    h.join().unwrap();
    CHECK(__atomic_load_n(&sent, __ATOMIC_SEQ_CST));

    // try_send succeeds while the receiver waits.
    auto g = zeph::thread::spawn([tx = tx.clone()] {
        for (;;) {
            auto r = tx.try_send(3);
            if (r.is_ok()) return;
            zeph::thread::yield_now();
        }
    });
    CHECK_EQ(rx.recv().unwrap(), 3);
    g.join().unwrap();

    // A sender whose message nobody took gets it back.
    auto k = zeph::thread::spawn([tx = tx.clone()] { return tx.send(4).unwrap_err().value; });
    pause();
    { Receiver<int> gone = core::move(rx); }
    CHECK_EQ(k.join().unwrap(), 4);
}

TEST_CASE(iterators) {
    auto [tx, rx] = channel<int>();
    for (int i = 0; i < 5; ++i) tx.send(i).unwrap();
    int sum = 0;
    for (int v : rx.try_iter()) sum += v;
    CHECK_EQ(sum, 10);
    CHECK(rx.try_iter().next().is_none());
    auto h = zeph::thread::spawn([tx = core::move(tx)] {
        for (int i = 0; i < 5; ++i) tx.send(i).unwrap();
    });
    int count = 0;
    for (int v : rx.iter()) CHECK_EQ(v, count++);  // ends when the sender is gone
    CHECK_EQ(count, 5);
    h.join().unwrap();
    CHECK(alloc::fmt::format<"{:?}">(rx).as_str() == "Receiver { .. }");
}

// Producers send (id, 0), (id, 1), ...; the receiver sees each producer's
// numbers in order, each exactly once, and then the disconnection.
constexpr u64 PRODUCERS = 4;

template <class Tx> void produce(const Tx& tx, u64 id, u64 count) {
    for (u64 i = 0; i < count; ++i) tx.send(id << 32 | i).unwrap();
}

template <class Tx> void stress(Tx tx, const Receiver<u64>& rx, u64 count) {
    zeph::thread::JoinHandle<void> handles[PRODUCERS] = {
        zeph::thread::spawn([tx = tx.clone(), count] { produce(tx, 0, count); }),
        zeph::thread::spawn([tx = tx.clone(), count] { produce(tx, 1, count); }),
        zeph::thread::spawn([tx = tx.clone(), count] { produce(tx, 2, count); }),
        zeph::thread::spawn([tx = tx.clone(), count] { produce(tx, 3, count); }),
    };
    { Tx gone = core::move(tx); }
    u64 next[PRODUCERS] = {0, 0, 0, 0};
    u64 received = 0;
    bool in_order = true;
    for (;;) {
        // Mix the three ways of receiving.
        core::Option<u64> v;
        if (received % 3 == 0) {
            auto r = rx.recv();
            if (r.is_err()) break;
            v = core::Some(r.unwrap());
        } else if (received % 3 == 1) {
            auto r = rx.recv_timeout(Duration::from_millis(1));
            if (r.is_err() && r.unwrap_err() == RecvTimeoutError(RecvTimeoutError::Disconnected)) break;
            if (r.is_ok()) v = core::Some(r.unwrap());
        } else {
            auto r = rx.try_recv();
            if (r.is_err() && r.unwrap_err() == TryRecvError(TryRecvError::Disconnected)) break;
            if (r.is_ok()) v = core::Some(r.unwrap());
        }
        if (v.is_none()) {
            if (received % 3 == 2) received += 1;  // move on from try_recv after a miss
            continue;
        }
        const u64 id = v.unwrap() >> 32;
        const u64 seq = v.unwrap() & 0xffffffff;
        if (id >= PRODUCERS || seq != next[id]) in_order = false;
        if (id < PRODUCERS) next[id] = seq + 1;
        received += 1;
    }
    for (auto& h : handles) h.join().unwrap();
    CHECK(in_order);
    for (u64 id = 0; id < PRODUCERS; ++id) CHECK_EQ(next[id], count);
}

TEST_CASE(producers_stress_every_kind_of_channel) {
    {
        auto [tx, rx] = channel<u64>();
        stress(core::move(tx), rx, 20000);
    }
    for (usize bound : {usize{0}, usize{1}, usize{16}}) {
        auto [tx, rx] = sync_channel<u64>(bound);
        stress(core::move(tx), rx, bound == 0 ? 2000 : 5000);
    }
}

}  // namespace
