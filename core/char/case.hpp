// Case conversion of single characters.
//
//     for (core::char_ c : core::character::to_uppercase(U'ß')) ...    // 'S', 'S'
//     core::fmt::write<"{}">(sink, core::character::to_lowercase(U'İ'));  // "i̇"
//
// A character's case mapping is one to three characters (the full mappings
// of Unicode 14.0.0, without the language-specific and conditional ones; the
// final-sigma rule belongs to string conversion). `ToLowercase` and
// `ToUppercase` iterate over them from either end, know their exact length,
// and have Display (writes the characters not yet taken) and Debug forms:
//
//     ToUppercase(Two('S', 'S'))
//
// The namespace is core::character: `char` is a keyword and `core::char_`
// is the character type.
#pragma once

#include "core/base.hpp"
#include "core/char/escape.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/unicode/unicode_data.hpp"

namespace core::fmt {
class Formatter;
}

namespace core::character {

// Three(a, b, c), Two(a, b), One(a) or Zero: the characters still to come.
// Taking from the front turns Three(a, b, c) into Two(b, c); from the back,
// into Two(a, b).
class CaseMappingIter {
public:
    enum class Kind : u8 { Zero, One, Two, Three };

    // One(a) when the second character is U+0000 (whatever the first is),
    // Two(a, b) when only the third is, else Three(a, b, c).
    static constexpr CaseMappingIter new_(unicode::unicode_data::conversions::CaseMapping m) {
        u8 len = m.chars[1] == 0 ? 1 : m.chars[2] == 0 ? 2 : 3;
        return CaseMappingIter(m, len);
    }

    constexpr Kind kind() const { return static_cast<Kind>(end_ - start_); }
    // The characters still to come, front first.
    constexpr char_ operator[](usize i) const { return chars_[start_ + i]; }

    constexpr Option<char_> next() {
        if (start_ == end_) return None;
        return chars_[start_++];
    }
    constexpr Option<char_> next_back() {
        if (start_ == end_) return None;
        return chars_[--end_];
    }
    constexpr usize len() const { return static_cast<usize>(end_ - start_); }
    constexpr SizeHint size_hint() const { return SizeHint{len(), len()}; }

private:
    constexpr CaseMappingIter(unicode::unicode_data::conversions::CaseMapping m, u8 len)
        : chars_{m.chars[0], m.chars[1], m.chars[2]}, start_(0), end_(len) {}

    char_ chars_[3];
    u8 start_;
    u8 end_;
};

namespace internal {

// The iterator shape shared by ToLowercase and ToUppercase.
template <class Derived> class CaseIterBase {
public:
    constexpr Option<char_> next() { return it_.next(); }
    constexpr Option<char_> next_back() { return it_.next_back(); }
    constexpr usize len() const { return it_.len(); }
    constexpr SizeHint size_hint() const { return it_.size_hint(); }
    constexpr const CaseMappingIter& inner() const { return it_; }

    constexpr Cursor<Derived> begin() { return Cursor<Derived>(static_cast<Derived&>(*this)); }
    constexpr typename Cursor<Derived>::Sentinel end() const { return {}; }

protected:
    explicit constexpr CaseIterBase(CaseMappingIter it) : it_(it) {}

private:
    CaseMappingIter it_;
};

}  // namespace internal

class ToLowercase : public internal::CaseIterBase<ToLowercase> {
public:
    explicit constexpr ToLowercase(CaseMappingIter it) : CaseIterBase(it) {}
};

class ToUppercase : public internal::CaseIterBase<ToUppercase> {
public:
    explicit constexpr ToUppercase(CaseMappingIter it) : CaseIterBase(it) {}
};

// ASCII maps in place; everything else goes through the tables.
inline ToLowercase to_lowercase(char_ c) {
    if (c < 0x80) return ToLowercase(CaseMappingIter::new_({{c >= 'A' && c <= 'Z' ? c + 32 : c, 0, 0}}));
    return ToLowercase(CaseMappingIter::new_(unicode::unicode_data::conversions::to_lower(c)));
}

inline ToUppercase to_uppercase(char_ c) {
    if (c < 0x80) return ToUppercase(CaseMappingIter::new_({{c >= 'a' && c <= 'z' ? c - 32 : c, 0, 0}}));
    return ToUppercase(CaseMappingIter::new_(unicode::unicode_data::conversions::to_upper(c)));
}

// Renderers (core/char/case.cpp).
ZEPH_EXPORT fmt::Result display_case_mapping(const CaseMappingIter& it, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_case_mapping(const CaseMappingIter& it, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_to_lowercase(const ToLowercase& it, fmt::Formatter& f);
ZEPH_EXPORT fmt::Result debug_to_uppercase(const ToUppercase& it, fmt::Formatter& f);

}  // namespace core::character

namespace core::fmt {

template <> struct Display<character::ToLowercase> {
    static Result fmt(const character::ToLowercase& it, Formatter& f) {
        return character::display_case_mapping(it.inner(), f);
    }
};
template <> struct Display<character::ToUppercase> {
    static Result fmt(const character::ToUppercase& it, Formatter& f) {
        return character::display_case_mapping(it.inner(), f);
    }
};
template <> struct Debug<character::CaseMappingIter> {
    static Result fmt(const character::CaseMappingIter& it, Formatter& f) {
        return character::debug_case_mapping(it, f);
    }
};
template <> struct Debug<character::ToLowercase> {
    static Result fmt(const character::ToLowercase& it, Formatter& f) { return character::debug_to_lowercase(it, f); }
};
template <> struct Debug<character::ToUppercase> {
    static Result fmt(const character::ToUppercase& it, Formatter& f) { return character::debug_to_uppercase(it, f); }
};

}  // namespace core::fmt
