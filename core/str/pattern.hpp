// Searchers: what the string iterators (core/str/iter.hpp) use to find a
// pattern in a string.
//
//     auto s = core::str::pattern::StrSearcher::new_("a,b,,c", ",");
//     while (core::Option<Range> m = s.next_match()) ...
//
// Patterns and their searchers:
//   Str                     StrSearcher: Two-Way, or EmptyNeedle for ""
//   char_ (or ASCII char)   CharSearcher: memchr for the last byte of the
//                           encoding, then a comparison of the whole
//   Slice<const char_>      CharSliceSearcher: any character of the set
//   bool(char_) predicate   MultiCharEqSearcher: any character it accepts
// `into_searcher(haystack, pattern)` picks the searcher for a pattern.
//
// Every searcher offers next / next_match / next_reject from the front and
// the same with _back from the back (the step vocabulary is in
// core/str/two_way.hpp). Both directions share the unsearched middle, so a
// haystack may be consumed from both ends. Ranges are byte offsets into the
// haystack and always lie on character boundaries.
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "core/str/two_way.hpp"
#include "core/str/utf8.hpp"

namespace core::str::pattern {

// The searcher of the empty needle: a zero-length match at every character
// boundary, with the characters between them as rejects.
class EmptyNeedle {
public:
    explicit constexpr EmptyNeedle(usize haystack_len)
        : position_(0), end_(haystack_len), is_match_fw_(true), is_match_bw_(true), is_finished_(false) {}

    ZEPH_EXPORT SearchStep next(Str haystack);
    ZEPH_EXPORT SearchStep next_back(Str haystack);

    usize position() const { return position_; }
    usize end() const { return end_; }
    bool is_match_fw() const { return is_match_fw_; }
    bool is_match_bw() const { return is_match_bw_; }
    bool is_finished() const { return is_finished_; }

private:
    usize position_;
    usize end_;
    bool is_match_fw_;
    bool is_match_bw_;
    bool is_finished_;
};

// Empty(EmptyNeedle) or TwoWay(TwoWaySearcher).
class StrSearcherImpl {
public:
    enum class Kind : u8 { Empty, TwoWay };

    static StrSearcherImpl Empty(EmptyNeedle e) { return StrSearcherImpl(e); }
    static StrSearcherImpl TwoWay(TwoWaySearcher t) { return StrSearcherImpl(t); }

    Kind kind() const { return kind_; }
    EmptyNeedle& empty() { return empty_; }
    TwoWaySearcher& two_way() { return two_way_; }
    const EmptyNeedle& empty() const { return empty_; }
    const TwoWaySearcher& two_way() const { return two_way_; }

private:
    explicit StrSearcherImpl(EmptyNeedle e) : kind_(Kind::Empty), empty_(e) {}
    explicit StrSearcherImpl(TwoWaySearcher t) : kind_(Kind::TwoWay), two_way_(t) {}

    Kind kind_;
    union {
        EmptyNeedle empty_;
        TwoWaySearcher two_way_;
    };
};

class ZEPH_EXPORT StrSearcher {
public:
    static StrSearcher new_(Str haystack, Str needle);

    Str haystack() const { return haystack_; }
    Str needle() const { return needle_; }
    const StrSearcherImpl& searcher() const { return searcher_; }

    SearchStep next();
    Option<Range> next_match();
    Option<Range> next_reject();
    SearchStep next_back();
    Option<Range> next_match_back();
    Option<Range> next_reject_back();

private:
    StrSearcher(Str haystack, Str needle, StrSearcherImpl searcher)
        : haystack_(haystack), needle_(needle), searcher_(searcher) {}

    Slice<const u8> hay() const { return as_bytes(haystack_); }
    Slice<const u8> pin() const { return as_bytes(needle_); }

    Str haystack_;
    Str needle_;
    StrSearcherImpl searcher_;
};

// The searcher of one character. The unsearched part is
// haystack[finger..finger_back]; the fingers may rest inside a character
// while searching, and rest on boundaries after a match or at the end.
class ZEPH_EXPORT CharSearcher {
public:
    static CharSearcher new_(Str haystack, char_ needle);

    Str haystack() const { return haystack_; }
    usize finger() const { return finger_; }
    usize finger_back() const { return finger_back_; }
    char_ needle() const { return needle_; }
    usize utf8_size() const { return utf8_size_; }
    const u8* utf8_encoded() const { return utf8_encoded_; }

    SearchStep next();
    Option<Range> next_match();
    Option<Range> next_reject();
    SearchStep next_back();
    Option<Range> next_match_back();
    Option<Range> next_reject_back();

private:
    CharSearcher() = default;

