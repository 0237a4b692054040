#include "alloc/str/case.hpp"

#include <string.h>

#include "core/char/properties.hpp"
#include "core/str/utf8.hpp"
#include "core/unicode/unicode_data.hpp"

namespace alloc::str {

using core::char_;
using core::u64;
using core::u8;
using core::usize;
namespace ud = core::unicode::unicode_data;

namespace {

constexpr u64 BYTES(u8 b) { return 0x0101010101010101ull * b; }

// Lower-cases eight ASCII bytes at once: a byte gets bit 5 set when it lies
// in 'A'..'Z'. Adding 0x80 - 'A' sets the top bit of every byte >= 'A', and
// adding 0x80 - ('Z' + 1) that of every byte > 'Z'; bytes below 0x80 cannot
// carry into their neighbours.
constexpr u64 ascii_lower8(u64 x) {
    u64 upper = (x + BYTES(0x80 - 'A')) & ~(x + BYTES(0x80 - 'Z' - 1)) & BYTES(0x80);
    return x | (upper >> 2);
}

constexpr u64 ascii_upper8(u64 x) {
    u64 lower = (x + BYTES(0x80 - 'a')) & ~(x + BYTES(0x80 - 'z' - 1)) & BYTES(0x80);
    return x & ~(lower >> 2);
}

// Converts the longest prefix of whole 16-byte blocks that are all ASCII,
// straight into `out` (which has room for `n` bytes), and returns its length.
template <u64 (*Convert)(u64)> usize convert_ascii_prefix(const u8* in, usize n, u8* out) {
    usize i = 0;
    for (; i + 16 <= n; i += 16) {
        u64 a, b;
        ::memcpy(&a, in + i, 8);
        ::memcpy(&b, in + i + 8, 8);
        if ((a | b) & BYTES(0x80)) break;
        a = Convert(a);
        b = Convert(b);
        ::memcpy(out + i, &a, 8);
        ::memcpy(out + i + 8, &b, 8);
    }
    return i;
}

// Appends the one to three characters of a mapping, encoded straight into
// the buffer after one capacity check.
void push_mapping(::alloc::vec::Vec<u8>& vec, ud::conversions::CaseMapping m) {
    usize count = m.chars[1] == 0 ? 1 : m.chars[2] == 0 ? 2 : 3;
    usize n = 0;
    for (usize i = 0; i < count; ++i) n += core::str::len_utf8(m.chars[i]);
    vec.reserve(n);
    u8* dst = vec.as_mut_ptr() + vec.len();
    for (usize i = 0; i < count; ++i) dst += core::str::encode_utf8_raw(m.chars[i], dst);
    vec.set_len(vec.len() + n);
}

// Whether the capital sigma at `sigma` ends a word (see the header). The
// look behind runs to the start of the whole string.
bool is_final_sigma(const u8* begin, const u8* sigma, const u8* end) {
    const u8* p = sigma;
    bool cased_before = false;
    while (p > begin) {
        char_ c = core::str::next_code_point_reverse(p);
        if (!core::character::is_case_ignorable(c)) {
            cased_before = core::character::is_cased(c);
            break;
        }
    }
    if (!cased_before) return false;
    const u8* q = sigma + 2;  // U+03A3 is two bytes long
    while (q < end) {
        char_ c = core::str::next_code_point(q);
        if (!core::character::is_case_ignorable(c)) return !core::character::is_cased(c);
    }
    return true;
}

template <bool Lower>::alloc::string::String convert(core::Str s) {
    const u8* begin = s.bytes();
    const u8* end = begin + s.len();
    ::alloc::string::String out = ::alloc::string::String::with_capacity(s.len());
    auto& vec = out.as_mut_vec();
    usize prefix = convert_ascii_prefix < Lower ? ascii_lower8 : ascii_upper8 > (begin, s.len(), vec.as_mut_ptr());
    vec.set_len(prefix);

    const u8* p = begin + prefix;
    while (p < end) {
        if (*p < 0x80) {
            u8 b = *p++;
            if (Lower ? (b >= 'A' && b <= 'Z') : (b >= 'a' && b <= 'z')) b ^= 0x20;
            vec.push(b);
            continue;
        }
        const u8* at = p;
        char_ c = core::str::next_code_point(p);
        if (Lower) {
            if (c == 0x3A3) {
                push_mapping(vec, {{is_final_sigma(begin, at, end) ? char_{0x3C2} : char_{0x3C3}, 0, 0}});
            } else {
                push_mapping(vec, ud::conversions::to_lower(c));
            }
        } else {
            push_mapping(vec, ud::conversions::to_upper(c));
        }
    }
    return out;
}

}  // namespace

::alloc::string::String to_lowercase(core::Str s) { return convert<true>(s); }
::alloc::string::String to_uppercase(core::Str s) { return convert<false>(s); }

}  // namespace alloc::str
