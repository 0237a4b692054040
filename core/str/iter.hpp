// Iterators over strings: characters, bytes, the pieces between matches of
// a pattern, the matches themselves, lines and whitespace-separated words.
//
//     for (core::Str field : core::str::split(line, ',')) ...
//     auto it = core::str::split(path, "::");
//     core::Option<core::Str> last = it.next_back();
//
// Every iterator has `next()` and `next_back()` returning an Option of its
// item, and works with range-for (front to back). Both ends may be taken
// alternately: they meet in the middle and never yield an item twice.
// Patterns are those of core/str/pattern.hpp: a string, a character, a set
// of characters or a predicate on characters.
//
// Splitting yields the pieces between matches, including empty ones; `split`
// yields an empty piece after a match at the end, `split_terminator` does
// not (its pattern ends pieces rather than separating them).
//
// Beside the iterators, for one-off parsing:
//
//     core::Option<core::str::Halves> kv = core::str::split_once(line, '=');  // first '=' (rsplit_once: last)
//     core::Option<core::Str> rest = core::str::strip_prefix(line, "key=");
//     core::Str word = core::str::trim_ascii(" word\n");
//
// find, rfind and contains give the position of the first or last match.
// The byte-view forms of all of these are in core/slice/bytes.hpp.
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/ascii.hpp"
#include "core/slice/memchr.hpp"
#include "core/slice/slice.hpp"
#include "core/str/count.hpp"
#include "core/str/pattern.hpp"
#include "core/str/str.hpp"
#include "core/str/utf8.hpp"

namespace core::str::iter {

namespace internal {

// Range-for over an iterator: begin() holds the iterator's next item.
template <class It, class Item> class Cursor {
public:
    // Building the cursor already takes the first item, so begin() consumes from the iterator. The
    // cursor keeps a pointer to the iterator, which must outlive it.
    explicit Cursor(It& it) : it_(&it), item_(it.next()) {}
    // Unchecked, so valid only after the comparison with the sentinel has shown that an item is
    // held.
    Item operator*() const { return item_.unwrap_unchecked(); }
    Cursor& operator++() {
        item_ = it_->next();
        return *this;
    }
    struct Sentinel {};
    friend bool operator!=(const Cursor& c, Sentinel) { return c.item_.is_some(); }

private:
    It* it_;
    Option<Item> item_;
};

// Base class that gives an iterator its range-for support: Derived passes itself as the template
// argument, which makes the downcast in begin() valid. The loop advances the iterator itself, not
// a copy, so after a break the iterator continues behind the item last seen.
template <class Derived, class Item> class RangeFor {
public:
    Cursor<Derived, Item> begin() { return Cursor<Derived, Item>(static_cast<Derived&>(*this)); }
    typename Cursor<Derived, Item>::Sentinel end() { return {}; }
};

// The bytes start..end of s, with no bounds check: callers must pass start <= end <= s.len(), both
// on character boundaries.
constexpr Str sub(Str s, usize start, usize end) { return Str(s.data() + start, end - start); }

// The White_Space characters of Unicode.
constexpr bool is_whitespace(char_ c) {
    u32 code = static_cast<u32>(c);
    // ASCII is decided here without the switch. The range 0x09 to 0x0D includes the vertical tab
    // 0x0B, which is_ascii_whitespace leaves out, so the two word iterators differ on it.
    if (code < 0x80) return code == ' ' || (code >= 0x09 && code <= 0x0D);
    switch (code) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return code >= 0x2000 && code <= 0x200A;
    }
}

// Space, tab, line feed, form feed, carriage return.
constexpr bool is_ascii_whitespace(u8 b) { return b == ' ' || b == '\t' || b == '\n' || b == '\x0C' || b == '\r'; }

}  // namespace internal

// ------------------------------------------------------------------ characters

class Chars : public internal::RangeFor<Chars, char_> {
public:
    // Holds only pointers into the text, so the text must outlive the iterator. The characters
    // left are exactly the bytes from p_ to end_.
    explicit Chars(Str s) : p_(s.bytes()), end_(s.bytes() + s.len()) {}

