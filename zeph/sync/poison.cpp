/*
 * Bodies for the Display and Debug forms of the lock errors, free of the guard's type: the
 * header's templates pass just a formatter and, for a try-lock error, which of its two cases
 * holds.
 */
#include "zeph/sync/poison.hpp"

#include "core/fmt/builders.hpp"

namespace zeph::sync::poison {

core::fmt::Result debug_poison_error(core::fmt::Formatter& f) {
    return f.debug_struct("PoisonError").finish_non_exhaustive();
}

core::fmt::Result display_try_lock_error(bool would_block, core::fmt::Formatter& f) {
    return f.pad(would_block ? WOULD_BLOCK_TEXT : POISONED_TEXT);
}

// Names, not quoted strings: the poisoned guard is not shown.
core::fmt::Result debug_try_lock_error(bool would_block, core::fmt::Formatter& f) {
    return f.pad(would_block ? core::Str("WouldBlock") : core::Str("Poisoned(..)"));
}

// The pointer is never read, so debug_lock can pass null for it.
core::fmt::Result debug_locked_placeholder(const void*, core::fmt::Formatter& f) { return f.write_str("<locked>"); }

}  // namespace zeph::sync::poison
