/*
 * Writes the fixed Debug texts of the channel errors; the Debug specializations in error.hpp
 * forward here, so the send errors share one non-template body for every message type.
 */
#include "zeph/sync/mpsc/error.hpp"

namespace zeph::sync::mpsc::internal {

core::fmt::Result debug_recv_error(core::fmt::Formatter& f) { return f.write_str("RecvError"); }

core::fmt::Result debug_try_recv_error(TryRecvError e, core::fmt::Formatter& f) {
    if (e.kind() == TryRecvError::Empty) return f.write_str("Empty");
    // Reached for every kind but Empty, so a kind added to the enum would print as this one until
    // tested above.
    return f.write_str("Disconnected");
}

core::fmt::Result debug_recv_timeout_error(RecvTimeoutError e, core::fmt::Formatter& f) {
    if (e.kind() == RecvTimeoutError::Timeout) return f.write_str("Timeout");
    return f.write_str("Disconnected");
}

core::fmt::Result debug_send_error(core::fmt::Formatter& f) { return f.write_str("SendError { .. }"); }

// Takes a bool, not the error, whose type depends on the message type; the caller passes
// is_full(), so false stands for Disconnected.
core::fmt::Result debug_try_send_error(bool full, core::fmt::Formatter& f) {
    if (full) return f.write_str("Full(..)");
    return f.write_str("Disconnected(..)");
}

}  // namespace zeph::sync::mpsc::internal