    Option<char_> next() {
        if (p_ == end_) return None;
        // The decoder moves p_ past the character it returns; it needs at least one whole
        // character there, hence the check above.
        return next_code_point(p_);
    }
    Option<char_> next_back() {
        if (p_ == end_) return None;
        // The reverse decoder moves end_ back to the start of the character it returns, so the
        // front stops there too.
        return next_code_point_reverse(end_);
    }
    // The characters not yet taken, as a string.
    Str as_str() const { return Str(reinterpret_cast<const char*>(p_), static_cast<usize>(end_ - p_)); }
    // How many characters remain, without taking them.
    usize count() const { return count::do_count_chars(as_str()); }

private:
    const u8* p_;
    const u8* end_;
};

struct CharIndex {
    // Counted in bytes, not characters.
    usize index;
    char_ ch;

    friend constexpr bool operator==(CharIndex a, CharIndex b) { return a.index == b.index && a.ch == b.ch; }
};

// Only the front offset is stored. An index from the back is worked out from that offset and the
// bytes still left in iter_.
class CharIndices : public internal::RangeFor<CharIndices, CharIndex> {
public:
    explicit CharIndices(Str s) : front_offset_(0), iter_(s) {}

    Option<CharIndex> next() {
        Option<char_> c = iter_.next();
        if (c.is_none()) return None;
        usize index = front_offset_;
        // The index was saved first, since the offset now moves on by the encoded length, one to
        // four bytes.
        front_offset_ += len_utf8(c.unwrap_unchecked());
        return CharIndex{index, c.unwrap_unchecked()};
    }
    Option<CharIndex> next_back() {
        Option<char_> c = iter_.next_back();
        if (c.is_none()) return None;
        // The character is already taken, so the remaining text ends where it began. For "aéz"
        // after one next(), the offset is 1; taking z leaves the two bytes of é, so its index is 1
        // + 2 = 3.
        return CharIndex{front_offset_ + iter_.as_str().len(), c.unwrap_unchecked()};
    }
    // The byte offset of the next character from the front.
    usize offset() const { return front_offset_; }
    Str as_str() const { return iter_.as_str(); }

private:
    usize front_offset_;
    Chars iter_;
};

class Bytes : public internal::RangeFor<Bytes, u8> {
public:
    explicit Bytes(Str s) : p_(s.bytes()), end_(s.bytes() + s.len()) {}

    Option<u8> next() {
        if (p_ == end_) return None;
        return *p_++;
    }
    Option<u8> next_back() {
        if (p_ == end_) return None;
        return *--end_;
    }
    usize len() const { return static_cast<usize>(end_ - p_); }

private:
    const u8* p_;
    const u8* end_;
};

// ------------------------------------------------------------------ splitting

