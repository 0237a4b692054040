// The formatting interfaces: Display, Debug, the integer radix forms, the
// scientific forms and the pointer form.
//
// A type implements an interface by specializing its class template with a
// static operation `fmt`:
//
//     template <> struct core::fmt::Display<Point> {
//         static core::fmt::Result fmt(const Point& p, core::fmt::Formatter& f) {
//             return core::fmt::write<"({}, {})">(f, p.x, p.y);
//         }
//     };
//
// A Debug form is best built with the Debug builders (core/fmt/builders.hpp),
// which give every type the same shape, plain and pretty-printed ({:#?}).
// One call covers a type with a few fields; each value converts implicitly
// to a core::fmt::DebugValue (a pointer to it and its Debug operation), so
// any field whose type has a Debug form can be passed as it is:
//
//     template <> struct core::fmt::Debug<Point> {
//         static core::fmt::Result fmt(const Point& p, core::fmt::Formatter& f) {
//             return f.debug_struct_field2_finish("Point", "x", p.x, "y", p.y);
//         }
//     };
//     // collections: f.debug_list().entries(v.begin(), v.end()).finish()
//
// The unspecialized templates mark the interface as missing, so that the
// format front end rejects such an argument at compile time.
#pragma once

#include "core/fmt/error.hpp"
#include "core/meta.hpp"

namespace core::fmt {

class Formatter;

#define ZEPH_FMT_DECLARE_INTERFACE(Name) \
    template <class T> struct Name { static constexpr bool not_implemented_ = true; };
ZEPH_FMT_DECLARE_INTERFACE(Display)
ZEPH_FMT_DECLARE_INTERFACE(Debug)
ZEPH_FMT_DECLARE_INTERFACE(Binary)
ZEPH_FMT_DECLARE_INTERFACE(Octal)
ZEPH_FMT_DECLARE_INTERFACE(LowerHex)
ZEPH_FMT_DECLARE_INTERFACE(UpperHex)
ZEPH_FMT_DECLARE_INTERFACE(LowerExp)
ZEPH_FMT_DECLARE_INTERFACE(UpperExp)
ZEPH_FMT_DECLARE_INTERFACE(Pointer)
#undef ZEPH_FMT_DECLARE_INTERFACE

// Whether T implements the interface (references and cv-qualifiers ignored).
template <template <class> class Interface, class T>
concept implements = !requires {
    Interface<remove_cvref_t<T>>::not_implemented_;
};

}  // namespace core::fmt
