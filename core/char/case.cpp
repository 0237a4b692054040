/*
 * Writes the text forms of the case-mapping iterators. Display emits the characters still to come,
 * while Debug shows them inside a name that tells how many remain, nested in the wrapper's own
 * name.
 */
#include "core/char/case.hpp"

#include "core/fmt/builtins.hpp"
#include "core/try.hpp"

namespace core::character {

fmt::Result display_case_mapping(const CaseMappingIter& it, fmt::Formatter& f) {
    for (usize i = 0; i < it.len(); ++i) ZEPH_TRY(f.write_char(it[i]));
    return fmt::Ok;
}

fmt::Result debug_case_mapping(const CaseMappingIter& it, fmt::Formatter& f) {
    // The kind is the count of characters left, so each case indexes only filled slots: Three(a,
    // b, c) prints as Two(b, c) after one next().
    switch (it.kind()) {
        case CaseMappingIter::Kind::Zero: return f.write_str("Zero");
        case CaseMappingIter::Kind::One: return f.debug_tuple_field1_finish("One", it[0]);
        case CaseMappingIter::Kind::Two: return f.debug_tuple_field2_finish("Two", it[0], it[1]);
        case CaseMappingIter::Kind::Three: return f.debug_tuple_field3_finish("Three", it[0], it[1], it[2]);
    }
    return fmt::Ok;
}

fmt::Result debug_to_lowercase(const ToLowercase& it, fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("ToLowercase", it.inner());
}

fmt::Result debug_to_uppercase(const ToUppercase& it, fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("ToUppercase", it.inner());
}

}  // namespace core::character
