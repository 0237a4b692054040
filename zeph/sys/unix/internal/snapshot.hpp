// Snapshot<T>: an iterator that owns a vector of values copied out of
// process state (the environment, the arguments, a split PATH list) and
// hands them out by move, from the front or from the back.
//
//     Snapshot<OsString> it(core::move(copies));
//     while (core::Option<OsString> s = it.next()) ...
//     for (OsString& s : it) ...               // the same, as a range
//
// The values are copies made while the state was stable (under the
// environment lock, for instance), so the iterator never refers back to the
// process's own memory. A value handed out leaves a moved-from element in
// the vector, which the vector destroys with the rest.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace zeph::sys::unix_::internal {

struct CursorEnd {};

// Range-for over any iterator with `Option<T> next()`: each step moves the
// next value into the cursor, where the loop body may take it.
template <class It, class T> class Cursor {
public:
    explicit Cursor(It& it) : it_(&it), item_(it.next()) {}
    T& operator*() { return item_.unwrap_unchecked(); }
    Cursor& operator++() {
        item_ = it_->next();
        return *this;
    }
    friend bool operator!=(const Cursor& c, CursorEnd) { return c.item_.is_some(); }

private:
    It* it_;
    core::Option<T> item_;
};

template <class T> class Snapshot {
public:
    Snapshot() : items_(), front_(0), back_(0) {}
    explicit Snapshot(::alloc::vec::Vec<T>&& items) : items_(core::move(items)), front_(0), back_(items_.len()) {}

    Snapshot(Snapshot&& other) : items_(core::move(other.items_)), front_(other.front_), back_(other.back_) {
        other.front_ = other.back_ = 0;
    }
    Snapshot& operator=(Snapshot&& other) {
        if (this != &other) {
            items_ = core::move(other.items_);
            front_ = other.front_;
            back_ = other.back_;
            other.front_ = other.back_ = 0;
        }
        return *this;
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() = default;

    core::Option<T> next() {
        if (front_ == back_) return core::None;
        return core::Option<T>(core::move(items_.begin()[front_++]));
    }
    core::Option<T> next_back() {
        if (front_ == back_) return core::None;
        return core::Option<T>(core::move(items_.begin()[--back_]));
    }
    // The exact number of values left.
    core::usize len() const { return back_ - front_; }
    bool is_empty() const { return front_ == back_; }
    // The values not yet handed out, in order.
    core::Slice<const T> as_slice() const { return core::Slice<const T>(items_.as_ptr() + front_, len()); }

    Cursor<Snapshot, T> begin() { return Cursor<Snapshot, T>(*this); }
    CursorEnd end() { return {}; }

private:
    ::alloc::vec::Vec<T> items_;
    core::usize front_;  // items_[front_, back_) are not yet handed out
    core::usize back_;
};

}  // namespace zeph::sys::unix_::internal
