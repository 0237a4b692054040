// alloc::borrow::Cow: a value that is either borrowed or owned (clone on
// write). Cow<core::Str> holds a string view or an alloc::string::String.
//
//     alloc::borrow::Cow<core::Str> text = alloc::string::from_utf8_lossy(bytes);
//     text += "!";             // copies a borrowed text first
//     core::Str view = text.as_str();
//
// Lossy UTF-8 conversion returns one: valid input is handed back borrowed,
// without allocating. Other borrowed types specialize Cow beside their owned
// type.
#pragma once

#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/str/str.hpp"

namespace alloc::borrow {

template <class Borrowed> class Cow;

template <> class Cow<core::Str> {
public:
    static Cow Borrowed(core::Str text) { return Cow(text); }
    static Cow Owned(string::String&& text) { return Cow(core::move(text)); }

    Cow(Cow&& other) = default;
    Cow& operator=(Cow&& other) = default;
    Cow(const Cow&) = delete;
    Cow& operator=(const Cow&) = delete;
    ~Cow() = default;

    // A borrowed copy stays borrowed; an owned one is cloned.
    Cow clone() const { return is_owned_ ? Owned(owned_.clone()) : Borrowed(borrowed_); }

    bool is_borrowed() const { return !is_owned_; }
    bool is_owned() const { return is_owned_; }
    core::Str as_str() const { return is_owned_ ? owned_.as_str() : borrowed_; }
    core::usize len() const { return as_str().len(); }
    bool is_empty() const { return as_str().is_empty(); }

    // The owned string, copying a borrowed text into one first.
    string::String& to_mut() {
        if (!is_owned_) {
            owned_ = string::String::from(borrowed_);
            is_owned_ = true;
        }
        return owned_;
    }
    string::String into_owned() && {
        if (is_owned_) return core::move(owned_);
        return string::String::from(borrowed_);
    }

    // Appending. An empty left side becomes the right side (borrowed stays
    // borrowed); appending to a borrowed text first copies it into a string
    // of capacity left + right; appending nothing changes nothing.
    Cow& operator+=(core::Str rhs) {
        if (is_empty()) {
            *this = Borrowed(rhs);
        } else if (!rhs.is_empty()) {
            make_owned_for(rhs.len());
            owned_.push_str(rhs);
        }
        return *this;
    }
    Cow& operator+=(const Cow& rhs) {
        if (is_empty()) {
            *this = rhs.clone();
        } else if (!rhs.is_empty()) {
            make_owned_for(rhs.len());
            owned_.push_str(rhs.as_str());
        }
        return *this;
    }

    friend bool operator==(const Cow& a, core::Str b) { return a.as_str() == b; }
    friend bool operator==(const Cow& a, const Cow& b) { return a.as_str() == b.as_str(); }

private:
    explicit Cow(core::Str text) : borrowed_(text), owned_(), is_owned_(false) {}
    explicit Cow(string::String&& text) : borrowed_(), owned_(core::move(text)), is_owned_(true) {}

    void make_owned_for(core::usize extra) {
        if (is_owned_) return;
        string::String s = string::String::with_capacity(borrowed_.len() + extra);
        s.push_str(borrowed_);
        owned_ = core::move(s);
        is_owned_ = true;
    }

    // Only the side that is_owned_ names is meaningful; an empty String
    // holds no memory, so keeping both costs no allocation.
    core::Str borrowed_;
    string::String owned_;
    bool is_owned_;
};

}  // namespace alloc::borrow

template <> struct core::fmt::Display<::alloc::borrow::Cow<core::Str>> {
    static Result fmt(const ::alloc::borrow::Cow<core::Str>& text, Formatter& f) { return f.pad(text.as_str()); }
};

// The text's Debug form, borrowed or owned alike.
template <> struct core::fmt::Debug<::alloc::borrow::Cow<core::Str>> {
    static Result fmt(const ::alloc::borrow::Cow<core::Str>& text, Formatter& f) {
        return Debug<core::Str>::fmt(text.as_str(), f);
    }
};