// The pieces of haystack[start..end] between the searcher's matches.
template <class S> class SplitInternal {
public:
    // The matcher is moved into place only after end_ has read the haystack length from it.
    // Members are initialised in declaration order, so end_ must stay declared before matcher_.
    SplitInternal(S matcher, bool allow_trailing_empty)
        : start_(0),
          end_(matcher.haystack().len()),
          matcher_(core::move(matcher)),
          allow_trailing_empty_(allow_trailing_empty),
          finished_(false) {}

    // Each match closes a piece and its end opens the next. For "a,b" the match 1..2 gives the
    // piece 0..1 and sets start_ to 2; the next call finds no match and get_end gives 2..3.
    Option<Str> next() {
        if (finished_) return None;
        Option<pattern::Range> m = matcher_.next_match();
        if (m.is_none()) return get_end();
        Str piece = internal::sub(haystack(), start_, m.unwrap_unchecked().start);
        start_ = m.unwrap_unchecked().end;
        return piece;
    }

    // For "a,b," with trailing empties off, the first call meets the match 3..4, drops the empty
    // piece 4..4 and sets end_ to 3, then goes on to return "b" from the match 1..2.
    Option<Str> next_back() {
        if (finished_) return None;
        if (!allow_trailing_empty_) {
            // The last piece is dropped when it is empty; from then on the
            // back behaves like split's.
            allow_trailing_empty_ = true;
            // The flag was set before this call, so it recurses one level at most.
            Option<Str> last = next_back();
            if (last.is_some() && !last.unwrap_unchecked().is_empty()) return last;
            // The dropped empty piece was the whole remainder, as when an empty haystack has no
            // match, so there is nothing before it to return.
            if (finished_) return None;
        }
        Option<pattern::Range> m = matcher_.next_match_back();
        if (m.is_none()) {
            // With no match left, everything between the two ends is the final piece. It is
            // returned even when empty, because a trailing empty piece was dealt with above.
            finished_ = true;
            return internal::sub(haystack(), start_, end_);
        }
        Str piece = internal::sub(haystack(), m.unwrap_unchecked().end, end_);
        // The match itself is left out, so the next piece from the back ends just before it.
        end_ = m.unwrap_unchecked().start;
        return piece;
    }

    // What is left between the pieces already taken from both ends.
    Option<Str> remainder() const {
        // Tells a used-up iterator from one whose remaining piece is empty.
        if (finished_) return None;
        return internal::sub(haystack(), start_, end_);
    }

    usize start() const { return start_; }
    usize end() const { return end_; }
    const S& matcher() const { return matcher_; }
    bool allow_trailing_empty() const { return allow_trailing_empty_; }
    bool finished() const { return finished_; }

private:
    Str haystack() const { return matcher_.haystack(); }

    // Gives the piece after the last match, once. With trailing empties off, an empty piece is
    // swallowed, but the iterator is finished all the same.
    Option<Str> get_end() {
        if (finished_) return None;
        finished_ = true;
        if (allow_trailing_empty_ || end_ > start_) return internal::sub(haystack(), start_, end_);
        return None;
    }

    // The text from start_ to end_ has not been handed out yet; next() raises start_ and
    // next_back() lowers end_.
    usize start_;
    usize end_;
    S matcher_;
    // Not constant: next_back() turns it on once it has dealt with the last piece, and later calls
    // from either end see the new value.
    bool allow_trailing_empty_;
    // Set when the final piece is returned or dropped. Both ends check it before asking the
    // matcher, so neither can return that piece again.
    bool finished_;
};

// Template members are compiled only when used, so a searcher without next_match_back can still be
// split from the front.
template <class S> class Split : public internal::RangeFor<Split<S>, Str> {
public:
    explicit Split(S matcher) : inner_(core::move(matcher), true) {}
    Option<Str> next() { return inner_.next(); }
    Option<Str> next_back() { return inner_.next_back(); }
    Option<Str> remainder() const { return inner_.remainder(); }
    const SplitInternal<S>& inner() const { return inner_; }

private:
    SplitInternal<S> inner_;
};

// For "a\nb\n" split at the newline this gives "a" and "b", where Split adds an empty third piece.
// Only an empty piece at the very end is left out; empty pieces elsewhere are kept.
template <class S> class SplitTerminator : public internal::RangeFor<SplitTerminator<S>, Str> {
public:
    explicit SplitTerminator(S matcher) : inner_(core::move(matcher), false) {}
    Option<Str> next() { return inner_.next(); }
    Option<Str> next_back() { return inner_.next_back(); }
    Option<Str> remainder() const { return inner_.remainder(); }
    const SplitInternal<S>& inner() const { return inner_; }

private:
    SplitInternal<S> inner_;
};

// ------------------------------------------------------------------ matches

struct MatchIndex {
    usize index;
    Str text;

    friend bool operator==(MatchIndex a, MatchIndex b) { return a.index == b.index && a.text == b.text; }
};

// Passes on the ranges the searcher reports, from either end, so which matches are found depends
// on the searcher.
template <class S> class MatchIndices : public internal::RangeFor<MatchIndices<S>, MatchIndex> {
public:
    explicit MatchIndices(S matcher) : matcher_(core::move(matcher)) {}

    Option<MatchIndex> next() { return wrap(matcher_.next_match()); }
    Option<MatchIndex> next_back() { return wrap(matcher_.next_match_back()); }

private:
    Option<MatchIndex> wrap(Option<pattern::Range> m) const {
        if (m.is_none()) return None;
        pattern::Range r = m.unwrap_unchecked();
        // The range is relative to the whole haystack, so the index stays a byte offset into the
        // original string even after items were taken from the back.
        return MatchIndex{r.start, internal::sub(matcher_.haystack(), r.start, r.end)};
    }

    S matcher_;
};

