// The open-addressing table under HashMap and HashSet.
//
// Buckets hold the elements; beside them lies one control byte per bucket:
//
// | control byte | meaning                                                 |
// |--------------|---------------------------------------------------------|
// | 0xFF EMPTY   | never used since the last rehash: ends every probe      |
// | 0x80 DELETED | a tombstone: free for insertion, but probes go past it  |
// | 0x00-0x7F    | full; the top 7 bits of the element's hash (h2)         |
//
// A lookup starts at bucket (hash & mask) and reads 16 control bytes at a
// time (one SSE2 load and compare: a group); the buckets whose byte equals
// h2 are compared with the key, and a group holding an EMPTY byte ends the
// search. Groups are visited in triangular steps (16, 32, 48, ... buckets
// further on), which reach every group of a power-of-two table. The first
// 16 control bytes are repeated after the last, so a group may start at any
// bucket. Tables below 16 buckets pad their control bytes with EMPTY up to
// 16, so that their single group ends every probe.
//
// At most 7/8 of the buckets (all but one in tables of 4 and 8) are full
// or tombstones, so every probe meets an EMPTY byte. Removal leaves a
// tombstone only where a run of 16 non-empty bytes around the bucket may
// have led a probe past it; otherwise the byte goes back to EMPTY. A table
// whose tombstones take up the room it needs is rehashed at its own size
// while half of it stays free; growth follows the number of elements
// alone, whatever keys come, and a table has at most twice the buckets its
// elements need.
//
// The type-independent parts (allocation, the control bytes, probing) are
// RawTableInner; RawTable<T> adds the elements.
#pragma once

#include "alloc/collections/try_reserve_error.hpp"
#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"

namespace zeph::collections::hash::raw {

using core::u64;
using core::u8;
using core::usize;

inline constexpr u8 EMPTY = 0xFF;
inline constexpr u8 DELETED = 0x80;
inline constexpr usize GROUP_WIDTH = 16;
inline constexpr usize NOT_FOUND = ~usize{0};

// The top 7 bits of a hash, as stored in a full control byte.
ZEPH_ALWAYS_INLINE u8 h2(u64 hash) { return static_cast<u8>(hash >> 57); }
ZEPH_ALWAYS_INLINE bool is_full(u8 ctrl) { return (ctrl & 0x80) == 0; }

// A set of positions in a group, one bit each (bit i: byte i).
class BitMask {
public:
    explicit BitMask(unsigned bits) : bits_(bits) {}
    bool any() const { return bits_ != 0; }
    usize lowest() const { return static_cast<usize>(__builtin_ctz(bits_)); }
    void remove_lowest() { bits_ &= bits_ - 1; }
    // Zero bits below the lowest set bit, and above the highest (16 for none).
    usize trailing_zeros() const { return bits_ == 0 ? GROUP_WIDTH : static_cast<usize>(__builtin_ctz(bits_)); }
    usize leading_zeros() const { return bits_ == 0 ? GROUP_WIDTH : static_cast<usize>(__builtin_clz(bits_) - 16); }

    explicit operator bool() const { return bits_ != 0; }

private:
    unsigned bits_;
};

// 16 control bytes in an SSE2 register.
class Group {
    typedef char V16 __attribute__((vector_size(16)));

public:
    static ZEPH_ALWAYS_INLINE Group load(const u8* p) {
        Group g;
        __builtin_memcpy(&g.v_, p, 16);
        return g;
    }
    ZEPH_ALWAYS_INLINE BitMask match_byte(u8 b) const {
        const V16 splat = static_cast<char>(b) - V16{};
        return BitMask(static_cast<unsigned>(__builtin_ia32_pmovmskb128(v_ == splat)));
    }
    ZEPH_ALWAYS_INLINE BitMask match_empty() const { return match_byte(EMPTY); }
    // EMPTY and DELETED are the bytes with the top bit set.
    ZEPH_ALWAYS_INLINE BitMask match_empty_or_deleted() const {
        return BitMask(static_cast<unsigned>(__builtin_ia32_pmovmskb128(v_)));
    }
    ZEPH_ALWAYS_INLINE BitMask match_full() const {
        return BitMask(~static_cast<unsigned>(__builtin_ia32_pmovmskb128(v_)) & 0xffffu);
    }

private:
    V16 v_;
};

// The size and alignment of one bucket.
struct TableLayout {
    usize size;
    usize align;
};

// The 16 EMPTY bytes that every table without buckets points at, so that
// a lookup in it needs no test of its own.
ZEPH_EXPORT extern const u8 EMPTY_GROUP[GROUP_WIDTH];

// The control bytes and counts of a table, without its element type.
class RawTableInner {
public:
    constexpr RawTableInner()
        : ctrl_(const_cast<u8*>(EMPTY_GROUP)), data_(nullptr), bucket_mask_(0), growth_left_(0), items_(0) {}

