/*
 * Holds the cold panic path of String::truncate, which reports the caller's source location.
 */
#include "alloc/string.hpp"

#include "core/panicking.hpp"

namespace alloc::string {

void String::truncate_not_on_boundary(core::panic::LocationRef caller) {
    core::panicking::panic("assertion failed: self.is_char_boundary(new_len)", caller);
}

}  // namespace alloc::string
