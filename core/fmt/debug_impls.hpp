// The Debug forms of the freestanding layer's own types, built with the
// Debug builders:
//   Option        None, Some(v)
//   Result        Ok(v), Err(e); Ok(()) for Result<void, E>
//   Slice         [a, b, c]; built-in arrays likewise (character arrays
//                 are text, core/fmt/builtins.hpp)
//   Location      Location { file: "main.cpp", line: 3, col: 9 }
//   PanicInfo     PanicInfo { payload: Any { .. }, message: Some(text), location: .., can_unwind: true }
//   PayloadRef    Any { .. }
// Included by core/fmt/builtins.hpp, so that every user of the format front
// end sees them.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/panic/location.hpp"
#include "core/panic/panic_info.hpp"
#include "core/slice/slice.hpp"

namespace core::result {
template <class T, class E> class Result;
}

namespace core::fmt {

namespace internal {

// The Debug form of the missing value of Result<void, E>: ().
ZEPH_EXPORT Result debug_unit(const void* value, Formatter& f);

}  // namespace internal

template <class T> struct Debug<option::Option<T>> {
    static Result fmt(const option::Option<T>& value, Formatter& f) {
        if (value.is_none()) return f.write_str("None");
        return f.debug_tuple_field1_finish("Some", value.unwrap_unchecked());
    }
};

template <class T, class E> struct Debug<result::Result<T, E>> {
    static Result fmt(const result::Result<T, E>& value, Formatter& f) {
        if (value.is_err()) return f.debug_tuple_field1_finish("Err", value.unwrap_err_unchecked());
        if constexpr (__is_same(T, void))
            return f.debug_tuple_field1_finish("Ok", DebugValue(nullptr, &internal::debug_unit));
        else
            return f.debug_tuple_field1_finish("Ok", value.unwrap_unchecked());
    }
};

template <class T> struct Debug<Slice<T>> {
    static Result fmt(Slice<T> values, Formatter& f) {
        return f.debug_list().entries(values.begin(), values.end()).finish();
    }
};

template <class T, usize N> struct Debug<T[N]> {
    static Result fmt(const T (&values)[N], Formatter& f) {
        return f.debug_list().entries(values, values + N).finish();
    }
};

ZEPH_EXPORT Result debug_location(const panic::Location& location, Formatter& f);
ZEPH_EXPORT Result debug_panic_info(const panic::PanicInfo& info, Formatter& f);
ZEPH_EXPORT Result debug_payload(panic::PayloadRef payload, Formatter& f);

template <> struct Debug<panic::Location> {
    static Result fmt(const panic::Location& location, Formatter& f) { return debug_location(location, f); }
};
template <> struct Debug<panic::PanicInfo> {
    static Result fmt(const panic::PanicInfo& info, Formatter& f) { return debug_panic_info(info, f); }
};
template <> struct Debug<panic::PayloadRef> {
    static Result fmt(panic::PayloadRef payload, Formatter& f) { return debug_payload(payload, f); }
};

}  // namespace core::fmt
