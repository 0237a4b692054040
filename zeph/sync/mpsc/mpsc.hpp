// zeph::sync::mpsc: multi-producer, single-consumer message channels.
//
//     auto [tx, rx] = zeph::sync::mpsc::channel<int>();        // unbounded
//     Sender<int> tx2 = tx.clone();                             // more producers
//     spawn([tx = core::move(tx)] { tx.send(1).unwrap(); });
//     int v = rx.recv().unwrap();                               // blocks until a message
//
//     auto [stx, srx] = zeph::sync::mpsc::sync_channel<int>(8); // at most 8 queued
//     stx.send(1);                                              // blocks while full
//     auto [rtx, rrx] = zeph::sync::mpsc::sync_channel<int>(0); // rendezvous
//
// Messages from one sender arrive in the order it sent them. Each channel
// is a lock (the library's futex mutex) around a ring of messages; a
// receiver with nothing to take sleeps on a blocking token
// (zeph/sync/mpsc/blocking.hpp), and the send that finds it asleep wakes
// it with one unpark. The unbounded receiver takes the whole ring at once
// when its own is empty, so it locks once per batch, not per message.
//
// A bounded channel of capacity n holds n messages; senders beyond that
// wait in arrival order in its queue (zeph/sync/mpsc/sync_queue.hpp) with
// their message beside them, and each receive moves the oldest waiting
// message into the ring and wakes its sender, so a sender is woken exactly
// once. With n = 0 nothing is held: a send waits until a receive takes its
// message, and try_send succeeds only while the receiver waits.
//
// Disconnection: once every sender is gone, receives drain what is queued
// and then fail with RecvError (TryRecvError::Disconnected,
// RecvTimeoutError::Disconnected); a waiting receiver is woken for it.
// Once the receiver is gone, sends fail and give the message back, waiting
// senders are woken, and queued messages are dropped.
//
// Traps:
// - A Receiver is used by one thread at a time; Senders and SyncSenders may
//   be shared and copied freely.
// - Message destructors run outside the channel's lock, except for the
//   rendezvous hand-off.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/time/duration.hpp"
#include "zeph/sync/mpsc/blocking.hpp"
#include "zeph/sync/mpsc/error.hpp"
#include "zeph/sync/mpsc/ring.hpp"
#include "zeph/sync/mpsc/sync_queue.hpp"
#include "zeph/sys/unix/locks/futex_mutex.hpp"
#include "zeph/time.hpp"

