// Channels: 10^6 messages (u64) from 1 and from 4 producer threads to one
// receiver, through an unbounded channel and through bounded ones of
// capacity 1024 and 0 (rendezvous, 10^5 messages); ns per message, whole
// runs (median of three). The reference is a C queue of the same shape: a growable ring
// under a pthread mutex, with a condition variable for the receiver (and
// one for senders waiting on a bounded ring).
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "bench/harness/bench.hpp"
#include "zeph/rt/entry.hpp"
#include "zeph/sync/mpsc/mpsc.hpp"
#include "zeph/thread/builder.hpp"

using core::u64;
using core::usize;

namespace {

// Divides evenly by both producer counts in use (250000 messages each for four producers), and so
// does the tenth of it in the rendezvous runs, so the integer divisions in run_zeph and run_c drop
// no messages.
constexpr u64 MESSAGES = 1000000;

// Generic over the sender, so the same loop measures channel() and sync_channel(). The clock
// starts before the threads are spawned, so their creation is part of the figure. Producers must
// be 1 or 4: the last three threads either all send or all stay idle, and a value of 2 would fail
// the count check at the end.
template <class Tx>
double run_zeph(Tx tx, const zeph::sync::mpsc::Receiver<u64>& rx, usize producers, u64 messages = MESSAGES) {
    const u64 per = messages / producers;
    const u64 t0 = zb::now_ns();
    // Four threads start in either case. With one producer the other three send nothing and just
    // give up their clones of the sender when they finish.
    zeph::thread::JoinHandle<void> handles[4] = {
        zeph::thread::spawn([tx = tx.clone(), per] {
            for (u64 i = 0; i < per; ++i) tx.send(i).unwrap();
        }),
        zeph::thread::spawn([tx = tx.clone(), per, producers] {
            if (producers > 1)
                for (u64 i = 0; i < per; ++i) tx.send(i).unwrap();
        }),
        zeph::thread::spawn([tx = tx.clone(), per, producers] {
            if (producers > 1)
                for (u64 i = 0; i < per; ++i) tx.send(i).unwrap();
        }),
        zeph::thread::spawn([tx = tx.clone(), per, producers] {
            if (producers > 1)
                for (u64 i = 0; i < per; ++i) tx.send(i).unwrap();
        }),
    };
    { Tx gone = core::move(tx); }
    // The original sender had to be destroyed first: this loop ends only when recv fails for want
    // of senders, and a sender still held by this frame would keep it waiting forever.
    u64 got = 0;
    while (rx.recv().is_ok()) ++got;
    const u64 t1 = zb::now_ns();
    for (auto& h : handles) h.join().unwrap();
    // A lost or duplicated message makes the timing meaningless, so the run stops here.
    if (got != per * producers) ::abort();
    return static_cast<double>(t1 - t0) / static_cast<double>(got);
}

// ------------------------------------------------------ the C queue

struct CQueue {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t not_empty = PTHREAD_COND_INITIALIZER;
    pthread_cond_t not_full = PTHREAD_COND_INITIALIZER;
    u64* buf = nullptr;
    // Ring state, guarded by lock: the i-th oldest element is at (head + i) % cap, for i below
    // len.
    usize cap = 0, head = 0, len = 0;
    usize bound;  // 0: unbounded
    // Producers that have not finished yet. Like bound it has no initial value, so run_c sets both
    // before any thread starts.
    usize senders;
};

// Waits for room on a bounded queue, and grows the ring when it is full. With a bound of 1024 the
// wait leaves len at 1023 or less, so the ring is allocated once at 1024 slots and never doubles.
void c_send(CQueue* q, u64 v) {
    pthread_mutex_lock(&q->lock);
    while (q->bound != 0 && q->len == q->bound) pthread_cond_wait(&q->not_full, &q->lock);
    if (q->len == q->cap) {
        usize cap = q->cap == 0 ? 1024 : q->cap * 2;
        u64* fresh = static_cast<u64*>(::malloc(cap * sizeof(u64)));
        // Copies in queue order, so the oldest element lands in slot 0 and head restarts there.
        // With cap 1024 and head 1000, slots 1000 to 1023 go first, then 0 to 999. On the first
        // allocation len is 0, so the modulo by a zero cap is not evaluated.
        for (usize i = 0; i < q->len; ++i) fresh[i] = q->buf[(q->head + i) % q->cap];
        ::free(q->buf);
        q->buf = fresh;
        q->cap = cap;
        q->head = 0;
    }
    q->buf[(q->head + q->len) % q->cap] = v;
    q->len++;
    pthread_cond_signal(&q->not_empty);
    pthread_mutex_unlock(&q->lock);
}

// Returns false only when the queue is empty and no sender remains, so messages still queued after
// the last producer leaves are delivered first.
bool c_recv(CQueue* q, u64* out) {
    pthread_mutex_lock(&q->lock);
    while (q->len == 0 && q->senders > 0) pthread_cond_wait(&q->not_empty, &q->lock);
    if (q->len == 0) {
        pthread_mutex_unlock(&q->lock);
        return false;
    }
    *out = q->buf[q->head];
    q->head = (q->head + 1) % q->cap;
    q->len--;
    // One slot was freed, so waking one sender is enough.
    if (q->bound != 0) pthread_cond_signal(&q->not_full);
    pthread_mutex_unlock(&q->lock);
    return true;
}

struct CProducer {
    CQueue* q;
    u64 count;
};

void* c_producer(void* arg) {
    CProducer* p = static_cast<CProducer*>(arg);
    for (u64 i = 0; i < p->count; ++i) c_send(p->q, i);
    // The decrement happens under the lock and is followed by a signal, because the receiver may
    // be asleep on an empty queue. Without the wake-up after the last producer it would never see
    // senders reach 0.
    pthread_mutex_lock(&p->q->lock);
    p->q->senders--;
    pthread_cond_signal(&p->q->not_empty);
    pthread_mutex_unlock(&p->q->lock);
    return nullptr;
}

double run_c(usize bound, usize producers) {
    CQueue q;
    q.bound = bound;
    q.senders = producers;
    // All the producers share this one struct, which they only read. It and the queue live on this
    // stack frame, so the joins below must come before the return and before the buffer is freed.
    CProducer p{&q, MESSAGES / producers};
    pthread_t threads[4];
    const u64 t0 = zb::now_ns();
    for (usize i = 0; i < producers; ++i) pthread_create(&threads[i], nullptr, c_producer, &p);
    u64 v, got = 0;
    while (c_recv(&q, &v)) ++got;
    const u64 t1 = zb::now_ns();
    for (usize i = 0; i < producers; ++i) pthread_join(threads[i], nullptr);
    ::free(q.buf);
    if (got != p.count * producers) ::abort();
    return static_cast<double>(t1 - t0) / static_cast<double>(got);
}

}  // namespace

