// Escaping bytes as ASCII text.
//
//     core::ascii::escape_default(0x9C)                     // the bytes \x9c
//     core::fmt::write<"{}">(sink, core::slice::escape_ascii(bytes));
//
// `escape_default(byte)`: tab, carriage return and line feed become \t, \r
// and \n; a backslash, single quote or double quote gets a backslash before
// it; 0x20..0x7E stay as they are; every other byte becomes \x and two
// lower-case hexadecimal digits. The result iterates over the bytes of the
// escape from both ends and, like `escape_ascii` of a byte view (every byte
// escaped in turn), has a Display form writing what is left.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::fmt {
class Formatter;
}

namespace core::ascii {

class EscapeDefault {
public:
    // An escape with nothing left.
    constexpr EscapeDefault() : data_{}, start_(0), end_(0) {}

    constexpr Option<u8> next() {
        if (start_ == end_) return None;
        return data_[start_++];
    }
    constexpr Option<u8> next_back() {
        if (start_ == end_) return None;
        return data_[--end_];
    }
    constexpr usize len() const { return static_cast<usize>(end_ - start_); }
    // The bytes not yet taken.
    constexpr Slice<const u8> as_bytes() const { return Slice<const u8>(data_ + start_, len()); }

    // Range-for over the bytes not yet taken.
    constexpr const u8* begin() const { return data_ + start_; }
    constexpr const u8* end() const { return data_ + end_; }

private:
    friend constexpr EscapeDefault escape_default(u8 byte);
    constexpr EscapeDefault(u8 a, u8 b, u8 c, u8 d, u8 len) : data_{a, b, c, d}, start_(0), end_(len) {}

    u8 data_[4];
    u8 start_;  // the bytes data_[start_..end_] are still to come
    u8 end_;
};

constexpr EscapeDefault escape_default(u8 byte) {
    constexpr char HEX[] = "0123456789abcdef";
    switch (byte) {
        case '\t': return EscapeDefault('\\', 't', 0, 0, 2);
        case '\r': return EscapeDefault('\\', 'r', 0, 0, 2);
        case '\n': return EscapeDefault('\\', 'n', 0, 0, 2);
        case '\\':
        case '\'':
        case '"': return EscapeDefault('\\', byte, 0, 0, 2);
        default:
            if (byte >= 0x20 && byte <= 0x7E) return EscapeDefault(byte, 0, 0, 0, 1);
            return EscapeDefault('\\', 'x', static_cast<u8>(HEX[byte >> 4]), static_cast<u8>(HEX[byte & 0xF]), 4);
    }
}

ZEPH_EXPORT fmt::Result display_escape_default(const EscapeDefault& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_default(const EscapeDefault& e, fmt::Formatter& f);

}  // namespace core::ascii

namespace core::slice::ascii {

// The bytes of a view, each through core::ascii::escape_default. Iterates
// over the escaped bytes from the front.
class EscapeAscii {
public:
    explicit constexpr EscapeAscii(Slice<const u8> bytes) : rest_(bytes), front_() {}

    constexpr Option<u8> next() {
        while (front_.len() == 0) {
            if (rest_.is_empty()) return None;
            front_ = core::ascii::escape_default(rest_.get_unchecked(0));
            rest_ = rest_.sub_unchecked(1, rest_.len());
        }
        return front_.next();
    }

    // The escape of the byte being taken apart, and the bytes after it.
    constexpr const core::ascii::EscapeDefault& front() const { return front_; }
    constexpr Slice<const u8> rest() const { return rest_; }

private:
    Slice<const u8> rest_;
    core::ascii::EscapeDefault front_;
};

ZEPH_EXPORT fmt::Result display_escape_ascii(const EscapeAscii& e, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_escape_ascii(const EscapeAscii& e, fmt::Formatter& f);

}  // namespace core::slice::ascii

namespace core::slice {

constexpr ascii::EscapeAscii escape_ascii(Slice<const u8> bytes) { return ascii::EscapeAscii(bytes); }

}  // namespace core::slice

namespace core::fmt {

template <> struct Display<core::ascii::EscapeDefault> {
    static Result fmt(const core::ascii::EscapeDefault& e, Formatter& f) {
        return core::ascii::display_escape_default(e, f);
    }
};
// EscapeDefault { .. }
template <> struct Debug<core::ascii::EscapeDefault> {
    static Result fmt(const core::ascii::EscapeDefault& e, Formatter& f) {
        return core::ascii::debug_escape_default(e, f);
    }
};
template <> struct Display<slice::ascii::EscapeAscii> {
    static Result fmt(const slice::ascii::EscapeAscii& e, Formatter& f) {
        return slice::ascii::display_escape_ascii(e, f);
    }
};
// EscapeAscii { .. }
template <> struct Debug<slice::ascii::EscapeAscii> {
    static Result fmt(const slice::ascii::EscapeAscii& e, Formatter& f) {
        return slice::ascii::debug_escape_ascii(e, f);
    }
};

}  // namespace core::fmt