    // A table of `buckets` buckets (a power of two, at least 4), all EMPTY.
    ZEPH_EXPORT static core::Result<RawTableInner, ::alloc::collections::TryReserveError> allocate(TableLayout layout,
                                                                                                   usize buckets);
    // Frees the memory (not the elements); a table without buckets owns none.
    ZEPH_EXPORT void free(TableLayout layout);

    // The buckets needed to hold `capacity` elements; None on overflow.
    ZEPH_EXPORT static core::Option<usize> capacity_to_buckets(usize capacity);
    static usize bucket_mask_to_capacity(usize mask) { return mask < 8 ? mask : ((mask + 1) / 8) * 7; }

    usize buckets() const { return is_unallocated() ? 0 : bucket_mask_ + 1; }
    usize capacity() const { return is_unallocated() ? 0 : bucket_mask_to_capacity(bucket_mask_); }
    usize len() const { return items_; }
    usize growth_left() const { return growth_left_; }
    bool is_unallocated() const { return bucket_mask_ == 0; }
    u8 ctrl(usize i) const { return ctrl_[i]; }
    const u8* ctrl_bytes() const { return ctrl_; }
    u8* data() const { return data_; }

    // Marks every bucket EMPTY (the elements must be gone already).
    ZEPH_EXPORT void clear_ctrl();

    // The first bucket free for an element of this hash: EMPTY or DELETED.
    ZEPH_ALWAYS_INLINE usize find_insert_slot(u64 hash) const {
        usize pos = hash & bucket_mask_;
        usize stride = 0;
        for (;;) {
            const BitMask m = Group::load(ctrl_ + pos).match_empty_or_deleted();
            if (m) {
                const usize idx = (pos + m.lowest()) & bucket_mask_;
                // In a table below 16 buckets the match may be padding past
                // the last bucket, whose index wraps onto a full one; the
                // group at 0 then holds the first free bucket.
                if (ZEPH_UNLIKELY(is_full(ctrl_[idx]))) return Group::load(ctrl_).match_empty_or_deleted().lowest();
                return idx;
            }
            stride += GROUP_WIDTH;
            pos = (pos + stride) & bucket_mask_;
        }
    }

    // The full bucket whose element eq(index) accepts, or NOT_FOUND.
    template <class Eq> ZEPH_ALWAYS_INLINE usize find(u64 hash, Eq&& eq) const {
        const u8 tag = h2(hash);
        usize pos = hash & bucket_mask_;
        usize stride = 0;
        for (;;) {
            const Group g = Group::load(ctrl_ + pos);
            for (BitMask m = g.match_byte(tag); m; m.remove_lowest()) {
                const usize idx = (pos + m.lowest()) & bucket_mask_;
                if (ZEPH_LIKELY(eq(idx))) return idx;
            }
            if (ZEPH_LIKELY(g.match_empty().any())) return NOT_FOUND;
            stride += GROUP_WIDTH;
            pos = (pos + stride) & bucket_mask_;
        }
    }

    // Writes a control byte and its copy past the end.
    ZEPH_ALWAYS_INLINE void set_ctrl(usize i, u8 value) {
        ctrl_[i] = value;
        ctrl_[((i - GROUP_WIDTH) & bucket_mask_) + GROUP_WIDTH] = value;
    }

    // Records an element of this hash in the free bucket `i`.
    ZEPH_ALWAYS_INLINE void record_insert_at(usize i, u64 hash) {
        growth_left_ -= ctrl_[i] == EMPTY ? 1 : 0;
        set_ctrl(i, h2(hash));
        items_ += 1;
    }

