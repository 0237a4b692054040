// The Debug builders: one uniform Debug shape for every type.
//
//     struct Point { int x, y; };
//     template <> struct core::fmt::Debug<Point> {
//         static core::fmt::Result fmt(const Point& p, core::fmt::Formatter& f) {
//             return f.debug_struct_field2_finish("Point", "x", p.x, "y", p.y);
//         }
//     };
//     // {:?}  Point { x: 1, y: 2 }
//     // {:#?} Point {
//     //           x: 1,
//     //           y: 2,
//     //       }
//
// The entry points are members of core::fmt::Formatter:
//   debug_struct(name)     Name { a: 1, b: 2 }    .field(name, value) ... .finish()
//   debug_tuple(name)      Name(1, 2)             .field(value) ... .finish()
//   debug_list()           [1, 2]                 .entry(value), .entries(begin, end)
//   debug_set()            {1, 2}                 .entry(value), .entries(begin, end)
//   debug_map()            {"a": 1}               .key(k).value(v), .entry(k, v)
// and, for the common case of a fixed number of fields, one call that does
// it all: debug_struct_field1_finish(name, "a", a) ... field5_finish,
// debug_tuple_field1_finish(name, a) ... field5_finish, and the forms over
// parallel views, debug_struct_fields_finish and debug_tuple_fields_finish.
// A struct with fields left out ends with finish_non_exhaustive(): Name { a: 1, .. }.
//
// Values are passed as core::fmt::DebugValue, which any `const T&` converts
// to implicitly when T has a Debug form (else the conversion fails to compile
// with a message saying so). A DebugValue refers to its value: the builders
// render it at once, so temporaries are fine within the call.
//
// With the alternate flag ({:#?}) every field or entry goes on its own line,
// indented four spaces per level: nested values render through a formatter
// whose sink is a PadAdapter, which puts the indent after every line feed.
// Nested values see the outer formatter's settings (flags, fill, alignment,
// width, precision).
//
// A builder borrows its formatter; after the first sink error it writes
// nothing more and `finish` returns the error. Nothing here allocates. Maps
// check their key/value order and panic on a misuse (a key after a key, a
// value without a key, finishing after a lone key), at the caller's position.
#pragma once

#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/error.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/fmt/write.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/str/str.hpp"

namespace core::fmt {

namespace internal {
template <class> inline constexpr bool always_false = false;
}  // namespace internal

// A borrowed value together with its Debug operation.
class DebugValue {
public:
    template <class T> DebugValue(const T& value) : value_(__builtin_addressof(value)), fmt_(nullptr) {
        if constexpr (implements<Debug, T>)
            fmt_ = &erased<T>;
        else
            static_assert(internal::always_false<T>,
                          "this value has no Debug form: specialize core::fmt::Debug for its type "
                          "(see core/fmt/builders.hpp)");
    }
    // A value with a renderer of its own (for a value that has no type, or a
    // renderer other than the type's Debug form).
    constexpr DebugValue(const void* value, FormatFn render) : value_(value), fmt_(render) {}

    Result fmt(Formatter& f) const { return fmt_(value_, f); }

private:
    template <class T> static Result erased(const void* value, Formatter& f) {
        return Debug<T>::fmt(*static_cast<const T*>(value), f);
    }

    const void* value_;
    FormatFn fmt_;
};

namespace builders {

// Whether the next byte through a PadAdapter starts a line.
struct PadAdapterState {
    bool at_line_start = true;

    static constexpr PadAdapterState default_() { return PadAdapterState{}; }
};

// A sink that indents: four spaces go before every line's first byte.
class PadAdapter final : public Write {
public:
    constexpr PadAdapter(Write& buf, PadAdapterState& state) : buf_(&buf), state_(&state) {}

    ZEPH_EXPORT Result write_str(Str text) override;
    ZEPH_EXPORT Result write_char(char_ c) override;

    // A formatter with f's settings whose sink is `adapter`.
    static Formatter wrap(const Formatter& f, PadAdapter& adapter) { return f.with_buf(adapter); }

private:
    Write* buf_;
    PadAdapterState* state_;
};

class DebugStruct {
public:
    // Adds the field `name: value`.
    ZEPH_EXPORT DebugStruct& field(Str name, DebugValue value);
    // Ends the struct: " }" after fields, nothing when there were none.
    ZEPH_EXPORT Result finish();
    // Ends the struct with a marker of fields not shown: ", .. }", or " { .. }"
    // when there were no fields.
    ZEPH_EXPORT Result finish_non_exhaustive();

private:
    friend class core::fmt::Formatter;
    constexpr DebugStruct(Formatter& f, Result result) : fmt_(&f), result_(result), has_fields_(false) {}

