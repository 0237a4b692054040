// The length-prefixed scheme: "_ZN", elements of a decimal length and that
// many characters, "E". Elements spell "::", '<' and friends with escapes.
#include "backtrace/demangle/internal/out.hpp"
#include "backtrace/demangle/internal/schemes.hpp"

namespace zeph::stacktrace::demangle::internal::legacy {
namespace {

using core::Str;
using core::usize;

// 'h' and only hexadecimal digits: the hash a compiler appends as the last
// element.
bool is_hash(Str element) {
    // The length test comes first, so an empty element is never indexed and a lone "h" is no hash.
    // Digits of either case and any number of them pass.
    if (element.len() < 2 || element.data()[0] != 'h') return false;
    for (usize i = 1; i < element.len(); ++i)
        if (!is_hex_digit(element.data()[i])) return false;
    return true;
}

// The escape between two '$' signs, or false when it is unknown.
bool print_escape(Str code, Out& out) {
    struct Entry {
        Str code;
        Str text;
    };
    static constexpr Entry TABLE[] = {{"SP", "@"}, {"BP", "*"}, {"RF", "&"}, {"LT", "<"},
                                      {"GT", ">"}, {"LP", "("}, {"RP", ")"}, {"C", ","}};
    for (const Entry& e : TABLE) {
        if (code == e.code) {
            out.str(e.text);
            return true;
        }
    }
    // What the table lacks must be 'u' and at least one lowercase hex digit: "u7e" is 0x7E, '~'. A
    // false return has written nothing, so the caller can still print the raw text.
    if (code.len() < 2 || code.data()[0] != 'u') return false;
    core::u32 value = 0;
    for (usize i = 1; i < code.len(); ++i) {
        const char c = code.data()[i];
        core::u32 digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<core::u32>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<core::u32>(c - 'a' + 10);
        } else {
            return false;
        }
        // Tested before the multiplication, so value stays at or below 0x10FFFF * 16 + 15 and
        // cannot wrap, however many digits follow.
        if (value > 0x10FFFF) return false;
        value = value * 16 + digit;
    }
    // Surrogates and values past U+10FFFF are no characters, and control characters could disturb
    // a terminal; both stay in their escaped spelling.
    const bool scalar = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    const bool control = value < 0x20 || (value >= 0x7F && value < 0xA0);
    if (!scalar || control) return false;
    out.chr(static_cast<core::char_>(value));
    return true;
}

void print_element(Str rest, Out& out) {
    // An element that begins with an escape carries an extra underscore in front: "_$LT$" prints
    // "<".
    if (starts_with(rest, "_$")) rest = rest.suffix_from_unchecked(1);
    while (!rest.is_empty()) {
        const char c = rest.data()[0];
        // Two periods stand for a path separator, so "a..b" prints a::b; a single one is kept.
        if (c == '.') {
            if (rest.len() >= 2 && rest.data()[1] == '.') {
                out.str("::");
                rest = rest.suffix_from_unchecked(2);
            } else {
                out.ch('.');
                rest = rest.suffix_from_unchecked(1);
            }
        } else if (c == '$') {
            // For "$LT$x" end stops at 3, the code is the 2 bytes from index 1, and reading goes
            // on at index 4.
            usize end = 1;
            while (end < rest.len() && rest.data()[end] != '$') ++end;
            // An unclosed or unknown escape ends decoding: the remainder is printed raw, even if
            // valid escapes follow in it.
            if (end == rest.len() || !print_escape(Str(rest.data() + 1, end - 1), out)) {
                out.str(rest);
                return;
            }
            rest = rest.suffix_from_unchecked(end + 1);
        } else {
            // The first byte is known to be ordinary, so the run has at least one byte and the
            // outer loop always advances.
            usize end = 1;
            while (end < rest.len() && rest.data()[end] != '$' && rest.data()[end] != '.') ++end;
            out.str(rest.prefix_unchecked(end));
            rest = rest.suffix_from_unchecked(end);
        }
    }
}

// Reads one element at `*at` of `inner`; false when malformed.
bool next_element(Str inner, usize* at, Str* element) {
    // The outputs are written only on success; a malformed element leaves the caller's position
    // where it was.
    usize i = *at;
    if (i >= inner.len()) return false;
    char c = inner.data()[i];
    if (c < '0' || c > '9') return false;
    usize len = 0;
    while (i < inner.len() && (c = inner.data()[i]) >= '0' && c <= '9') {
        if (__builtin_mul_overflow(len, 10, &len) || __builtin_add_overflow(len, static_cast<usize>(c - '0'), &len))
            return false;
        ++i;
    }
    // Written as a subtraction because i + len could wrap for a huge length, while i never exceeds
    // the length of inner.
    if (len > inner.len() - i) return false;
    *element = Str(inner.data() + i, len);
    *at = i + len;
    return true;
}

}  // namespace

Recognized recognize(Str text) {
    Recognized none{false, Str(), 0, Str()};
    Str inner;
    // The same name is accepted with one leading underscore fewer or more.
    if (starts_with(text, "_ZN")) {
        inner = text.suffix_from_unchecked(3);
    } else if (starts_with(text, "ZN")) {
        inner = text.suffix_from_unchecked(2);
    } else if (starts_with(text, "__ZN")) {
        inner = text.suffix_from_unchecked(4);
    } else {
        return none;
    }
    for (char c : inner)
        if (static_cast<unsigned char>(c) >= 0x80) return none;

    usize at = 0;
    usize elements = 0;
    while (true) {
        // 'E' counts as the terminator only where an element would start; one inside a name is
        // skipped by its length. Text that runs out before it is refused by next_element.
        if (at < inner.len() && inner.data()[at] == 'E') break;
        Str element;
        if (!next_element(inner, &at, &element)) return none;
        ++elements;
    }
    return Recognized{true, inner.prefix_unchecked(at), elements, inner.suffix_from_unchecked(at + 1)};
}

// Walks over all elements because only the lengths tell where the last one starts.
bool ends_with_hash(Str inner, usize elements) {
    usize at = 0;
    Str element;
    for (usize index = 0; index < elements; ++index)
        if (!next_element(inner, &at, &element)) return false;
    // The hash a compiler appends has 16 digits; a shorter one is taken
    // for a C++ name that merely looks like one ("h1").
    return elements > 0 && element.len() == 17 && is_hash(element);
}

void print(Str inner, usize elements, bool alternate, Out& out) {
    usize at = 0;
    for (usize index = 0; index < elements; ++index) {
        Str element;
        if (!next_element(inner, &at, &element)) return;
        // The alternate form drops a final hash of any length, whereas ends_with_hash insists on
        // 17 characters.
        if (alternate && index + 1 == elements && is_hash(element)) break;
        if (index != 0) out.str("::");
        print_element(element, out);
    }
}

}  // namespace zeph::stacktrace::demangle::internal::legacy