    // Frees the full bucket `i` (its element must be gone): EMPTY when no
    // probe can have passed it, else a tombstone.
    ZEPH_ALWAYS_INLINE void record_erase_at(usize i) {
        const usize before = (i - GROUP_WIDTH) & bucket_mask_;
        const BitMask empty_before = Group::load(ctrl_ + before).match_empty();
        const BitMask empty_after = Group::load(ctrl_ + i).match_empty();
        u8 value = DELETED;
        if (empty_before.leading_zeros() + empty_after.trailing_zeros() < GROUP_WIDTH) {
            value = EMPTY;
            growth_left_ += 1;
        }
        set_ctrl(i, value);
        items_ -= 1;
    }

    // The element of full bucket i has moved to another table. The bucket
    // becomes a tombstone, so the elements still here stay reachable.
    void record_moved_out(usize i) {
        set_ctrl(i, DELETED);
        items_ -= 1;
    }

    void copy_counts_from(const RawTableInner& other) {
        items_ = other.items_;
        growth_left_ = other.growth_left_;
    }

    // The index of the first full bucket at or after `from`, or NOT_FOUND.
    // `from` is any index; scanning goes group by group.
    ZEPH_EXPORT usize next_full(usize from) const;

    friend void swap(RawTableInner& a, RawTableInner& b) {
        core::swap(a.ctrl_, b.ctrl_);
        core::swap(a.data_, b.data_);
        core::swap(a.bucket_mask_, b.bucket_mask_);
        core::swap(a.growth_left_, b.growth_left_);
        core::swap(a.items_, b.items_);
    }

