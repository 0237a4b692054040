// Searching, splitting and trimming byte views, for code that parses bytes
// that need not be UTF-8 (files under /proc, wire formats, paths).
//
//     using core::slice::bytes::Bytes;
//     Bytes line = ...;                                            // "4:cpu,cpuacct:/grp"
//     auto id = bytes::split_once(line, ':');                      // {"4", "cpu,cpuacct:/grp"}
//     core::Option<Bytes> rest = bytes::strip_prefix(line, "4:");  // "cpu,cpuacct:/grp"
//     core::Option<usize> at = bytes::find(line, "cpu");           // 2
//     for (Bytes field : bytes::split(line, ':')) ...              // "4", "cpu,cpuacct", "/grp"
//
// A needle is a byte, a byte view or a Str (its bytes). Searching for one
// byte is memchr/memrchr (core/slice/memchr.hpp); for a longer needle it is
// the Two-Way searcher (core/str/two_way.hpp): linear time, no allocation.
// The empty needle is found at 0 by `find` and at the end by `rfind`. The
// views returned point into the haystack. The ASCII trimming is the one of
// core/slice/ascii.hpp; the same operations on Str are in core/str/iter.hpp.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/ascii.hpp"
#include "core/slice/memchr.hpp"
#include "core/slice/slice.hpp"
#include "core/str/iter.hpp"
#include "core/str/str.hpp"
#include "core/str/two_way.hpp"

namespace core::slice::bytes {

using Bytes = Slice<const u8>;

// A view cut in two around a match (the match itself in neither half).
using Halves = Bytes::Halves;

inline Bytes of(Str s) { return s.as_bytes(); }

inline Option<usize> find(Bytes haystack, u8 needle) { return memchr::memchr(needle, haystack); }
inline Option<usize> rfind(Bytes haystack, u8 needle) { return memchr::memrchr(needle, haystack); }

inline Option<usize> find(Bytes haystack, Bytes needle) {
    if (needle.len() <= 1) return needle.is_empty() ? Option<usize>(0) : find(haystack, needle.get_unchecked(0));
    if (needle.len() > haystack.len()) return None;
    auto searcher = str::pattern::TwoWaySearcher::new_(needle, haystack.len());
    Option<str::pattern::Range> m = searcher.next_match(haystack, needle);
    if (m.is_none()) return None;
    return m.unwrap_unchecked().start;
}
inline Option<usize> rfind(Bytes haystack, Bytes needle) {
    if (needle.len() <= 1)
        return needle.is_empty() ? Option<usize>(haystack.len()) : rfind(haystack, needle.get_unchecked(0));
    if (needle.len() > haystack.len()) return None;
    auto searcher = str::pattern::TwoWaySearcher::new_(needle, haystack.len());
    Option<str::pattern::Range> m = searcher.next_match_back(haystack, needle);
    if (m.is_none()) return None;
    return m.unwrap_unchecked().start;
}
inline Option<usize> find(Bytes haystack, Str needle) { return find(haystack, of(needle)); }
inline Option<usize> rfind(Bytes haystack, Str needle) { return rfind(haystack, of(needle)); }

namespace internal {

inline usize needle_len(u8) { return 1; }
inline usize needle_len(Bytes needle) { return needle.len(); }
inline usize needle_len(Str needle) { return needle.len(); }

inline Halves cut(Bytes haystack, usize at, usize len) {
    return Halves{haystack.sub_unchecked(0, at), haystack.sub_unchecked(at + len, haystack.len())};
}

}  // namespace internal

// The parts before and after the first (last) match of `needle`, or None
// when it does not occur.
template <class N> Option<Halves> split_once(Bytes haystack, const N& needle) {
    Option<usize> at = find(haystack, needle);
    if (at.is_none()) return None;
    return internal::cut(haystack, at.unwrap_unchecked(), internal::needle_len(needle));
}
template <class N> Option<Halves> rsplit_once(Bytes haystack, const N& needle) {
    Option<usize> at = rfind(haystack, needle);
    if (at.is_none()) return None;
    return internal::cut(haystack, at.unwrap_unchecked(), internal::needle_len(needle));
}

inline bool starts_with(Bytes haystack, Bytes prefix) {
    return prefix.len() <= haystack.len() && haystack.sub_unchecked(0, prefix.len()) == prefix;
}
inline bool ends_with(Bytes haystack, Bytes suffix) {
    return suffix.len() <= haystack.len() &&
           haystack.sub_unchecked(haystack.len() - suffix.len(), haystack.len()) == suffix;
}
inline bool starts_with(Bytes haystack, Str prefix) { return starts_with(haystack, of(prefix)); }
inline bool ends_with(Bytes haystack, Str suffix) { return ends_with(haystack, of(suffix)); }

// The view without `prefix` (`suffix`), or None when it does not start
// (end) with it.
inline Option<Bytes> strip_prefix(Bytes haystack, Bytes prefix) {
    if (!starts_with(haystack, prefix)) return None;
    return haystack.sub_unchecked(prefix.len(), haystack.len());
}
inline Option<Bytes> strip_suffix(Bytes haystack, Bytes suffix) {
    if (!ends_with(haystack, suffix)) return None;
    return haystack.sub_unchecked(0, haystack.len() - suffix.len());
}
inline Option<Bytes> strip_prefix(Bytes haystack, Str prefix) { return strip_prefix(haystack, of(prefix)); }
inline Option<Bytes> strip_suffix(Bytes haystack, Str suffix) { return strip_suffix(haystack, of(suffix)); }

// The pieces between the `separator` bytes, empty ones included: "a,,b"
// gives "a", "", "b"; "" gives one empty piece. Works with range-for.
class Split : public str::iter::internal::RangeFor<Split, Bytes> {
public:
    constexpr Split(Bytes haystack, u8 separator) : rest_(haystack), separator_(separator), finished_(false) {}

    Option<Bytes> next() {
        if (finished_) return None;
        const Option<usize> at = find(rest_, separator_);
        if (at.is_none()) {
            finished_ = true;
            return rest_;
        }
        const Bytes piece = rest_.sub_unchecked(0, at.unwrap_unchecked());
        rest_ = rest_.sub_unchecked(at.unwrap_unchecked() + 1, rest_.len());
        return piece;
    }
    // What the following calls of next() would cover (empty once finished).
    Bytes remainder() const { return finished_ ? Bytes(rest_.data() + rest_.len(), 0) : rest_; }

private:
    Bytes rest_;
    u8 separator_;
    bool finished_;
};

inline Split split(Bytes haystack, u8 separator) { return Split(haystack, separator); }

using slice::trim_ascii;
using slice::trim_ascii_end;
using slice::trim_ascii_start;

}  // namespace core::slice::bytes