namespace zeph::sync::mpsc {

using core::usize;

template <class T> class Sender;
template <class T> class SyncSender;
template <class T> class Receiver;
template <class T> struct Channel;
template <class T> struct SyncChannel;
template <class T> Channel<T> channel();
template <class T> SyncChannel<T> sync_channel(usize bound);

namespace internal {

using Lock = sys::unix_::locks::futex_mutex::Mutex;

// The reference count of a channel's state: one per sender handle and one
// for the receiver; the last release frees it.
template <class S> void release(S* s) {
    if (__atomic_fetch_sub(&s->refs, 1, __ATOMIC_ACQ_REL) == 1) delete s;
}

// A new sender handle of either kind of channel.
template <class S> void add_sender(S* s) {
    __atomic_fetch_add(&s->senders, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&s->refs, 1, __ATOMIC_RELAXED);
}

// A sender handle gone (null: one that was moved from). The last one
// disconnects the channel and wakes the receiver if it sleeps.
template <class S> void release_sender(S* s) {
    if (s == nullptr) return;
    if (__atomic_fetch_sub(&s->senders, 1, __ATOMIC_ACQ_REL) == 1) {
        s->lock.lock();
        s->disconnected = true;
        core::Option<blocking::SignalToken> waiter = s->waiter.take();
        s->lock.unlock();
        if (waiter.is_some()) waiter.unwrap_unchecked().signal();
    }
    release(s);
}

// The deadline of a time-out, or None when it is too far to represent
// (then the wait has none).
ZEPH_EXPORT core::Option<time::Instant> deadline_after(core::time::Duration timeout);

// ---------------------------------------------------- unbounded channel

template <class T> struct Stream {
    Lock lock;
    Ring<T> queue;                               // under lock
    core::Option<blocking::SignalToken> waiter;  // the sleeping receiver, under lock
    bool disconnected = false;                   // every sender is gone; under lock
    bool receiver_gone = false;                  // under lock
    usize senders = 1;                           // atomic
    usize refs = 2;                              // atomic
};

// ----------------------------------------------------- bounded channel

// A waiting sender's node: its message stays with it until a receive
// moves it out and sets `done`.
template <class T> struct SendNode {
    sync::Node node;
    T* message;
    bool done;
};

template <class T> struct Bounded {
    explicit Bounded(usize capacity) : cap(capacity) {}

    Lock lock;
    usize cap;
    Ring<T> buf;                                 // at most cap (1 for the hand-off of cap 0)
    sync::Queue senders_waiting;                 // nodes are SendNode<T>
    core::Option<blocking::SignalToken> waiter;  // the sleeping receiver
    bool disconnected = false;
    bool receiver_gone = false;
    usize senders = 1;
    usize refs = 2;

    // How many messages the ring may hold now: a rendezvous channel holds
    // one only for a receiver that is waiting for it.
    usize room() const {
        if (cap != 0) return cap;
        return waiter.is_some() && buf.is_empty() ? 1 : 0;
    }
};

template <class T> SendNode<T>* node_of(sync::Node* n) { return reinterpret_cast<SendNode<T>*>(n); }

}  // namespace internal

// ----------------------------------------------------------- senders

template <class T> class Sender {
    using State = internal::Stream<T>;

public:
    Sender(const Sender& other) : s_(other.s_) { acquire(); }
    Sender(Sender&& other) : s_(core::exchange(other.s_, nullptr)) {}
    Sender& operator=(Sender other) {
        core::swap(s_, other.s_);
        return *this;
    }
    ~Sender() { release(); }
    Sender clone() const { return Sender(*this); }

    // Queues the message; fails, giving it back, once the receiver is gone.
    core::Result<void, SendError<T>> send(T value) const {
        s_->lock.lock();
        if (ZEPH_UNLIKELY(s_->receiver_gone)) {
            s_->lock.unlock();
            return core::Err(SendError<T>{core::move(value)});
        }
        s_->queue.push(core::move(value));
        core::Option<blocking::SignalToken> waiter = s_->waiter.take();
        s_->lock.unlock();
        if (waiter.is_some()) waiter.unwrap_unchecked().signal();
        return core::Ok();
    }

private:
    friend Channel<T> channel<T>();
    explicit Sender(State* s) : s_(s) {}

    void acquire() const { internal::add_sender(s_); }
    void release() { internal::release_sender(core::exchange(s_, nullptr)); }

    State* s_;
};

template <class T> class SyncSender {
    using State = internal::Bounded<T>;

public:
    SyncSender(const SyncSender& other) : s_(other.s_) { acquire(); }
    SyncSender(SyncSender&& other) : s_(core::exchange(other.s_, nullptr)) {}
    SyncSender& operator=(SyncSender other) {
        core::swap(s_, other.s_);
        return *this;
    }
    ~SyncSender() { release(); }
    SyncSender clone() const { return SyncSender(*this); }

    // Queues the message, waiting while the channel is full (for capacity
    // 0: until the receiver has taken it). Fails, giving the message back,
    // when the receiver is gone before it took the message.
    core::Result<void, SendError<T>> send(T value) const {
        s_->lock.lock();
        if (ZEPH_UNLIKELY(s_->receiver_gone)) {
            s_->lock.unlock();
            return core::Err(SendError<T>{core::move(value)});
        }
        if (s_->senders_waiting.is_empty() && s_->buf.len() < s_->room()) {
            push_locked(core::move(value));
            return core::Ok();
        }
        internal::SendNode<T> node{sync::Node{}, &value, false};
        blocking::WaitToken token = s_->senders_waiting.enqueue(&node.node);
        s_->lock.unlock();
        token.wait();
        // The receive or the receiver's drop set `done` before it
        // signalled, and took the node off the queue.
        if (node.done) return core::Ok();
        return core::Err(SendError<T>{core::move(value)});
    }

    // Queues the message only if that needs no waiting: Full when the
    // channel is full (for capacity 0: when the receiver is not waiting),
    // Disconnected when the receiver is gone.
    core::Result<void, TrySendError<T>> try_send(T value) const {
        s_->lock.lock();
        if (s_->receiver_gone) {
            s_->lock.unlock();
            return core::Err(TrySendError<T>(TrySendError<T>::Disconnected, core::move(value)));
        }
        if (s_->senders_waiting.is_empty() && s_->buf.len() < s_->room()) {
            push_locked(core::move(value));
            return core::Ok();
        }
        s_->lock.unlock();
        return core::Err(TrySendError<T>(TrySendError<T>::Full, core::move(value)));
    }

private:
    friend SyncChannel<T> sync_channel<T>(usize);
    explicit SyncSender(State* s) : s_(s) {}

    // Under the lock, which it releases.
    void push_locked(T&& value) const {
        s_->buf.push(core::move(value));
        core::Option<blocking::SignalToken> waiter = s_->waiter.take();
        s_->lock.unlock();
        if (waiter.is_some()) waiter.unwrap_unchecked().signal();
    }

    void acquire() const { internal::add_sender(s_); }
    void release() { internal::release_sender(core::exchange(s_, nullptr)); }

    State* s_;
};

// ---------------------------------------------------------- receiver

template <class T> class Receiver {
    using Stream = internal::Stream<T>;
    using Bounded = internal::Bounded<T>;

public:
    Receiver(Receiver&& other)
        : stream_(core::exchange(other.stream_, nullptr)),
          bounded_(core::exchange(other.bounded_, nullptr)),
          local_(core::move(other.local_)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
        if (stream_ != nullptr) drop_stream();
        if (bounded_ != nullptr) drop_bounded();
    }

    // The next message, waiting for one; RecvError once every sender is
    // gone and nothing is left.
    core::Result<T, RecvError> recv() const {
        core::Result<T, RecvTimeoutError> r = receive(core::None);
        if (r.is_ok()) return core::Ok(core::move(r).unwrap_unchecked());
        return core::Err(RecvError{});
    }

    // The next message if there is one now.
    core::Result<T, TryRecvError> try_recv() const {
        core::Option<T> v;
        bool disconnected = false;
        if (stream_ != nullptr) {
            v = stream_try(disconnected);
        } else {
            bounded_->lock.lock();
            v = bounded_try(disconnected);
        }
        if (v.is_some()) return core::Ok(core::move(v).unwrap_unchecked());
        return core::Err(TryRecvError(disconnected ? TryRecvError::Disconnected : TryRecvError::Empty));
    }

    // The next message, waiting at most `timeout`.
    core::Result<T, RecvTimeoutError> recv_timeout(core::time::Duration timeout) const {
        return receive(internal::deadline_after(timeout));
    }
    // The next message, waiting until `deadline` at the latest.
    core::Result<T, RecvTimeoutError> recv_deadline(time::Instant deadline) const {
        return receive(core::Option<time::Instant>(deadline));
    }

    // Messages as they come, until every sender is gone (recv), or only
    // those there now (try_recv).
    template <bool Blocking> class IterImpl {
    public:
        core::Option<T> next() {
            if constexpr (Blocking) {
                core::Result<T, RecvError> r = rx_->recv();
                if (r.is_err()) return core::None;
                return core::Option<T>(core::move(r).unwrap_unchecked());
            } else {
                core::Result<T, TryRecvError> r = rx_->try_recv();
                if (r.is_err()) return core::None;
                return core::Option<T>(core::move(r).unwrap_unchecked());
            }
        }
        struct End {};
        class Cursor {
        public:
            T& operator*() { return cur_.unwrap_unchecked(); }
            Cursor& operator++() {
                cur_ = it_.next();
                return *this;
            }
            bool operator!=(End) const { return cur_.is_some(); }

        private:
            friend class IterImpl;
            explicit Cursor(IterImpl it) : it_(it), cur_(it_.next()) {}
            IterImpl it_;
            core::Option<T> cur_;
        };
        Cursor begin() const { return Cursor(*this); }
        End end() const { return End{}; }

    private:
        friend class Receiver;
        explicit IterImpl(const Receiver* rx) : rx_(rx) {}
        const Receiver* rx_;
    };
    using Iter = IterImpl<true>;
    using TryIter = IterImpl<false>;
    Iter iter() const { return Iter(this); }
    TryIter try_iter() const { return TryIter(this); }

private:
    friend Channel<T> channel<T>();
    friend SyncChannel<T> sync_channel<T>(usize);
    explicit Receiver(Stream* s) : stream_(s), bounded_(nullptr) {}
    explicit Receiver(Bounded* s) : stream_(nullptr), bounded_(s) {}

    core::Result<T, RecvTimeoutError> receive(core::Option<time::Instant> deadline) const {
        for (;;) {
            bool disconnected = false;
            core::Option<blocking::WaitToken> token;
            core::Option<T> v = stream_ != nullptr ? stream_take_or_wait(disconnected, token)
                                                   : bounded_take_or_wait(disconnected, token);
            if (v.is_some()) return core::Ok(core::move(v).unwrap_unchecked());
            if (disconnected) return core::Err(RecvTimeoutError(RecvTimeoutError::Disconnected));
            if (deadline.is_none()) {
                token.unwrap_unchecked().wait();
                continue;
            }
            if (token.unwrap_unchecked().wait_max_until(deadline.unwrap_unchecked())) continue;
            // Timed out: withdraw the token (a sender may have taken it
            // meanwhile), then look once more.
            bool gone = false;
            core::Option<T> last;
            if (stream_ != nullptr) {
                stream_->lock.lock();
                stream_->waiter.take();
                stream_->lock.unlock();
                last = stream_try(gone);
            } else {
                bounded_->lock.lock();
                bounded_->waiter.take();
                last = bounded_try(gone);
            }
            if (last.is_some()) return core::Ok(core::move(last).unwrap_unchecked());
            return core::Err(RecvTimeoutError(gone ? RecvTimeoutError::Disconnected : RecvTimeoutError::Timeout));
        }
    }

    // ------------------------------------------------ unbounded side

    core::Option<T> stream_try(bool& disconnected) const {
        if (!local_.is_empty()) return local_.pop();
        stream_->lock.lock();
        swap(local_, stream_->queue);
        disconnected = stream_->disconnected;
        stream_->lock.unlock();
        return local_.pop();
    }

    core::Option<T> stream_take_or_wait(bool& disconnected, core::Option<blocking::WaitToken>& token) const {
        if (!local_.is_empty()) return local_.pop();
        stream_->lock.lock();
        if (!stream_->queue.is_empty()) {
            swap(local_, stream_->queue);
            stream_->lock.unlock();
            return local_.pop();
        }
        if (stream_->disconnected) {
            stream_->lock.unlock();
            disconnected = true;
            return core::None;
        }
        blocking::Tokens t = blocking::tokens();
        stream_->waiter = core::Option<blocking::SignalToken>(core::move(t.signal));
        stream_->lock.unlock();
        token = core::Option<blocking::WaitToken>(core::move(t.wait));
        return core::None;
    }

    void drop_stream() {
        internal::Ring<T> dropped;
        stream_->lock.lock();
        stream_->receiver_gone = true;
        swap(dropped, stream_->queue);
        stream_->lock.unlock();
        local_.clear();
        dropped.clear();
        internal::release(stream_);
    }

    // ------------------------------------------------- bounded side

    // Under the lock, which it releases: a message from the ring or from
    // the oldest waiting sender.
    core::Option<T> bounded_try(bool& disconnected) const {
        Bounded* s = bounded_;
        core::Option<blocking::SignalToken> wake;
        core::Option<T> out;
        if (!s->buf.is_empty()) {
            out = s->buf.pop();
            if (s->cap != 0 && !s->senders_waiting.is_empty()) wake = refill(s);
        } else if (!s->senders_waiting.is_empty()) {
            internal::SendNode<T>* n = internal::node_of<T>(s->senders_waiting.peek());
            out = core::Option<T>(core::move(*n->message));
            n->done = true;
            wake = s->senders_waiting.dequeue();
        } else {
            disconnected = s->disconnected;
        }
        s->lock.unlock();
        if (wake.is_some()) wake.unwrap_unchecked().signal();
        return out;
    }

    // Moves the oldest waiting sender's message into the ring.
    static core::Option<blocking::SignalToken> refill(Bounded* s) {
        internal::SendNode<T>* n = internal::node_of<T>(s->senders_waiting.peek());
        s->buf.push(core::move(*n->message));
        n->done = true;
        return s->senders_waiting.dequeue();
    }

    core::Option<T> bounded_take_or_wait(bool& disconnected, core::Option<blocking::WaitToken>& token) const {
        Bounded* s = bounded_;
        s->lock.lock();
        if (!s->buf.is_empty() || !s->senders_waiting.is_empty() || s->disconnected) return bounded_try(disconnected);
        blocking::Tokens t = blocking::tokens();
        s->waiter = core::Option<blocking::SignalToken>(core::move(t.signal));
        s->lock.unlock();
        token = core::Option<blocking::WaitToken>(core::move(t.wait));
        return core::None;
    }

    void drop_bounded() {
        Bounded* s = bounded_;
        internal::Ring<T> dropped;
        s->lock.lock();
        s->receiver_gone = true;
        swap(dropped, s->buf);
        // Every waiting sender gets its message back.
        while (core::Option<blocking::SignalToken> t = s->senders_waiting.dequeue()) t.unwrap_unchecked().signal();
        s->lock.unlock();
        dropped.clear();
        internal::release(s);
    }

    Stream* stream_;
    Bounded* bounded_;
    // Messages the unbounded receiver took from the channel in one batch.
    mutable internal::Ring<T> local_;
};

template <class T> struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};
template <class T> struct SyncChannel {
    SyncSender<T> sender;
    Receiver<T> receiver;
};