    // For tests that check the invariants: the number of bytes of each kind.
    struct Census {
        usize full, deleted, empty;
    };
    ZEPH_EXPORT Census census() const;

private:
    u8* ctrl_;
    u8* data_;
    usize bucket_mask_;
    usize growth_left_;
    usize items_;
};

// The panics of the infallible reservations.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void reserve_failed(::alloc::collections::TryReserveError error);

// A table of T. Hashing is the caller's: every operation that may move
// elements takes hash_of(const T&) -> u64.
template <class T> class RawTable {
    static constexpr TableLayout LAYOUT{sizeof(T), alignof(T)};

public:
    using Error = ::alloc::collections::TryReserveError;

    constexpr RawTable() = default;
    RawTable(RawTable&& other) : inner_(other.inner_) { other.inner_ = RawTableInner(); }
    RawTable& operator=(RawTable&& other) {
        if (this != &other) {
            RawTable old(core::move(*this));
            swap(inner_, other.inner_);
        }
        return *this;
    }
    RawTable(const RawTable&) = delete;
    RawTable& operator=(const RawTable&) = delete;
    ~RawTable() {
        drop_elements();
        inner_.free(LAYOUT);
    }

    usize len() const { return inner_.len(); }
    usize capacity() const { return inner_.capacity(); }
    usize buckets() const { return inner_.buckets(); }
    const RawTableInner& inner() const { return inner_; }

    T* bucket(usize i) const { return reinterpret_cast<T*>(inner_.data()) + i; }

    template <class Eq> ZEPH_ALWAYS_INLINE usize find(u64 hash, Eq&& eq) const {
        return inner_.find(hash, [&](usize i) { return eq(*bucket(i)); });
    }

    // Inserts an element known to be absent; returns its bucket.
    template <class H> ZEPH_ALWAYS_INLINE usize insert(u64 hash, T&& value, H&& hash_of) {
        usize i = inner_.find_insert_slot(hash);
        if (ZEPH_UNLIKELY(inner_.growth_left() == 0 && inner_.ctrl(i) == EMPTY)) {
            reserve(1, hash_of);
            i = inner_.find_insert_slot(hash);
        }
        new (static_cast<void*>(bucket(i))) T(core::move(value));
        inner_.record_insert_at(i, hash);
        return i;
    }

    // Takes the element out of full bucket i.
    T remove(usize i) {
        T* slot = bucket(i);
        T out(core::move(*slot));
        slot->~T();
        inner_.record_erase_at(i);
        return out;
    }
    void erase(usize i) {
        inner_.record_erase_at(i);
        bucket(i)->~T();
    }

    template <class H> void reserve(usize additional, H&& hash_of) {
        if (ZEPH_UNLIKELY(additional > inner_.growth_left())) {
            core::Result<void, Error> r = reserve_rehash(additional, hash_of);
            if (r.is_err()) reserve_failed(r.unwrap_err_unchecked());
        }
    }
    template <class H> core::Result<void, Error> try_reserve(usize additional, H&& hash_of) {
        if (additional > inner_.growth_left()) return reserve_rehash(additional, hash_of);
        return core::Ok();
    }

    // Rebuilds the table for at least max(len, min_capacity) elements, as
    // small as that allows.
    template <class H> void shrink_to(usize min_capacity, H&& hash_of) {
        const usize want = min_capacity > len() ? min_capacity : len();
        if (want == 0) {
            RawTable empty;
            core::swap(*this, empty);
            return;
        }
        const core::Option<usize> buckets = RawTableInner::capacity_to_buckets(want);
        if (buckets.is_some() && buckets.unwrap_unchecked() < inner_.buckets()) {
            core::Result<void, Error> r = resize(want, hash_of);
            if (r.is_err()) reserve_failed(r.unwrap_err_unchecked());
        }
    }

    void clear() {
        if (inner_.len() == 0) return;
        drop_elements();
        inner_.clear_ctrl();
    }

    usize next_full(usize from) const { return inner_.next_full(from); }

    // A table of the same buckets and control bytes, each element copied
    // by clone(e), so the copy probes exactly like the original. A
    // panicking clone leaves the copy holding the elements made so far.
    template <class F> RawTable clone_with(F&& clone) const {
        RawTable out;
        if (inner_.is_unallocated()) return out;
        core::Result<RawTableInner, Error> fresh = RawTableInner::allocate(LAYOUT, inner_.buckets());
        if (fresh.is_err()) reserve_failed(fresh.unwrap_err_unchecked());
        out.inner_ = fresh.unwrap_unchecked();
        for (usize i = 0; i < inner_.buckets(); ++i) {
            const u8 c = inner_.ctrl(i);
            if (is_full(c)) new (static_cast<void*>(out.bucket(i))) T(clone(static_cast<const T&>(*bucket(i))));
            if (c != EMPTY) out.inner_.set_ctrl(i, c);
        }
        out.inner_.copy_counts_from(inner_);
        return out;
    }

private:
    void drop_elements() {
        if constexpr (!core::is_trivially_destructible_v<T>) {
            for (usize i = next_full(0); i != NOT_FOUND; i = next_full(i + 1)) bucket(i)->~T();
        }
    }

    template <class H> ZEPH_NOINLINE core::Result<void, Error> reserve_rehash(usize additional, H& hash_of) {
        const usize items = inner_.len();
        if (additional > ~usize{0} - items)
            return core::Err(Error(::alloc::collections::TryReserveErrorKind::CapacityOverflow()));
        const usize new_items = items + additional;
        const usize full_capacity = inner_.capacity();
        // Tombstones fill the table: rebuilding it at its size makes the room.
        if (new_items <= full_capacity / 2) return resize(full_capacity, hash_of);
        return resize(new_items > full_capacity + 1 ? new_items : full_capacity + 1, hash_of);
    }

    // Moves every element into a new table for `capacity` elements. If
    // hash_of panics, the elements moved so far are dropped with the new
    // table and the old one keeps the rest, all still reachable.
    template <class H> core::Result<void, Error> resize(usize capacity, H& hash_of) {
        const core::Option<usize> buckets = RawTableInner::capacity_to_buckets(capacity);
        if (buckets.is_none()) return core::Err(Error(::alloc::collections::TryReserveErrorKind::CapacityOverflow()));
        core::Result<RawTableInner, Error> fresh = RawTableInner::allocate(LAYOUT, buckets.unwrap_unchecked());
        if (fresh.is_err()) return core::Err(fresh.unwrap_err_unchecked());
        struct Guard {
            RawTable table;
        } guard;
        guard.table.inner_ = fresh.unwrap_unchecked();
        for (usize i = next_full(0); i != NOT_FOUND; i = next_full(i + 1)) {
            T* src = bucket(i);
            const u64 hash = hash_of(static_cast<const T&>(*src));
            const usize j = guard.table.inner_.find_insert_slot(hash);
            new (static_cast<void*>(guard.table.bucket(j))) T(core::move(*src));
            src->~T();
            guard.table.inner_.record_insert_at(j, hash);
            inner_.record_moved_out(i);
        }
        swap(inner_, guard.table.inner_);
        return core::Ok();
    }

    RawTableInner inner_;
};

}  // namespace zeph::collections::hash::raw