// The same matches as MatchIndices with the offset dropped.
template <class S> class Matches : public internal::RangeFor<Matches<S>, Str> {
public:
    explicit Matches(S matcher) : inner_(core::move(matcher)) {}

    Option<Str> next() { return text(inner_.next()); }
    Option<Str> next_back() { return text(inner_.next_back()); }

private:
    static Option<Str> text(Option<MatchIndex> m) {
        if (m.is_none()) return None;
        return m.unwrap_unchecked().text;
    }

    MatchIndices<S> inner_;
};

// ------------------------------------------------------------------ lines

// Lines end with "\n" or "\r\n", which are not part of the line; the last
// line may lack an ending. A lone "\r" stays in the line.
class Lines : public internal::RangeFor<Lines, Str> {
public:
    // The text not yet returned; both ends cut whole lines off it, and an empty rest means the
    // end.
    explicit Lines(Str s) : rest_(s) {}

    Option<Str> next() {
        if (rest_.is_empty()) return None;
        Option<usize> nl = slice::memchr::memchr('\n', as_bytes(rest_));
        // The last line has no newline, so it is returned as it is: a final "\r" without "\n"
        // stays in it.
        if (nl.is_none()) {
            Str line = rest_;
            rest_ = Str(rest_.end(), 0);
            return line;
        }
        usize i = nl.unwrap_unchecked();
        // For "a\r\nb" the newline is at 2: the line is "a\r", which strip_cr cuts to "a", and the
        // rest is "b".
        Str line = internal::sub(rest_, 0, i);
        rest_ = rest_.suffix_from_unchecked(i + 1);
        return strip_cr(line);
    }

    Option<Str> next_back() {
        if (rest_.is_empty()) return None;
        Str body = rest_;
        // A final newline belongs to the last line, so it is removed before the search. Otherwise
        // the search would find that newline and give an empty line. For "a\nb\n" the body is
        // "a\nb", the newline found is at 1, the line starts at 2 and is "b".
        bool terminated = body.data()[body.len() - 1] == '\n';
        if (terminated) body = body.prefix_unchecked(body.len() - 1);
        Option<usize> nl = slice::memchr::memrchr('\n', as_bytes(body));
        usize start = nl.is_some() ? nl.unwrap_unchecked() + 1 : 0;
        Str line = internal::sub(body, start, body.len());
        // The rest keeps the newline of the line before, "a\n" in that example, so the next call
        // sees that line as terminated.
        rest_ = rest_.prefix_unchecked(start);
        return terminated ? strip_cr(line) : line;
    }

private:
    static Str strip_cr(Str line) {
        // Removes one carriage return at most, so "a\r\r\n" gives "a\r".
        if (!line.is_empty() && line.data()[line.len() - 1] == '\r') return line.prefix_unchecked(line.len() - 1);
        return line;
    }

    Str rest_;
};

// The older name of Lines; the same lines.
class LinesAny : public internal::RangeFor<LinesAny, Str> {
public:
    explicit LinesAny(Str s) : inner_(s) {}
    Option<Str> next() { return inner_.next(); }
    Option<Str> next_back() { return inner_.next_back(); }

private:
    Lines inner_;
};

// ------------------------------------------------------------------ words

// The non-empty pieces between runs of Unicode whitespace.
class SplitWhitespace : public internal::RangeFor<SplitWhitespace, Str> {
public:
    // Leading and trailing whitespace may remain in the rest between calls; each call skips what
    // it meets first.
    explicit SplitWhitespace(Str s) : rest_(s) {}

    Option<Str> next() {
        const u8* p = rest_.bytes();
        const u8* end = p + rest_.len();
        const u8* word;
        do {
            if (p == end) {
                rest_ = Str(rest_.end(), 0);
                return None;
            }
            // Remembered before each decode, so when the loop stops at the first character that is
            // not whitespace, word is its start and p is already past it.
            word = p;
        } while (internal::is_whitespace(next_code_point(p)));
        // The whitespace that ends the word stays in rest_.
        const u8* stop = end;
        // Looks for the end of the word. For " ab c" the word starts at 1 and the space at 3 stops
        // it: "ab" is returned and the rest is " c". Without whitespace, stop stays at the end and
        // the rest becomes empty.
        while (p < end) {
            const u8* at = p;
            if (internal::is_whitespace(next_code_point(p))) {
                stop = at;
                break;
            }
        }
        rest_ = Str(reinterpret_cast<const char*>(stop), static_cast<usize>(end - stop));
        return Str(reinterpret_cast<const char*>(word), static_cast<usize>(stop - word));
    }