// A new unbounded channel.
template <class T> Channel<T> channel() {
    auto* s = new internal::Stream<T>();
    return Channel<T>{Sender<T>(s), Receiver<T>(s)};
}

// A new channel that holds at most `bound` messages; 0 makes every send a
// rendezvous with a receive.
template <class T> SyncChannel<T> sync_channel(usize bound) {
    auto* s = new internal::Bounded<T>(bound);
    return SyncChannel<T>{SyncSender<T>(s), Receiver<T>(s)};
}

}  // namespace zeph::sync::mpsc

template <class T> struct core::fmt::Debug<::zeph::sync::mpsc::Sender<T>> {
    static Result fmt(const ::zeph::sync::mpsc::Sender<T>&, Formatter& f) {
        return f.debug_struct("Sender").finish_non_exhaustive();
    }
};
template <class T> struct core::fmt::Debug<::zeph::sync::mpsc::SyncSender<T>> {
    static Result fmt(const ::zeph::sync::mpsc::SyncSender<T>&, Formatter& f) {
        return f.debug_struct("SyncSender").finish_non_exhaustive();
    }
};
template <class T> struct core::fmt::Debug<::zeph::sync::mpsc::Receiver<T>> {
    static Result fmt(const ::zeph::sync::mpsc::Receiver<T>&, Formatter& f) {
        return f.debug_struct("Receiver").finish_non_exhaustive();
    }
};
