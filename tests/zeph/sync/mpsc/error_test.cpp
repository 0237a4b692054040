// The channel errors' texts, Debug forms, padding and conversions.
#include "zeph/sync/mpsc/error.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/sync/mpsc/sync_queue.hpp"

using namespace zeph::sync::mpsc;

namespace {

// Formats `v` with both forms and compares the whole strings, so a false result doesn't tell which
// of the two differed.
template <class T> bool shows(const T& v, const char* display, const char* debug) {
    return alloc::fmt::format<"{}">(v).as_str() == core::Str::from_c_str(display) &&
           alloc::fmt::format<"{:?}">(v).as_str() == core::Str::from_c_str(debug);
}

TEST_CASE(texts_and_debug_forms) {
    CHECK(shows(RecvError{}, "receiving on a closed channel", "RecvError"));
    CHECK(shows(TryRecvError(TryRecvError::Empty), "receiving on an empty channel", "Empty"));
    CHECK(shows(TryRecvError(TryRecvError::Disconnected), "receiving on a closed channel", "Disconnected"));
    CHECK(shows(RecvTimeoutError(RecvTimeoutError::Timeout), "timed out waiting on channel", "Timeout"));
    // Disconnection reads differently here than in TryRecvError, though both print the same Debug
    // name.
    CHECK(shows(RecvTimeoutError(RecvTimeoutError::Disconnected), "channel is empty and sending half is closed",
                "Disconnected"));
    // The undelivered 5 shows up in neither text; Debug puts `..` in its place.
    CHECK(shows(SendError<int>{5}, "sending on a closed channel", "SendError { .. }"));
    CHECK(shows(TrySendError<int>(TrySendError<int>::Full, 5), "sending on a full channel", "Full(..)"));
    CHECK(shows(TrySendError<int>(TrySendError<int>::Disconnected, 5), "sending on a closed channel",
                "Disconnected(..)"));
    CHECK(alloc::fmt::format<"{:?}">(sync::Failure::Empty).as_str() == "Empty");
    CHECK(alloc::fmt::format<"{:?}">(sync::Failure::Disconnected).as_str() == "Disconnected");
    // The message has 29 characters, so width 32 with right alignment puts 3 spaces in front.
    CHECK(alloc::fmt::format<"[{:>32}]">(RecvError{}).as_str() == "[   receiving on a closed channel]");
    // Also 29 characters: width 30, left aligned with fill `-`, adds one dash at the end.
    CHECK(alloc::fmt::format<"[{:-<30}]">(TryRecvError(TryRecvError::Empty)).as_str() ==
          "[receiving on an empty channel-]");
}

TEST_CASE(conversions_keep_the_meaning_and_the_message) {
    // A RecvError stands for a closed channel, so it must turn into Disconnected and not into
    // Empty, which would invite another try.
    CHECK(TryRecvError(RecvError{}) == TryRecvError(TryRecvError::Disconnected));
    CHECK(RecvTimeoutError(RecvError{}) == RecvTimeoutError(RecvTimeoutError::Disconnected));
    // The conversion carries the unsent 7 along. The kind is checked first because into_inner
    // takes the error by move.
    TrySendError<int> e(SendError<int>{7});
    CHECK(e.is_disconnected());
    CHECK_EQ(core::move(e).into_inner(), 7);
    // Both receive errors fit in one byte, as they hold a kind and no message.
    CHECK_EQ(sizeof(TryRecvError), sizeof(core::u8));
    CHECK_EQ(sizeof(RecvTimeoutError), sizeof(core::u8));
}

}  // namespace
