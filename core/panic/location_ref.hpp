// core::panic::LocationRef: where a panic is raised, in one machine word.
//
// Every panic entry point takes the caller's position as a LocationRef, which
// refers to one of two things:
//   - the record g++ emits as constant data for a call site: a
//     std::source_location, itself one pointer to {file, function, line,
//     column}. This is what call sites pass, so capturing a position costs
//     one `lea` of a constant address, placed by the compiler in the cold
//     branch that calls the entry point;
//   - a core::panic::Location the caller already holds (the location of an
//     earlier panic, a hand-built one). A temporary Location may be passed;
//     it lives until the end of the call.
// The entry point turns it into a Location on its own stack (reading the
// file name's length then), off the hot path.
//
// Capturing the caller: a function that panics on behalf of its caller takes
//     std::source_location caller = std::source_location::current()
// as its last parameter and hands `caller` on. The default argument is
// evaluated at each call, so the record is that of the caller's expression;
// g++ records the column of the call's '(' (of the ']' for an index
// converted by operator[]). Do not nest defaults: a default argument that
// calls a function whose own default argument is current() (for example
// `Location loc = Location::caller()`) records the position where that
// default argument is written, not the caller's.
//
// Functions that may run during constant evaluation take the
// std::source_location and convert it only on their failing branch: the
// conversion to LocationRef is not a constant expression.
#pragma once

#include "core/base.hpp"
#include "core/lang/source_location.hpp"

namespace core::panic {

class Location;

class LocationRef {
public:
    // Implicit, so that a default argument of std::source_location::current()
    // or a Location converts in place.
    LocationRef(std::source_location site) : bits_(__builtin_bit_cast(usize, site)) {}
    LocationRef(const Location& location) : bits_(reinterpret_cast<usize>(&location) | LOCATION_TAG) {}

    // Which of the two this refers to, and each form. Both records are 8-byte
    // aligned, so the low bit tells them apart.
    bool is_location() const { return (bits_ & LOCATION_TAG) != 0; }
    const Location& location() const { return *reinterpret_cast<const Location*>(bits_ & ~LOCATION_TAG); }
    std::source_location site() const { return __builtin_bit_cast(std::source_location, bits_); }

private:
    static constexpr usize LOCATION_TAG = 1;
    usize bits_;
};

static_assert(sizeof(std::source_location) == sizeof(usize), "std::source_location is one record pointer");

}  // namespace core::panic
