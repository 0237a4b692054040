// core::hash: the one way a type becomes hashable, and the hashing of the
// freestanding types.
//
// A hasher is any type with these operations (the concept `Hasher`):
//
//     void write(core::Slice<const core::u8> bytes);   // the bytes, in order
//     void write_u8(u8) ... write_u64(u64), write_usize(usize);
//     u64 finish() const;                              // the hash so far
//
// A type is hashable in one of two ways, looked for in this order:
//
//   1. a specialization of core::hash::Hash<T> with
//          template <class H> static void hash(const T& value, H& state);
//   2. a member  template <class H> void hash(H& state) const;
//
//     struct Point {
//         i32 x, y;
//         template <class H> void hash(H& state) const { core::hash::hash_all(state, x, y); }
//     };
//
// Integers, bool, characters, pointers, Str (and character arrays, as the
// text they hold), byte and element slices, arrays and Option are hashable
// here; String, Vec and Box in
// alloc/hash.hpp; paths through their own member (zeph/path.hpp). Values
// that compare equal must feed a hasher the same sequence of writes:
// a String and a Str with the same text hash alike, so a map keyed by
// String can be searched with a Str.
//
// Traps:
// - The writes of a value must not be ambiguous when values are hashed one
//   after another (a composite key of two strings): strings end with a 0xff
//   byte, which never occurs in UTF-8, and slices begin with their length.
// - Integers are written in native byte order, so hashes differ between
//   machines of different endianness (there is only x86-64 here).
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::hash {

template <class H>
concept Hasher = requires(H& h, const H& c, Slice<const u8> bytes) {
    h.write(bytes);
    h.write_u64(u64{0});
    h.write_usize(usize{0});
    { c.finish() } -> same_as<u64>;
};

// Default writes for the fixed-width integers, in terms of write(bytes);
// a hasher derives from it to get the integer operations it does not
// define itself.
template <class Self> struct HasherWrites {
    void write_u8(u8 v) { write_raw(v); }
    void write_u16(u16 v) { write_raw(v); }
    void write_u32(u32 v) { write_raw(v); }
    void write_u64(u64 v) { write_raw(v); }
    void write_usize(usize v) { write_raw(v); }
    void write_i8(i8 v) { static_cast<Self*>(this)->write_u8(static_cast<u8>(v)); }
    void write_i16(i16 v) { static_cast<Self*>(this)->write_u16(static_cast<u16>(v)); }
    void write_i32(i32 v) { static_cast<Self*>(this)->write_u32(static_cast<u32>(v)); }
    void write_i64(i64 v) { static_cast<Self*>(this)->write_u64(static_cast<u64>(v)); }
    void write_isize(isize v) { static_cast<Self*>(this)->write_usize(static_cast<usize>(v)); }

private:
    template <class T> void write_raw(T v) {
        u8 bytes[sizeof(T)];
        __builtin_memcpy(bytes, &v, sizeof(T));
        static_cast<Self*>(this)->write(Slice<const u8>(bytes, sizeof(T)));
    }
};

// A hasher that is another one under a name of its own: every write and
// finish go to `inner`.
template <class Self, class Inner> struct ForwardingHasher : HasherWrites<Self> {
    constexpr ForwardingHasher(u64 k0, u64 k1) : inner(k0, k1) {}

    void write(Slice<const u8> bytes) { inner.write(bytes); }
    void write_u8(u8 v) { inner.write_u8(v); }
    void write_u16(u16 v) { inner.write_u16(v); }
    void write_u32(u32 v) { inner.write_u32(v); }
    void write_u64(u64 v) { inner.write_u64(v); }
    void write_usize(usize v) { inner.write_usize(v); }
    u64 finish() const { return inner.finish(); }

    Inner inner;
};

// The specialization point; the primary template forwards to a member
// hash(state) when the type has one.
template <class T> struct Hash {
    template <class H>
    requires requires(const T& v, H& h) { v.hash(h); }
    static void hash(const T& value, H& state) { value.hash(state); }
};

namespace internal {
template <class T, class H>
concept has_hash = requires(const T& v, H& h) {
    Hash<T>::hash(v, h);
};
}  // namespace internal

// Whether T can be hashed into a hasher H.
template <class T, class H>
concept Hashable = internal::has_hash<remove_cvref_t<T>, H>;

template <class T, class H> ZEPH_ALWAYS_INLINE void hash(const T& value, H& state) {
    Hash<remove_cvref_t<T>>::hash(value, state);
}

// Hashes each value in turn: the hash of a composite value (a struct, a pair).
template <class H, class... T> ZEPH_ALWAYS_INLINE void hash_all(H& state, const T&... values) {
    (Hash<remove_cvref_t<T>>::hash(values, state), ...);
}

// ------------------------------------------------------------ the builtins

#define ZEPH_HASH_INT(T, write)                                                \
    template <> struct Hash<T> {                                               \
        template <class H> static void hash(T v, H& state) { state.write(v); } \
    };
ZEPH_HASH_INT(u8, write_u8)
ZEPH_HASH_INT(u16, write_u16)
ZEPH_HASH_INT(u32, write_u32)
ZEPH_HASH_INT(u64, write_u64)
ZEPH_HASH_INT(i8, write_i8)
ZEPH_HASH_INT(i16, write_i16)
ZEPH_HASH_INT(i32, write_i32)
ZEPH_HASH_INT(i64, write_i64)
#undef ZEPH_HASH_INT

// usize and u64 are one type here (core/base.hpp); `long long` and `char`
// are distinct types and get their own entries.
template <> struct Hash<unsigned long long> {
    template <class H> static void hash(unsigned long long v, H& state) { state.write_u64(static_cast<u64>(v)); }
};
template <> struct Hash<long long> {
    template <class H> static void hash(long long v, H& state) { state.write_i64(static_cast<i64>(v)); }
};
template <> struct Hash<char> {
    template <class H> static void hash(char v, H& state) { state.write_u8(static_cast<u8>(v)); }
};
template <> struct Hash<bool> {
    template <class H> static void hash(bool v, H& state) { state.write_u8(v ? 1 : 0); }
};
template <> struct Hash<char_> {
    template <class H> static void hash(char_ v, H& state) { state.write_u32(static_cast<u32>(v)); }
};
// A pointer hashes its address.
template <class T> struct Hash<T*> {
    template <class H> static void hash(T* p, H& state) { state.write_usize(reinterpret_cast<usize>(p)); }
};

template <> struct Hash<Str> {
    template <class H> static void hash(Str s, H& state) {
        state.write(s.as_bytes());
        state.write_u8(0xff);
    }
};

// Slices: the length, then each element; byte slices in one write.
template <class T> struct Hash<Slice<T>> {
    template <class H> static void hash(Slice<T> s, H& state) {
        state.write_usize(s.len());
        if constexpr (__is_same(typename remove_cv<T>::type, u8)) {
            state.write(Slice<const u8>(s.data(), s.len()));
        } else {
            for (const T& e : s) Hash<typename remove_cv<T>::type>::hash(e, state);
        }
    }
};

// Arrays hash as their slice.
template <class T, usize N> struct Hash<T[N]> {
    template <class H> static void hash(const T (&a)[N], H& state) {
        Hash<Slice<const T>>::hash(Slice<const T>(a, N), state);
    }
};

// A character array is text, as Str takes it (a literal, without its NUL),
// so that "key" finds a String or Str key.
template <usize N> struct Hash<char[N]> {
    template <class H> static void hash(const char (&a)[N], H& state) { Hash<Str>::hash(Str(a), state); }
};

// None writes 0; Some(v) writes 1, then v.
template <class T> struct Hash<Option<T>> {
    template <class H> static void hash(const Option<T>& o, H& state) {
        if (o.is_none()) {
            state.write_usize(0);
            return;
        }
        state.write_usize(1);
        Hash<remove_cvref_t<T>>::hash(o.unwrap_unchecked(), state);
    }
};

// Builds hashers: a BuildHasher S has `H build_hasher() const` for a hasher
// type H; maps hash each key with a fresh hasher from it.
template <class S>
concept BuildHasher = requires(const S& s) {
    { s.build_hasher() } -> Hasher;
};

// Hashes one value with a fresh hasher from `builder`.
template <class S, class T> ZEPH_ALWAYS_INLINE u64 hash_one(const S& builder, const T& value) {
    auto h = builder.build_hasher();
    Hash<remove_cvref_t<T>>::hash(value, h);
    return h.finish();
}

// The builder of default-constructed hashers of type H.
template <class H> struct BuildHasherDefault {
    H build_hasher() const { return H(); }
};

}  // namespace core::hash
