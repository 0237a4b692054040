/*
 * Adds a time-out to the current time, giving None on overflow.
 */
#include "zeph/sync/mpsc/mpsc.hpp"

namespace zeph::sync::mpsc::internal {

core::Option<time::Instant> deadline_after(core::time::Duration timeout) {
    return time::Instant::now().checked_add(timeout);
}

}  // namespace zeph::sync::mpsc::internal