    // The mirror of next(): skips whitespace backwards, then walks back to the start of the word.
    Option<Str> next_back() {
        const u8* begin = rest_.bytes();
        const u8* p = begin + rest_.len();
        const u8* word_end;
        do {
            if (p == begin) {
                rest_ = rest_.prefix_unchecked(0);
                return None;
            }
            // Saved before stepping back, so it ends up just behind the last character of the
            // word.
            word_end = p;
        } while (internal::is_whitespace(next_code_point_reverse(p)));
        const u8* start = begin;
        while (p > begin) {
            const u8* at = p;
            if (internal::is_whitespace(next_code_point_reverse(p))) {
                // The position before stepping over the whitespace is the word's first byte. For
                // "a bc " word_end is 4 and start is 2, giving "bc" and leaving "a ".
                start = at;
                break;
            }
        }
        rest_ = rest_.prefix_unchecked(static_cast<usize>(start - begin));
        return Str(reinterpret_cast<const char*>(start), static_cast<usize>(word_end - start));
    }

private:
    Str rest_;
};

// The non-empty pieces between runs of ASCII whitespace (space, tab, line
// feed, form feed, carriage return).
class SplitAsciiWhitespace : public internal::RangeFor<SplitAsciiWhitespace, Str> {
public:
    // Works on single bytes without decoding. Every byte of a multi-byte UTF-8 character is 0x80
    // or above and cannot equal ASCII whitespace, so the cuts fall on character boundaries.
    explicit SplitAsciiWhitespace(Str s) : rest_(s) {}

    Option<Str> next() {
        const u8* b = rest_.bytes();
        usize n = rest_.len(), i = 0;
        while (i < n && internal::is_ascii_whitespace(b[i])) ++i;
        if (i == n) {
            rest_ = Str(rest_.end(), 0);
            return None;
        }
        // From i, the first byte of the word, j runs to the whitespace after it or to the end of
        // the text.
        usize j = i;
        while (j < n && !internal::is_ascii_whitespace(b[j])) ++j;
        Str word = internal::sub(rest_, i, j);
        rest_ = rest_.suffix_from_unchecked(j);
        return word;
    }

    Option<Str> next_back() {
        const u8* b = rest_.bytes();
        usize j = rest_.len();
        while (j > 0 && internal::is_ascii_whitespace(b[j - 1])) --j;
        if (j == 0) {
            rest_ = rest_.prefix_unchecked(0);
            return None;
        }
        // Here j is one past the word's last byte, and i moves back to its first byte, or to 0 if
        // no whitespace comes before.
        usize i = j;
        while (i > 0 && !internal::is_ascii_whitespace(b[i - 1])) --i;
        Str word = internal::sub(rest_, i, j);
        rest_ = rest_.prefix_unchecked(i);
        return word;
    }

private:
    Str rest_;
};

}  // namespace core::str::iter

