/*
 * Finds an empty needle, a substring or a single character in a string, from either end, and
 * reports byte ranges. StrSearcher settles on one algorithm when it is built, and later calls
 * dispatch on that choice. The cursors persist between calls and enclose the part still
 * unsearched, so front and back calls can be mixed without reporting the same place twice. Reject
 * searches repeat the single-step calls, while match searches for a character jump ahead by byte
 * search.
 */
#include "core/str/pattern.hpp"

#include "core/slice/memchr.hpp"

namespace core::str::pattern {

// ------------------------------------------------------------------ empty needle

// Forward and backward alternate a zero-length match with the character
// after (before) it. When the two cursors meet, the side that gets there
// second must not report the boundary the other one already matched.
SearchStep EmptyNeedle::next(Str haystack) {
    // Each flag says that its side still owes a match at its cursor. On "a", forward steps give
    // Match(0,0), Reject(0,1), Match(1,1), Done. If next_back() has already returned Match(1,1),
    // is_match_bw_ is false, so the forward side ends at offset 1 instead of repeating that match.
    if (is_finished_) return SearchStep::Done();
    if (is_match_fw_) {
        if (position_ == end_ && !is_match_bw_) {
            is_finished_ = true;
            return SearchStep::Done();
        }
        is_match_fw_ = false;
        return SearchStep::Match(position_, position_);
    }
    if (position_ == end_) {
        is_finished_ = true;
        return SearchStep::Done();
    }
    usize start = position_;
    // The width is read from the lead byte, so position_ must be on a character boundary;
    // advancing by whole characters keeps it there.
    position_ += utf8_char_width(haystack.bytes()[position_]);
    is_match_fw_ = true;
    return SearchStep::Reject(start, position_);
}

SearchStep EmptyNeedle::next_back(Str haystack) {
    if (is_finished_) return SearchStep::Done();
    if (is_match_bw_) {
        if (end_ == position_ && !is_match_fw_) {
            is_finished_ = true;
            return SearchStep::Done();
        }
        is_match_bw_ = false;
        return SearchStep::Match(end_, end_);
    }
    if (end_ == position_) {
        is_finished_ = true;
        return SearchStep::Done();
    }
    usize stop = end_;
    const u8* p = haystack.bytes() + end_;
    // The decoder moves p back to the start of the character; only that new position is needed, so
    // the decoded value is dropped.
    next_code_point_reverse(p);
    end_ = static_cast<usize>(p - haystack.bytes());
    is_match_bw_ = true;
    return SearchStep::Reject(end_, stop);
}

// ------------------------------------------------------------------ substring

StrSearcher StrSearcher::new_(Str haystack, Str needle) {
    // The empty needle is split off here, so the Two-Way searcher is built only for needles of at
    // least one byte.
    if (needle.is_empty()) return StrSearcher(haystack, needle, StrSearcherImpl::Empty(EmptyNeedle(haystack.len())));
    return StrSearcher(haystack, needle,
                       StrSearcherImpl::TwoWay(TwoWaySearcher::new_(as_bytes(needle), haystack.len())));
}

SearchStep StrSearcher::next() {
    if (searcher_.kind() == StrSearcherImpl::Kind::Empty) return searcher_.empty().next(haystack_);
    return searcher_.two_way().next(hay(), pin());
}

SearchStep StrSearcher::next_back() {
    if (searcher_.kind() == StrSearcherImpl::Kind::Empty) return searcher_.empty().next_back(haystack_);
    return searcher_.two_way().next_back(hay(), pin());
}

Option<Range> StrSearcher::next_match() {
    if (searcher_.kind() == StrSearcherImpl::Kind::Empty) {
        // A reject sets the match flag again, so the step after it is a match or the end, and this
        // loop takes at most two steps.
        for (;;) {
            SearchStep s = searcher_.empty().next(haystack_);
            if (s.is_done()) return None;
            if (s.is_match()) return s.range();
        }
    }
    return searcher_.two_way().next_match(hay(), pin());
}

Option<Range> StrSearcher::next_match_back() {
    if (searcher_.kind() == StrSearcherImpl::Kind::Empty) {
        for (;;) {
            SearchStep s = searcher_.empty().next_back(haystack_);
            if (s.is_done()) return None;
            if (s.is_match()) return s.range();
        }
    }
    return searcher_.two_way().next_match_back(hay(), pin());
}

Option<Range> StrSearcher::next_reject() {
    // Matches are skipped. With an empty needle the zero-length matches drop out, leaving the
    // characters: "ab" yields 0..1, then 1..2.
    return internal::find_step<false>([&] { return next(); });
}
Option<Range> StrSearcher::next_reject_back() {
    return internal::find_step<false>([&] { return next_back(); });
}

// ------------------------------------------------------------------ character

CharSearcher CharSearcher::new_(Str haystack, char_ needle) {
    CharSearcher s;
    s.haystack_ = haystack;
    s.finger_ = 0;
    s.finger_back_ = haystack.len();
    s.needle_ = needle;
    // Encodings shorter than four bytes leave zeros behind them; comparisons stop at utf8_size_
    // and never read those.
    s.utf8_encoded_[0] = s.utf8_encoded_[1] = s.utf8_encoded_[2] = s.utf8_encoded_[3] = 0;
    s.utf8_size_ = static_cast<u8>(encode_utf8_raw(needle, s.utf8_encoded_));
    return s;
}

SearchStep CharSearcher::next() {
    // Decoding starts at finger_, which therefore has to be on a character boundary when a step
    // begins.
    if (finger_ >= finger_back_) return SearchStep::Done();
    const u8* base = haystack_.bytes();
    const u8* p = base + finger_;
    char_ c = next_code_point(p);
    usize start = finger_;
    finger_ = static_cast<usize>(p - base);
    return c == needle_ ? SearchStep::Match(start, finger_) : SearchStep::Reject(start, finger_);
}

SearchStep CharSearcher::next_back() {
    if (finger_ >= finger_back_) return SearchStep::Done();
    const u8* base = haystack_.bytes();
    const u8* p = base + finger_back_;
    char_ c = next_code_point_reverse(p);
    usize end = finger_back_;
    finger_back_ = static_cast<usize>(p - base);
    return c == needle_ ? SearchStep::Match(finger_back_, end) : SearchStep::Reject(finger_back_, end);
}

// Byte search for the last byte of the encoding, then a comparison of the
// bytes ending there. The last byte of a multi-byte encoding is a
// continuation byte that other characters share, so a hit may be rejected;
// the search then continues after it.
Option<Range> CharSearcher::next_match() {
    const u8* base = haystack_.bytes();
    const usize size = utf8_size_;
    const u8 last_byte = utf8_encoded_[size - 1];
    while (finger_ < finger_back_) {
        Option<usize> hit = slice::memchr::memchr(last_byte, Slice<const u8>(base + finger_, finger_back_ - finger_));
        if (hit.is_none()) {
            // Emptying the unsearched range makes later calls from either end finish at once.
            finger_ = finger_back_;
            return None;
        }
        // Moving past the hit before comparing ensures progress when the candidate fails. For
        // U+00E9 (C3 A9) in "xé" the hit is at 2, finger_ becomes 3, and the candidate at 1 gives
        // 1..3.
        finger_ += hit.unwrap_unchecked() + 1;
        // Without this test the candidate could start before the haystack. Searching "ì" (C3 AC)
        // for "€" (E2 82 AC) hits at 1, leaving finger_ at 2, less than the size of 3.
        if (finger_ >= size) {
            const u8* candidate = base + finger_ - size;
            bool equal = true;
            for (usize i = 0; i < size; ++i) equal &= candidate[i] == utf8_encoded_[i];
            if (equal) return Range{finger_ - size, finger_};
        }
    }
    return None;
}

Option<Range> CharSearcher::next_match_back() {
    const u8* base = haystack_.bytes();
    const usize size = utf8_size_;
    const u8 last_byte = utf8_encoded_[size - 1];
    while (finger_ < finger_back_) {
        Option<usize> hit = slice::memchr::memrchr(last_byte, Slice<const u8>(base + finger_, finger_back_ - finger_));
        if (hit.is_none()) {
            finger_back_ = finger_;
            return None;
        }
        usize index = finger_ + hit.unwrap_unchecked();
        // The first test keeps the unsigned subtraction from wrapping; the second keeps the
        // candidate from reaching into bytes the front has already consumed.
        if (index + 1 >= size && index + 1 - size >= finger_) {
            const u8* candidate = base + index + 1 - size;
            bool equal = true;
            for (usize i = 0; i < size; ++i) equal &= candidate[i] == utf8_encoded_[i];
            if (equal) {
                finger_back_ = index + 1 - size;
                return Range{finger_back_, index + 1};
            }
        }
        // Only the hit byte and what follows it are dropped, because a match may still end at an
        // earlier byte.
        finger_back_ = index;
    }
    return None;
}

Option<Range> CharSearcher::next_reject() {
    // Neighbouring rejects are not merged: searching "aab" for 'b' yields 0..1, then 1..2.
    return internal::find_step<false>([&] { return next(); });
}
Option<Range> CharSearcher::next_reject_back() {
    return internal::find_step<false>([&] { return next_back(); });
}

}  // namespace core::str::pattern