int zeph_main() {
    ::printf("channels, %lu u64 messages; ns per message (ratio: C mutex queue / zeph)\n",
             static_cast<unsigned long>(MESSAGES));
    for (usize producers : {usize{1}, usize{4}}) {
        double z[3], c[3];
        for (int r = 0; r < 3; ++r) {
            auto [tx, rx] = zeph::sync::mpsc::channel<u64>();
            // The two sides take turns within each round, so slow drift in machine load affects
            // both. A ratio above 1 means zeph took less time per message.
            z[r] = run_zeph(core::move(tx), rx, producers);
            c[r] = run_c(0, producers);
        }
        const double zm = zb::median(z, 3), cm = zb::median(c, 3);
        ::printf("unbounded,       %lu producer(s)   zeph %7.1f   C %7.1f   ratio %5.2fx\n",
                 static_cast<unsigned long>(producers), zm, cm, cm / zm);
        for (int r = 0; r < 3; ++r) {
            auto [tx, rx] = zeph::sync::mpsc::sync_channel<u64>(1024);
            z[r] = run_zeph(core::move(tx), rx, producers);
            c[r] = run_c(1024, producers);
        }
        const double z_bounded = zb::median(z, 3), c_bounded = zb::median(c, 3);
        ::printf("bounded 1024,    %lu producer(s)   zeph %7.1f   C %7.1f   ratio %5.2fx\n",
                 static_cast<unsigned long>(producers), z_bounded, c_bounded, c_bounded / z_bounded);
        for (int r = 0; r < 3; ++r) {
            auto [tx, rx] = zeph::sync::mpsc::sync_channel<u64>(0);
            // A tenth of the messages: every one is a hand-off between
            // threads, a sleep and a wake-up.
            z[r] = run_zeph(core::move(tx), rx, producers, MESSAGES / 10);
        }
        ::printf("rendezvous (0),  %lu producer(s)   zeph %7.1f\n", static_cast<unsigned long>(producers),
                 zb::median(z, 3));
    }
    return 0;
}