    Str haystack_;
    usize finger_;
    usize finger_back_;
    char_ needle_;
    u8 utf8_size_;
    u8 utf8_encoded_[4];
};

namespace internal {

// Steps over whole characters of haystack[front..back], testing each with
// `accept`; shared by the predicate and set searchers.
struct CharStepper {
    Str haystack;
    usize front;
    usize back;

    template <class Accept> SearchStep next(Accept& accept) {
        if (front == back) return SearchStep::Done();
        const u8* p = haystack.bytes() + front;
        char_ c = next_code_point(p);
        usize start = front;
        front = static_cast<usize>(p - haystack.bytes());
        return accept(c) ? SearchStep::Match(start, front) : SearchStep::Reject(start, front);
    }
    template <class Accept> SearchStep next_back(Accept& accept) {
        if (front == back) return SearchStep::Done();
        const u8* p = haystack.bytes() + back;
        char_ c = next_code_point_reverse(p);
        usize end = back;
        back = static_cast<usize>(p - haystack.bytes());
        return accept(c) ? SearchStep::Match(back, end) : SearchStep::Reject(back, end);
    }
};

// next_match / next_reject from the step operation.
template <bool WantMatch, class Step> Option<Range> find_step(Step step) {
    for (;;) {
        SearchStep s = step();
        if (s.is_done()) return None;
        if (s.is_match() == WantMatch) return s.range();
    }
}

}  // namespace internal

// Any character that `char_eq` accepts.
template <class F> class MultiCharEqSearcher {
public:
    MultiCharEqSearcher(Str haystack, F char_eq)
        : char_eq_(core::move(char_eq)), stepper_{haystack, 0, haystack.len()} {}

    Str haystack() const { return stepper_.haystack; }
    const F& char_eq() const { return char_eq_; }

    SearchStep next() { return stepper_.next(char_eq_); }
    SearchStep next_back() { return stepper_.next_back(char_eq_); }
    Option<Range> next_match() {
        return internal::find_step<true>([&] { return next(); });
    }
    Option<Range> next_reject() {
        return internal::find_step<false>([&] { return next(); });
    }
    Option<Range> next_match_back() {
        return internal::find_step<true>([&] { return next_back(); });
    }
    Option<Range> next_reject_back() {
        return internal::find_step<false>([&] { return next_back(); });
    }

private:
    F char_eq_;
    internal::CharStepper stepper_;
};

// Any character of a set.
class CharSliceSearcher {
public:
    CharSliceSearcher(Str haystack, Slice<const char_> char_eq)
        : char_eq_(char_eq), stepper_{haystack, 0, haystack.len()} {}

    Str haystack() const { return stepper_.haystack; }
    Slice<const char_> char_eq() const { return char_eq_; }

    SearchStep next() {
        InSet in_set{char_eq_};
        return stepper_.next(in_set);
    }
    SearchStep next_back() {
        InSet in_set{char_eq_};
        return stepper_.next_back(in_set);
    }
    Option<Range> next_match() {
        return internal::find_step<true>([&] { return next(); });
    }
    Option<Range> next_reject() {
        return internal::find_step<false>([&] { return next(); });
    }
    Option<Range> next_match_back() {
        return internal::find_step<true>([&] { return next_back(); });
    }
    Option<Range> next_reject_back() {
        return internal::find_step<false>([&] { return next_back(); });
    }

private:
    struct InSet {
        Slice<const char_> set;
        bool operator()(char_ c) const {
            for (char_ member : set)
                if (member == c) return true;
            return false;
        }
    };

    Slice<const char_> char_eq_;
    internal::CharStepper stepper_;
};

// The searcher for a pattern.
inline StrSearcher into_searcher(Str haystack, Str needle) { return StrSearcher::new_(haystack, needle); }
template <usize N> StrSearcher into_searcher(Str haystack, const char (&needle)[N]) {
    return StrSearcher::new_(haystack, Str(needle));
}
inline CharSearcher into_searcher(Str haystack, char_ needle) { return CharSearcher::new_(haystack, needle); }
// A `char` pattern is the character of that code (meant for ASCII).
inline CharSearcher into_searcher(Str haystack, char needle) {
    return CharSearcher::new_(haystack, static_cast<u8>(needle));
}
inline CharSliceSearcher into_searcher(Str haystack, Slice<const char_> set) {
    return CharSliceSearcher(haystack, set);
}
template <class F>
requires requires(F& f, char_ c) {
    { f(c) } -> same_as<bool>;
}
MultiCharEqSearcher<F> into_searcher(Str haystack, F predicate) {
    return MultiCharEqSearcher<F>(haystack, core::move(predicate));
}

namespace internal {
template <class T> T&& declval() noexcept;
}  // namespace internal

// The searcher type of pattern type P.
template <class P> using SearcherFor = decltype(into_searcher(Str(), internal::declval<P>()));

}  // namespace core::str::pattern
