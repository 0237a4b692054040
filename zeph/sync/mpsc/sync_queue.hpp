// The wait queue of a bounded channel: blocked senders in arrival order.
//
// Nodes belong to the waiting threads (they live on their stacks): a
// sender links its node with enqueue(), sleeps on the returned WaitToken,
// and the channel wakes it with the SignalToken that dequeue() takes out
// of the oldest node. A node is off the queue before its thread is woken,
// so the thread may then drop it. Not thread-safe by itself: the channel
// calls it under its lock.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "zeph/sync/mpsc/blocking.hpp"

namespace zeph::sync::mpsc::sync {

struct Node {
    core::Option<blocking::SignalToken> token;
    Node* next = nullptr;
};

class Queue {
public:
    constexpr Queue() : head_(nullptr), tail_(nullptr) {}
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    bool is_empty() const { return head_ == nullptr; }
    // The oldest node, left in place.
    Node* peek() const { return head_; }

    // Appends the node with a fresh token pair of the calling thread;
    // returns the token to sleep on.
    ZEPH_EXPORT blocking::WaitToken enqueue(Node* node);
    // Unlinks the oldest node and takes its token; None when empty.
    ZEPH_EXPORT core::Option<blocking::SignalToken> dequeue();

private:
    Node* head_;
    Node* tail_;
};

// Why a bounded channel's receive found nothing.
enum class Failure : core::u8 { Empty, Disconnected };

ZEPH_EXPORT core::fmt::Result debug_failure(Failure f, core::fmt::Formatter& out);

}  // namespace zeph::sync::mpsc::sync

template <> struct core::fmt::Debug<::zeph::sync::mpsc::sync::Failure> {
    static Result fmt(::zeph::sync::mpsc::sync::Failure f, Formatter& out) {
        return ::zeph::sync::mpsc::sync::debug_failure(f, out);
    }
};
