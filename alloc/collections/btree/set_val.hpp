// alloc::collections::btree::set_val::SetValZST: the value type of the map
// behind BTreeSet. It is empty and trivial, so the map's nodes give it no
// storage at all.
#pragma once

#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"

namespace alloc::collections::btree::set_val {

struct SetValZST {
    friend constexpr bool operator==(SetValZST, SetValZST) { return true; }
};

}  // namespace alloc::collections::btree::set_val

template <> struct core::fmt::Debug<::alloc::collections::btree::set_val::SetValZST> {
    static Result fmt(::alloc::collections::btree::set_val::SetValZST, Formatter& f) {
        return f.write_str("SetValZST");
    }
};
