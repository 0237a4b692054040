// core::str::traits::FromStr: the interface of types that parse from text.
//
//     auto n = core::str::parse<u32>("42");   // Result<u32, ParseIntError>
//
// A type implements it by specializing the class template with its error
// type `Err` and a static `from_str`:
//
//     template <> struct core::str::traits::FromStr<Color> {
//         using Err = ParseColorError;
//         static core::Result<Color, Err> from_str(core::Str text);
//     };
//
// The unspecialized template marks the interface as missing. The library's
// own implementations live with their types (integers and non-zero integers
// in core/num/parse_int.hpp and core/num/nonzero.hpp, characters and bool in
// core/num/convert.hpp).
#pragma once

#include "core/meta.hpp"
#include "core/str/str.hpp"

namespace core::str::traits {

template <class T> struct FromStr { static constexpr bool not_implemented_ = true; };

// Whether T implements FromStr.
template <class T>
concept Parse = !requires {
    FromStr<remove_cvref_t<T>>::not_implemented_;
};

}  // namespace core::str::traits

namespace core::str {

using traits::FromStr;

// `text` parsed as a T: FromStr<T>::from_str(text).
template <traits::Parse T> constexpr auto parse(Str text) { return FromStr<T>::from_str(text); }

}  // namespace core::str