namespace core::str {

using iter::CharIndex;
using iter::MatchIndex;

// This and the functions below return iterators that point into s without copying its text, so the
// text must outlive them.
inline iter::Chars chars(Str s) { return iter::Chars(s); }
inline iter::CharIndices char_indices(Str s) { return iter::CharIndices(s); }
inline iter::Bytes bytes(Str s) { return iter::Bytes(s); }
inline iter::Lines lines(Str s) { return iter::Lines(s); }
inline iter::LinesAny lines_any(Str s) { return iter::LinesAny(s); }
inline iter::SplitWhitespace split_whitespace(Str s) { return iter::SplitWhitespace(s); }
inline iter::SplitAsciiWhitespace split_ascii_whitespace(Str s) { return iter::SplitAsciiWhitespace(s); }

// The type of the pattern selects the searcher at compile time, and into_searcher ties it to the
// haystack s.
template <class P> iter::Split<pattern::SearcherFor<P>> split(Str s, P&& pat) {
    return iter::Split<pattern::SearcherFor<P>>(pattern::into_searcher(s, core::forward<P>(pat)));
}
template <class P> iter::SplitTerminator<pattern::SearcherFor<P>> split_terminator(Str s, P&& pat) {
    return iter::SplitTerminator<pattern::SearcherFor<P>>(pattern::into_searcher(s, core::forward<P>(pat)));
}
template <class P> iter::Matches<pattern::SearcherFor<P>> matches(Str s, P&& pat) {
    return iter::Matches<pattern::SearcherFor<P>>(pattern::into_searcher(s, core::forward<P>(pat)));
}
template <class P> iter::MatchIndices<pattern::SearcherFor<P>> match_indices(Str s, P&& pat) {
    return iter::MatchIndices<pattern::SearcherFor<P>>(pattern::into_searcher(s, core::forward<P>(pat)));
}

// The byte offset of the first (last) match of the pattern.
template <class P> Option<usize> find(Str s, P&& pat) {
    // The searcher is a temporary used for one query; only the range it returns is kept.
    Option<pattern::Range> m = pattern::into_searcher(s, core::forward<P>(pat)).next_match();
    if (m.is_none()) return None;
    return m.unwrap_unchecked().start;
}
// Gives where the last match starts, not where it ends: for "a,b,c" and a comma the result is 3.
template <class P> Option<usize> rfind(Str s, P&& pat) {
    Option<pattern::Range> m = pattern::into_searcher(s, core::forward<P>(pat)).next_match_back();
    if (m.is_none()) return None;
    return m.unwrap_unchecked().start;
}
// Stops at the first match, without looking for more.
template <class P> bool contains(Str s, P&& pat) {
    return pattern::into_searcher(s, core::forward<P>(pat)).next_match().is_some();
}

// A text cut in two around a match (the match itself in neither half).
struct Halves {
    Str first;
    Str second;
};

// The parts before and after the first (last) match of the pattern, or
// None when it does not occur.
template <class P> Option<Halves> split_once(Str s, P&& pat) {
    Option<pattern::Range> m = pattern::into_searcher(s, core::forward<P>(pat)).next_match();
    if (m.is_none()) return None;
    const pattern::Range r = m.unwrap_unchecked();
    return Halves{iter::internal::sub(s, 0, r.start), iter::internal::sub(s, r.end, s.len())};
}
template <class P> Option<Halves> rsplit_once(Str s, P&& pat) {
    Option<pattern::Range> m = pattern::into_searcher(s, core::forward<P>(pat)).next_match_back();
    if (m.is_none()) return None;
    const pattern::Range r = m.unwrap_unchecked();
    return Halves{iter::internal::sub(s, 0, r.start), iter::internal::sub(s, r.end, s.len())};
}

// Prefixes and suffixes compare bytes: a text starts with a whole text
// only on a character boundary, so the rest is a valid Str.
constexpr bool starts_with(Str s, Str prefix) {
    return prefix.len() <= s.len() && s.prefix_unchecked(prefix.len()) == prefix;
}
constexpr bool ends_with(Str s, Str suffix) {
    return suffix.len() <= s.len() && s.suffix_from_unchecked(s.len() - suffix.len()) == suffix;
}
// The text without `prefix` (`suffix`), or None when it does not start
// (end) with it.
constexpr Option<Str> strip_prefix(Str s, Str prefix) {
    if (!starts_with(s, prefix)) return None;
    return s.suffix_from_unchecked(prefix.len());
}
constexpr Option<Str> strip_suffix(Str s, Str suffix) {
    if (!ends_with(s, suffix)) return None;
    return s.prefix_unchecked(s.len() - suffix.len());
}

// Without leading, trailing or both runs of ASCII whitespace (as
// core/slice/ascii.hpp defines it); one-byte characters, so the cuts lie on
// boundaries.
inline Str trim_ascii_start(Str s) {
    const Slice<const u8> b = slice::trim_ascii_start(s.as_bytes());
    return Str(reinterpret_cast<const char*>(b.data()), b.len());
}
inline Str trim_ascii_end(Str s) { return s.prefix_unchecked(slice::trim_ascii_end(s.as_bytes()).len()); }
inline Str trim_ascii(Str s) { return trim_ascii_end(trim_ascii_start(s)); }

}  // namespace core::str
