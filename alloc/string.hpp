// ::alloc::string::String: a growable, owned UTF-8 string.
//
//     ::alloc::string::String s = ::alloc::string::String::from("tea");
//     s.push(U'ß');
//     s.push_str(" for two");
//     core::fmt::write<" at {}">(s, 4);    // a String is a formatting sink
//     core::Str view = s.as_str();
//
// The text is a Vec<u8> whose contents are always valid UTF-8; it grows by
// the policy of alloc/raw_vec.hpp, and a String is exactly that Vec: three
// words. A String is a formatting sink that never fails: write_str and
// write_char append (growing as needed) and return success; the formatting
// functions reach them through a core::fmt::SinkAdapter on the stack, so the
// String holds no interface pointer. Formatting into a new String is
// alloc::fmt::format (alloc/fmt.hpp).
//
// Traps:
// - Move-only; copy with clone().
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/fmt/write.hpp"
#include "core/lang/source_location.hpp"
#include "core/panic/location_ref.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace alloc::string {

class String {
public:
    using ReserveResult = raw_vec::ReserveResult;

    String() = default;
    static String new_() { return String(); }
    static String with_capacity(core::usize capacity) { return String(vec::Vec<core::u8>::with_capacity(capacity)); }
    // A copy of `text` in a buffer of exactly its length.
    static String from(core::Str text) { return String(vec::Vec<core::u8>::from(text)); }
    // Takes over bytes that the caller knows to be valid UTF-8.
    static String from_utf8_unchecked(vec::Vec<core::u8>&& bytes) { return String(core::move(bytes)); }

    String(String&& other) = default;
    String& operator=(String&& other) = default;
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    ~String() = default;

    String clone() const { return String(vec_.clone()); }

    // Gives up the text as bytes; this String becomes empty.
    vec::Vec<core::u8> into_bytes() { return core::move(vec_); }
    // The bytes, for code that keeps them valid UTF-8.
    vec::Vec<core::u8>& as_mut_vec() { return vec_; }

    core::Str as_str() const { return core::Str(reinterpret_cast<const char*>(vec_.as_ptr()), vec_.len()); }
    core::Slice<const core::u8> as_bytes() const { return vec_.as_slice(); }
    core::usize len() const { return vec_.len(); }
    core::usize capacity() const { return vec_.capacity(); }
    bool is_empty() const { return vec_.is_empty(); }

    // Appends text; `text` may be a view of this same String.
    void push_str(core::Str text) { vec_.extend_from_slice(core::Slice<const core::u8>(text.bytes(), text.len())); }
    // Appends a character as its 1 to 4 UTF-8 bytes.
    void push(core::char_ c) {
        if (ZEPH_LIKELY(static_cast<core::u32>(c) < 0x80)) {
            vec_.push(static_cast<core::u8>(c));
        } else {
            char bytes[4];
            core::usize n = core::fmt::encode_utf8_raw(c, bytes);
            push_str(core::Str(bytes, n));
        }
    }

    // Whether byte offset `index` starts a character (or is the end).
    bool is_char_boundary(core::usize index) const {
        if (index == 0 || index == len()) return true;
        if (index > len()) return false;
        // Continuation bytes are 0b10xxxxxx.
        return (vec_.as_ptr()[index] & 0xC0) != 0x80;
    }
    // Keeps the first `new_len` bytes; panics unless that is a character
    // boundary. No effect when new_len ≥ the length.
    void truncate(core::usize new_len, std::source_location caller = std::source_location::current()) {
        if (new_len >= len()) return;
        if (ZEPH_UNLIKELY(!is_char_boundary(new_len))) truncate_not_on_boundary(caller);
        vec_.truncate(new_len);
    }
    void clear() { vec_.clear(); }

    void reserve(core::usize additional) { vec_.reserve(additional); }
    void reserve_exact(core::usize additional) { vec_.reserve_exact(additional); }
    // As reserve / reserve_exact, returning the failure instead of panicking
    // or aborting; the String is then unchanged.
    ReserveResult try_reserve(core::usize additional) { return vec_.try_reserve(additional); }
    ReserveResult try_reserve_exact(core::usize additional) { return vec_.try_reserve_exact(additional); }
    void shrink_to_fit() { vec_.shrink_to_fit(); }

    // The sink operations: append and succeed.
    core::fmt::Result write_str(core::Str text) {
        push_str(text);
        return core::fmt::Ok;
    }
    core::fmt::Result write_char(core::char_ c) {
        push(c);
        return core::fmt::Ok;
    }
    core::fmt::Result write_fmt(const core::fmt::Arguments& args) { return core::fmt::write(*this, args); }

    friend bool operator==(const String& a, const String& b) { return a.as_str() == b.as_str(); }
    friend bool operator==(const String& a, core::Str b) { return a.as_str() == b; }
    // Byte-wise lexicographic order, as core::Str.
    friend std::strong_ordering operator<=>(const String& a, const String& b) { return a.as_str() <=> b.as_str(); }
    friend std::strong_ordering operator<=>(const String& a, core::Str b) { return a.as_str() <=> b; }

private:
    explicit String(vec::Vec<core::u8>&& bytes) : vec_(core::move(bytes)) {}

    [[noreturn]] ZEPH_EXPORT static ZEPH_COLD void truncate_not_on_boundary(core::panic::LocationRef caller);

    vec::Vec<core::u8> vec_;
};

}  // namespace alloc::string

template <> struct core::fmt::Display<::alloc::string::String> {
    static Result fmt(const ::alloc::string::String& s, Formatter& f) { return f.pad(s.as_str()); }
};
template <> struct core::fmt::Debug<::alloc::string::String> {
    static Result fmt(const ::alloc::string::String& s, Formatter& f) { return debug_str(s.as_str(), f); }
};
