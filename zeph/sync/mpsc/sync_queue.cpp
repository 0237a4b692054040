/*
 * Keeps waiting senders in a singly linked list, adding at the tail and removing at the head, each
 * node holding the token that wakes its thread.
 */
#include "zeph/sync/mpsc/sync_queue.hpp"

namespace zeph::sync::mpsc::sync {

blocking::WaitToken Queue::enqueue(Node* node) {
    blocking::Tokens t = blocking::tokens();
    node->token = core::Option<blocking::SignalToken>(core::move(t.signal));
    node->next = nullptr;
    if (tail_ == nullptr)
        head_ = node;
    else
        tail_->next = node;
    tail_ = node;
    return core::move(t.wait);
}

core::Option<blocking::SignalToken> Queue::dequeue() {
    Node* node = head_;
    if (node == nullptr) return core::None;
    head_ = node->next;
    // Without this, the next enqueue would write through a node whose thread may have already
    // dropped it.
    if (head_ == nullptr) tail_ = nullptr;
    node->next = nullptr;
    return core::Option<blocking::SignalToken>(node->token.take().unwrap());
}

core::fmt::Result debug_failure(Failure f, core::fmt::Formatter& out) {
    if (f == Failure::Empty) return out.write_str("Empty");
    return out.write_str("Disconnected");
}

}  // namespace zeph::sync::mpsc::sync
