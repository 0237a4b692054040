#include "core/str/two_way.hpp"

#include "core/str/internal/simd.hpp"

namespace core::str::pattern {

namespace {

using internal::eq_mask;
using internal::load_unaligned;
using internal::splat;
using internal::V16;

// The start and period of the maximal suffix of `needle` under the byte
// order (`order_greater` false) or the reversed order (true).
struct Suffix {
    usize pos;
    usize period;
};

// The scan behind both maximal suffixes: the needle is read through `at`
// (forwards or backwards), and the scan stops early once the period reaches
// `stop_period` (0: never, since a period is at least 1).
template <class At> Suffix scan_maximal_suffix(At at, usize n, bool order_greater, usize stop_period) {
    // `left` is the start of the best suffix so far, `right` that of the one
    // being compared with it, `offset` how far they agree.
    usize left = 0, right = 1, offset = 0, period = 1;
    while (right + offset < n) {
        u8 a = at(right + offset);
        u8 b = at(left + offset);
        if (order_greater ? a > b : a < b) {
            // The suffix at `right` is smaller: the period grows to cover it.
            right += offset + 1;
            offset = 0;
            period = right - left;
        } else if (a == b) {
            if (offset + 1 == period) {
                right += offset + 1;
                offset = 0;
            } else {
                ++offset;
            }
        } else {
            // The suffix at `right` is larger: it becomes the best.
            left = right;
            ++right;
            offset = 0;
            period = 1;
        }
        if (period == stop_period) break;
    }
    return Suffix{left, period};
}

Suffix maximal_suffix(const u8* needle, usize n, bool order_greater) {
    return scan_maximal_suffix([needle](usize i) { return needle[i]; }, n, order_greater, 0);
}

// The maximal suffix of the reversed needle, stopping once its period
// reaches the needle's known period; returns its length from the end.
usize reverse_maximal_suffix(const u8* needle, usize n, usize known_period, bool order_greater) {
    return scan_maximal_suffix([needle, n](usize i) { return needle[n - 1 - i]; }, n, order_greater, known_period).pos;
}

u64 byteset_create(const u8* bytes, usize n) {
    u64 set = 0;
    for (usize i = 0; i < n; ++i) set |= u64{1} << (bytes[i] & 63);
    return set;
}

ZEPH_ALWAYS_INLINE bool byteset_contains(u64 set, u8 byte) { return (set >> (byte & 63)) & 1; }

struct ByteRanks {
    u8 rank[256];
};

constexpr ByteRanks make_byte_ranks() {
    ByteRanks r{};
    // Bytes outside the list: control bytes are rare, UTF-8 continuation and
    // lead bytes common in non-English text, the never-valid bytes rarest.
    for (usize b = 0; b < 256; ++b) {
        u8 rank = 16;
        if (b >= 0x80 && b <= 0xBF)
            rank = 120;
        else if (b >= 0xC2 && b <= 0xF4)
            rank = 100;
        else if (b >= 0xF5 || b == 0xC0 || b == 0xC1)
            rank = 0;
        r.rank[b] = rank;
    }
    // Printable ASCII from the most to the least frequent.
    constexpr char ORDER[] =
        " etaoinsrhldcumfpgwybv,.\nkTSAIxCEMPRNDBLOF0-1\"j2()HWG_qU:3'5z94V876=;/YKJ*Q#<>{}[]X!?&%$@+|\\^~`Z\t";
    usize count = sizeof ORDER - 1;
    for (usize i = 0; i < count; ++i) r.rank[static_cast<u8>(ORDER[i])] = static_cast<u8>(255 - i * 150 / count);
    return r;
}

constexpr ByteRanks BYTE_RANK = make_byte_ranks();

// How common a byte is in typical text and code, from 0 (rare) to 255. The
// searcher probes the rarest bytes of the needle, so that few positions
// pass its filter.
constexpr u8 byte_rank(u8 b) { return BYTE_RANK.rank[b]; }

// The first candidate p in [from, last] (last = haystack end - needle
// length): haystack[p + o1] == b1 and haystack[p + o2] == b2. Sixteen
// positions are tested per step; every load stays inside the haystack since
// p + o2 < p + n <= end. Returns last + 1 when there is none.
ZEPH_ALWAYS_INLINE usize find_candidate(const u8* h, usize from, usize last, usize o1, u8 b1, usize o2, u8 b2) {
    const V16 v1 = splat(b1), v2 = splat(b2);
    auto pair_eq = [&](usize p) -> V16 {
        return reinterpret_cast<V16>((load_unaligned(h + p + o1) == v1) & (load_unaligned(h + p + o2) == v2));
    };
    usize p = from;
    if (p <= last && last - p >= 63) {
        const usize limit = last - 63;
        while (p <= limit) {
            V16 m0 = pair_eq(p), m1 = pair_eq(p + 16), m2 = pair_eq(p + 32), m3 = pair_eq(p + 48);
            if (internal::high_bits((m0 | m1) | (m2 | m3)) != 0) {
                u64 mask = u64{internal::high_bits(m0)} | (u64{internal::high_bits(m1)} << 16) |
                           (u64{internal::high_bits(m2)} << 32) | (u64{internal::high_bits(m3)} << 48);
                return p + static_cast<usize>(__builtin_ctzl(mask));
            }
            p += 64;
        }
    }
    while (p <= last && last - p >= 15) {
        if (u32 m = internal::high_bits(pair_eq(p))) return p + __builtin_ctz(m);
        p += 16;
    }
    for (; p <= last; ++p)
        if (h[p + o1] == b1 && h[p + o2] == b2) return p;
    return last + 1;
}

// The last candidate p in [first, to], or USIZE_MAX when there is none.
ZEPH_ALWAYS_INLINE usize find_candidate_back(const u8* h, usize first, usize to, usize o1, u8 b1, usize o2, u8 b2) {
    const V16 v1 = splat(b1), v2 = splat(b2);
    // Candidates [first, top) remain.
    usize top = to + 1;
    while (top - first >= 16) {
        usize p = top - 16;
        if (u32 m = eq_mask(load_unaligned(h + p + o1), v1) & eq_mask(load_unaligned(h + p + o2), v2))
            return p + (31 - __builtin_clz(m));
        top = p;
    }
    while (top > first) {
        --top;
        if (h[top + o1] == b1 && h[top + o2] == b2) return top;
    }
    return USIZE_MAX;
}

}  // namespace

TwoWaySearcher TwoWaySearcher::new_(Slice<const u8> needle_view, usize haystack_len) {
    const u8* needle = needle_view.data();
    const usize n = needle_view.len();

    TwoWaySearcher s;
    s.crit_pos_ = 0;
    s.crit_pos_back_ = 0;
    s.period_ = 0;
    s.byteset_ = 0;
    s.position_ = 0;
    s.end_ = haystack_len;
    s.memory_ = 0;
    s.memory_back_ = n;
    s.factorized_ = false;
    // Direct comparisons may cost about twice the needle before the
    // factorization (itself linear in the needle) is computed.
    s.direct_budget_ = 2 * n + 256;

    // The filter probes the needle's rarest byte and the rarest byte of
    // another value (or, for a needle of one repeated byte, its two ends).
    // One pass keeps the rarest byte and the rarest of another value.
    usize first = 0, second = USIZE_MAX;
    u32 first_rank = byte_rank(needle[0]), second_rank = 256;
    for (usize i = 1; i < n; ++i) {
        const u8 b = needle[i];
        const u32 r = byte_rank(b);
        if (r < first_rank) {
            second = first;
            second_rank = first_rank;
            first = i;
            first_rank = r;
        } else if (r < second_rank && b != needle[first]) {
            second = i;
            second_rank = r;
        }
    }
    if (second == USIZE_MAX) second = first == 0 ? n - 1 : 0;
    s.probe_first_ = first;
    s.probe_second_ = second;
    return s;
}

void TwoWaySearcher::factorize(Slice<const u8> needle_view) {
    if (factorized_) return;
    const u8* needle = needle_view.data();
    const usize n = needle_view.len();

    Suffix less = maximal_suffix(needle, n, false);
    Suffix greater = maximal_suffix(needle, n, true);
    Suffix crit = less.pos > greater.pos ? less : greater;
    crit_pos_ = crit.pos;

    // The period is exact when u is a suffix of needle[..period] u, i.e. the
    // needle repeats with that period.
    bool exact = crit.pos + crit.period <= n;
    for (usize i = 0; exact && i < crit.pos; ++i) exact = needle[i] == needle[crit.period + i];

    if (exact) {
        usize back_less = reverse_maximal_suffix(needle, n, crit.period, false);
        usize back_greater = reverse_maximal_suffix(needle, n, crit.period, true);
        crit_pos_back_ = n - (back_less > back_greater ? back_less : back_greater);
        period_ = crit.period;
        byteset_ = byteset_create(needle, crit.period);
        memory_ = 0;
        memory_back_ = n;
    } else {
        // A shift by max(|u|, |v|) + 1 is safe whatever the true period.
        crit_pos_back_ = crit.pos;
        period_ = (crit.pos > n - crit.pos ? crit.pos : n - crit.pos) + 1;
        byteset_ = byteset_create(needle, n);
        memory_ = USIZE_MAX;
        memory_back_ = USIZE_MAX;
    }
    factorized_ = true;
}

// Before the factorization exists, candidates that pass the filter are
// compared directly, left to right. Returns the outcome, or -1 when the
// budget for direct comparisons ran out first (at candidate `pos`).
int TwoWaySearcher::direct_forward(const u8* h, const u8* needle, usize n, usize& pos) {
    const usize end = end_;
    const usize o1 = probe_first_, o2 = probe_second_;
    const u8 b1 = needle[o1], b2 = needle[o2];
    for (;;) {
        if (pos > end || end - pos < n) {
            pos = end;
            return 0;
        }
        const usize last = end - n;
        pos = find_candidate(h, pos, last, o1, b1, o2, b2);
        if (pos > last) {
            pos = end;
            return 0;
        }
        usize k = 0;
        while (k < n && needle[k] == h[pos + k]) ++k;
        if (k == n) return 1;
        if (direct_budget_ <= k) return -1;
        direct_budget_ -= k + 1;
        ++pos;
    }
}

// The same from the back; `e` is the end of the window.
int TwoWaySearcher::direct_backward(const u8* h, const u8* needle, usize n, usize& e) {
    const usize lo = position_;
    const usize o1 = probe_first_, o2 = probe_second_;
    const u8 b1 = needle[o1], b2 = needle[o2];
    for (;;) {
        if (e < lo || e - lo < n) {
            e = lo;
            return 0;
        }
        usize front = find_candidate_back(h, lo, e - n, o1, b1, o2, b2);
        if (front == USIZE_MAX) {
            e = lo;
            return 0;
        }
        e = front + n;
        usize k = 0;
        while (k < n && needle[k] == h[front + k]) ++k;
        if (k == n) return 1;
        if (direct_budget_ <= k) return -1;
        direct_budget_ -= k + 1;
        --e;
    }
}

// Finds the first match at or after `position` ending at or before end_.
// On success `position` is the match and `memory` holds what is known at
// that alignment; on failure `position` is end_.
//
// Each round tests one alignment. When nothing is remembered, the SIMD
// filter first moves to the next position whose two probe bytes agree with
// the needle: the positions it skips cannot match, and since it runs only
// with empty memory, no knowledge is lost and the Two-Way bounds hold (each
// haystack byte is matched at most once in the right part, the left part
// costs less than the period per shift of the period). Then the Two-Way
// comparison: the right part v left to right (a mismatch at i shifts by
// i - crit_pos + 1), then the left part u right to left (a mismatch shifts
// by the period, keeping n - period bytes of prefix known when the period
// is exact). The filter never rescans: it restarts at the new position.
bool TwoWaySearcher::find_forward(const u8* h, const u8* needle, usize n, usize& position, usize& memory) {
    if (!factorized_) {
        usize p = position;
        int direct = direct_forward(h, needle, n, p);
        if (direct >= 0) {
            position = p;
            return direct == 1;
        }
        factorize(Slice<const u8>(needle, n));
        position = p;
        memory = memory_;
    }
    const bool long_period = memory == USIZE_MAX;
    const usize end = end_;
    const usize o1 = probe_first_, o2 = probe_second_;
    const u8 b1 = needle[o1], b2 = needle[o2];
    usize pos = position;
    for (;;) {
        if (pos > end || end - pos < n) {
            position = end;
            return false;
        }
        if (long_period || memory == 0) {
            const usize last = end - n;
            pos = find_candidate(h, pos, last, o1, b1, o2, b2);
            if (pos > last) {
                position = end;
                return false;
            }
        }
        // The byteset rejects alignments whose last byte cannot occur (the
        // filter may have probed another byte, or not run).
        if (!byteset_contains(byteset_, h[pos + n - 1])) {
            pos += n;
            if (!long_period) memory = 0;
            continue;
        }

        const u8* window = h + pos;
        usize start = long_period ? crit_pos_ : (crit_pos_ > memory ? crit_pos_ : memory);
        usize i = start;
        while (i < n && needle[i] == window[i]) ++i;
        if (i < n) {
            pos += i - crit_pos_ + 1;
            if (!long_period) memory = 0;
            continue;
        }

        usize stop = long_period ? 0 : memory;
        usize j = crit_pos_;
        while (j > stop && needle[j - 1] == window[j - 1]) --j;
        if (j > stop) {
            pos += period_;
            if (!long_period) memory = n - period_;
            continue;
        }

        position = pos;
        return true;
    }
}

// The mirror image: finds the last match ending at or before `end` and
// starting at or after position_. On success `end` is the match's end and
// `memory_back` holds what is known there; on failure `end` is position_.
// The left part is compared first (right to left), then the right part.
bool TwoWaySearcher::find_backward(const u8* h, const u8* needle, usize n, usize& end, usize& memory_back) {
    if (!factorized_) {
        usize e = end;
        int direct = direct_backward(h, needle, n, e);
        if (direct >= 0) {
            end = e;
            return direct == 1;
        }
        factorize(Slice<const u8>(needle, n));
        end = e;
        memory_back = memory_back_;
    }
    const bool long_period = memory_back == USIZE_MAX;
    const usize lo = position_;
    const usize o1 = probe_first_, o2 = probe_second_;
    const u8 b1 = needle[o1], b2 = needle[o2];
    usize e = end;
    for (;;) {
        if (e < lo || e - lo < n) {
            end = lo;
            return false;
        }
        usize front = e - n;
        if (long_period || memory_back == n) {
            front = find_candidate_back(h, lo, front, o1, b1, o2, b2);
            if (front == USIZE_MAX) {
                end = lo;
                return false;
            }
            e = front + n;
        }
        if (!byteset_contains(byteset_, h[front])) {
            e -= n;
            if (!long_period) memory_back = n;
            continue;
        }

        const u8* window = h + front;
        usize crit = long_period ? crit_pos_back_ : (crit_pos_back_ < memory_back ? crit_pos_back_ : memory_back);
        usize i = crit;
        while (i > 0 && needle[i - 1] == window[i - 1]) --i;
        if (i > 0) {
            e -= crit_pos_back_ - (i - 1);
            if (!long_period) memory_back = n;
            continue;
        }

        usize needle_end = long_period ? n : memory_back;
        usize j = crit_pos_back_;
        while (j < needle_end && needle[j] == window[j]) ++j;
        if (j < needle_end) {
            e -= period_;
            if (!long_period) memory_back = period_;
            continue;
        }

        end = e;
        return true;
    }
}

Option<Range> TwoWaySearcher::next_match(Slice<const u8> haystack, Slice<const u8> needle) {
    const usize n = needle.len();
    usize pos = position_, memory = memory_;
    if (!find_forward(haystack.data(), needle.data(), n, pos, memory)) {
        position_ = pos;
        return None;
    }
    position_ = pos + n;
    if (memory_ != USIZE_MAX) memory_ = 0;
    return Range{pos, pos + n};
}

Option<Range> TwoWaySearcher::next_match_back(Slice<const u8> haystack, Slice<const u8> needle) {
    const usize n = needle.len();
    usize e = end_, memory_back = memory_back_;
    if (!find_backward(haystack.data(), needle.data(), n, e, memory_back)) {
        end_ = e;
        return None;
    }
    end_ = e - n;
    if (memory_back_ != USIZE_MAX) memory_back_ = n;
    return Range{e - n, e};
}

SearchStep TwoWaySearcher::next(Slice<const u8> haystack, Slice<const u8> needle) {
    const usize from = position_;
    if (from >= end_) return SearchStep::Done();
    const usize n = needle.len();
    usize pos = from, memory = memory_;
    if (!find_forward(haystack.data(), needle.data(), n, pos, memory)) {
        position_ = end_;
        return SearchStep::Reject(from, end_);
    }
    if (pos > from) {
        // Report the stretch first; the next step finds the match again at
        // once, with the memory kept for this alignment.
        position_ = pos;
        memory_ = memory;
        return SearchStep::Reject(from, pos);
    }
    position_ = pos + n;
    if (memory_ != USIZE_MAX) memory_ = 0;
    return SearchStep::Match(pos, pos + n);
}

SearchStep TwoWaySearcher::next_back(Slice<const u8> haystack, Slice<const u8> needle) {
    const usize to = end_;
    if (to <= position_) return SearchStep::Done();
    const usize n = needle.len();
    usize e = to, memory_back = memory_back_;
    if (!find_backward(haystack.data(), needle.data(), n, e, memory_back)) {
        end_ = position_;
        return SearchStep::Reject(position_, to);
    }
    if (e < to) {
        end_ = e;
        memory_back_ = memory_back;
        return SearchStep::Reject(e, to);
    }
    end_ = e - n;
    if (memory_back_ != USIZE_MAX) memory_back_ = n;
    return SearchStep::Match(e - n, e);
}

}  // namespace core::str::pattern
