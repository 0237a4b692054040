// The Two-Way substring searcher (Crochemore and Perrin) and the search
// step vocabulary shared by every searcher.
//
// A searcher walks a haystack from the front (`next`, `next_match`) and from
// the back (`next_back`, `next_match_back`). Steps report byte ranges of the
// haystack: Match for an occurrence, Reject for a stretch without one, Done
// at the end; the forward steps cover the haystack left to right without
// gaps, the backward ones right to left. Matches never overlap. Forward and
// backward searching share the unsearched middle: the forward cursor stops
// at the backward one, so both ends may be consumed alternately.
//
// TwoWaySearcher needs constant space and linear time on every input. It
// holds no pointers: the haystack and needle are passed to each call, and
// must be the same on every call (StrSearcher in core/str/pattern.hpp wraps
// the three together).
//
// How it is fast: an SSE2 filter tests 16 alignments per comparison for the
// needle's two rarest bytes (by a fixed ranking of byte frequencies in text)
// and skips every alignment that lacks them. Candidates are first compared
// directly; the critical factorization is computed only when those direct
// comparisons have cost about twice the needle's length, after which the
// Two-Way comparisons and shifts take over (the filter then runs only when
// no prefix of the needle is remembered, so no shift knowledge is lost).
// Absent needles and early matches thus never pay for the factorization.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"

namespace core::str::pattern {

// A half-open byte range of the haystack.
struct Range {
    usize start;
    usize end;

    friend constexpr bool operator==(Range a, Range b) { return a.start == b.start && a.end == b.end; }
};

class SearchStep {
public:
    enum class Kind : u8 { Match, Reject, Done };

    static constexpr SearchStep Match(usize start, usize end) { return SearchStep(Kind::Match, start, end); }
    static constexpr SearchStep Reject(usize start, usize end) { return SearchStep(Kind::Reject, start, end); }
    static constexpr SearchStep Done() { return SearchStep(Kind::Done, 0, 0); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_match() const { return kind_ == Kind::Match; }
    constexpr bool is_reject() const { return kind_ == Kind::Reject; }
    constexpr bool is_done() const { return kind_ == Kind::Done; }
    // The range of a Match or Reject.
    constexpr Range range() const { return Range{start_, end_}; }

    friend constexpr bool operator==(SearchStep a, SearchStep b) {
        return a.kind_ == b.kind_ && a.start_ == b.start_ && a.end_ == b.end_;
    }

private:
    constexpr SearchStep(Kind kind, usize start, usize end) : kind_(kind), start_(start), end_(end) {}

    Kind kind_;
    usize start_;
    usize end_;
};

class ZEPH_EXPORT TwoWaySearcher {
public:
    // A searcher for a non-empty `needle` in a haystack of `haystack_len` bytes.
    static TwoWaySearcher new_(Slice<const u8> needle, usize haystack_len);

    // The next occurrence in the unsearched part; the cursor moves past it.
    Option<Range> next_match(Slice<const u8> haystack, Slice<const u8> needle);
    // The last occurrence in the unsearched part; the back cursor moves before it.
    Option<Range> next_match_back(Slice<const u8> haystack, Slice<const u8> needle);
    // One step: the stretch before the next match as a Reject, then the match.
    SearchStep next(Slice<const u8> haystack, Slice<const u8> needle);
    SearchStep next_back(Slice<const u8> haystack, Slice<const u8> needle);

    // Computes the critical factorization now; searching does so itself at
    // the first candidate that direct comparison no longer pays for.
    void factorize(Slice<const u8> needle);
    bool is_factorized() const { return factorized_; }

    // The factorization (once computed) and the cursors.
    usize crit_pos() const { return crit_pos_; }
    usize crit_pos_back() const { return crit_pos_back_; }
    usize period() const { return period_; }
    u64 byteset() const { return byteset_; }
    usize position() const { return position_; }
    usize end() const { return end_; }
    usize memory() const { return memory_; }
    usize memory_back() const { return memory_back_; }
    // The needle's period is exact (the short-period case, with memory).
    bool is_short_period() const { return memory_ != USIZE_MAX; }

private:
    TwoWaySearcher() = default;

    bool find_forward(const u8* haystack, const u8* needle, usize n, usize& position, usize& memory);
    bool find_backward(const u8* haystack, const u8* needle, usize n, usize& end, usize& memory_back);
    int direct_forward(const u8* haystack, const u8* needle, usize n, usize& position);
    int direct_backward(const u8* haystack, const u8* needle, usize n, usize& end);

    // u = needle[..crit_pos], v = needle[crit_pos..] is a critical
    // factorization; crit_pos_back is the position used backward.
    usize crit_pos_;
    usize crit_pos_back_;
    // Exact in the short-period case, else a lower bound that is safe to shift by.
    usize period_;
    // Bit (b & 63) for every byte b of the needle (short period: of its
    // first `period` bytes).
    u64 byteset_;
    // The unsearched part is haystack[position..end].
    usize position_;
    usize end_;
    // How much of the needle's prefix (memory) or suffix (memory_back) is
    // known to match at the cursor; all ones in the long-period case.
    usize memory_;
    usize memory_back_;
    // Candidate filter: a candidate position p has haystack[p + probe_first]
    // and haystack[p + probe_second] equal to the needle's bytes there.
    usize probe_first_;
    usize probe_second_;
    // Until the factorization is needed, candidates are compared directly;
    // the budget (about twice the needle's length in byte comparisons)
    // bounds that work, so the search stays linear.
    usize direct_budget_;
    bool factorized_;
};

}  // namespace core::str::pattern
