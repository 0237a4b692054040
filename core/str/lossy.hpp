// Lossy decoding: bytes split into chunks, each a valid string followed by
// at most one ill-formed sequence.
//
//     core::str::lossy::Utf8Chunks chunks(bytes);
//     while (core::Option<Utf8Chunk> c = chunks.next()) {
//         out += c.unwrap_unchecked().valid();
//         if (!c.unwrap_unchecked().invalid().is_empty()) out += "\uFFFD";
//     }
//
// An invalid part is the longest prefix of a would-be character (1 to 3
// bytes): the lead byte and the continuation bytes accepted before the check
// that failed. The byte that failed the check is not part of it; it starts
// the next chunk. So "a\xF0\x90\x80b" is one chunk ("a", F0 90 80) and then
// ("b", nothing), while "a\x80\x80b" has two invalid parts of one byte each.
//
// `Utf8Chunks::debug()` renders bytes as a quoted string in Debug form: valid
// characters with the debug escape (grapheme extenders and both quotes
// escaped), invalid bytes as \xHH in upper-case hexadecimal. Byte strings
// that are usually but not always UTF-8 (operating-system strings) use it.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/debug_impls.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::str::lossy {

class Utf8Chunk {
public:
    constexpr Utf8Chunk(Str valid, Slice<const u8> invalid) : valid_(valid), invalid_(invalid) {}

    constexpr Str valid() const { return valid_; }
    // Empty only for the last chunk of the input.
    constexpr Slice<const u8> invalid() const { return invalid_; }

private:
    Str valid_;
    Slice<const u8> invalid_;
};

// The Debug form of the bytes of a Utf8Chunks (see the top of this header).
class Debug {
public:
    explicit constexpr Debug(Slice<const u8> bytes) : bytes_(bytes) {}
    constexpr Slice<const u8> bytes() const { return bytes_; }

private:
    Slice<const u8> bytes_;
};

ZEPH_EXPORT fmt::Result debug_lossy(Slice<const u8> bytes, fmt::Formatter& f);

class Utf8Chunks {
public:
    explicit constexpr Utf8Chunks(Slice<const u8> bytes) : source_(bytes) {}
    static constexpr Utf8Chunks new_(Slice<const u8> bytes) { return Utf8Chunks(bytes); }

    ZEPH_EXPORT Option<Utf8Chunk> next();

    // The bytes not yet inspected, in the Debug form above.
    constexpr lossy::Debug debug() const { return lossy::Debug(source_); }

    // The bytes not yet inspected.
    constexpr Slice<const u8> source() const { return source_; }

private:
    Slice<const u8> source_;
};

}  // namespace core::str::lossy

template <> struct core::fmt::Debug<core::str::lossy::Debug> {
    static Result fmt(const core::str::lossy::Debug& d, Formatter& f) {
        return core::str::lossy::debug_lossy(d.bytes(), f);
    }
};
template <> struct core::fmt::Debug<core::str::lossy::Utf8Chunk> {
    static Result fmt(const core::str::lossy::Utf8Chunk& c, Formatter& f) {
        return f.debug_struct_field2_finish("Utf8Chunk", "valid", c.valid(), "invalid", c.invalid());
    }
};
template <> struct core::fmt::Debug<core::str::lossy::Utf8Chunks> {
    static Result fmt(const core::str::lossy::Utf8Chunks& c, Formatter& f) {
        return f.debug_struct_field1_finish("Utf8Chunks", "source", c.debug());
    }
};
