// core::panic::Location: a source position (file, line and column from 1),
// and its Display form "file:line:column".
//
// Panic entry points receive the caller's position as a LocationRef (see
// location_ref.hpp) and build the Location that the panic handler sees from
// it. A Location can also be made directly, from a std::source_location or
// with `internal_constructor`.
//
// The Debug form (a struct `Location` with the fields file, line and col)
// lives with the other core Debug forms in core/fmt/debug_impls.hpp.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/panic/location_ref.hpp"
#include "core/str/str.hpp"

namespace core::fmt {
class Formatter;
}

namespace core::panic {

class Location {
public:
    static constexpr Location internal_constructor(Str file, u32 line, u32 col) { return Location(file, line, col); }

    // The position a call-site record describes.
    explicit constexpr Location(std::source_location site)
        : file_(Str::from_c_str(site.file_name())), line_(site.line()), col_(site.column()) {}

    // The Location a LocationRef refers to, or that of the record it holds.
    static Location from(LocationRef where) { return where.is_location() ? where.location() : Location(where.site()); }

    // The position of the expression `Location::caller()` itself. Write it
    // where the panic is raised; as a default argument it records the line of
    // the declaration, not the caller's (see location_ref.hpp).
    static consteval Location caller(std::source_location here = std::source_location::current()) {
        return Location(here);
    }

    constexpr Str file() const { return file_; }
    constexpr u32 line() const { return line_; }
    constexpr u32 column() const { return col_; }

    friend constexpr bool operator==(const Location& a, const Location& b) {
        return a.line_ == b.line_ && a.col_ == b.col_ && a.file_ == b.file_;
    }

private:
    constexpr Location(Str file, u32 line, u32 col) : file_(file), line_(line), col_(col) {}

    Str file_;
    u32 line_;
    u32 col_;
};

// Writes "{file}:{line}:{col}" with fresh settings.
ZEPH_EXPORT fmt::Result display_location(const Location& location, fmt::Formatter& f);

}  // namespace core::panic

template <> struct core::fmt::Display<core::panic::Location> {
    static Result fmt(const panic::Location& location, Formatter& f) { return panic::display_location(location, f); }
};