    Formatter* fmt_;
    Result result_;
    bool has_fields_;
};

class DebugTuple {
public:
    ZEPH_EXPORT DebugTuple& field(DebugValue value);
    // Ends the tuple: ")" after fields (",)" after the only field of a
    // tuple without a name), nothing when there were none.
    ZEPH_EXPORT Result finish();

private:
    friend class core::fmt::Formatter;
    constexpr DebugTuple(Formatter& f, Result result, bool empty_name)
        : fmt_(&f), result_(result), fields_(0), empty_name_(empty_name) {}

    Formatter* fmt_;
    Result result_;
    usize fields_;
    bool empty_name_;
};

// The record that lists and sets share.
struct DebugInner {
    ZEPH_EXPORT void entry(DebugValue value);

    Formatter* fmt_;
    Result result_;
    bool has_fields_;
};

class DebugList {
public:
    DebugList& entry(DebugValue value) {
        inner_.entry(value);
        return *this;
    }
    // Adds every element of [begin, end).
    template <class It, class End> DebugList& entries(It begin, End end) {
        for (; begin != end; ++begin) inner_.entry(*begin);
        return *this;
    }
    // Adds every element of a range.
    template <class Range> DebugList& entries(const Range& range) {
        for (const auto& value : range) inner_.entry(value);
        return *this;
    }
    ZEPH_EXPORT Result finish();

private:
    friend class core::fmt::Formatter;
    constexpr DebugList(Formatter& f, Result result) : inner_{&f, result, false} {}

    DebugInner inner_;
};

class DebugSet {
public:
    DebugSet& entry(DebugValue value) {
        inner_.entry(value);
        return *this;
    }
    template <class It, class End> DebugSet& entries(It begin, End end) {
        for (; begin != end; ++begin) inner_.entry(*begin);
        return *this;
    }
    template <class Range> DebugSet& entries(const Range& range) {
        for (const auto& value : range) inner_.entry(value);
        return *this;
    }
    ZEPH_EXPORT Result finish();

private:
    friend class core::fmt::Formatter;
    constexpr DebugSet(Formatter& f, Result result) : inner_{&f, result, false} {}

    DebugInner inner_;
};

class DebugMap {
public:
    // Starts an entry; panics when the previous one has no value yet.
    ZEPH_EXPORT DebugMap& key(DebugValue key, std::source_location caller = std::source_location::current());
    // Completes an entry; panics when no key is pending.
    ZEPH_EXPORT DebugMap& value(DebugValue value, std::source_location caller = std::source_location::current());
    // key(k), then value(v).
    DebugMap& entry(DebugValue k, DebugValue v, std::source_location caller = std::source_location::current()) {
        return key(k, caller).value(v, caller);
    }
    // Adds the entries of [begin, end): elements with members `key` and
    // `value`, or `first` and `second`.
    template <class It, class End> DebugMap& entries(It begin, End end) {
        for (; begin != end; ++begin) add_pair(*begin);
        return *this;
    }
    template <class Range> DebugMap& entries(const Range& range) {
        for (const auto& pair : range) add_pair(pair);
        return *this;
    }
    // Ends the map with "}"; panics when a key is pending.
    ZEPH_EXPORT Result finish(std::source_location caller = std::source_location::current());

private:
    friend class core::fmt::Formatter;
    constexpr DebugMap(Formatter& f, Result result)
        : fmt_(&f), result_(result), has_fields_(false), has_key_(false), state_() {}

    template <class Pair> void add_pair(const Pair& pair) {
        if constexpr (requires {
                          pair.key;
                          pair.value;
                      })
            entry(pair.key, pair.value);
        else
            entry(pair.first, pair.second);
    }

    Formatter* fmt_;
    Result result_;
    bool has_fields_;
    bool has_key_;
    PadAdapterState state_;  // shared by the pending key and its value
};

}  // namespace builders

}  // namespace core::fmt
