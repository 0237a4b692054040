// Every public error and value type of the library has a Debug form: a
// generic `{:?}` of each compiles (the list below) and renders.
#include "alloc/borrow/cow.hpp"
#include "alloc/boxed.hpp"
#include "alloc/collections/btree/map.hpp"
#include "alloc/collections/btree/set.hpp"
#include "alloc/collections/try_reserve_error.hpp"
#include "alloc/ffi/c_str.hpp"
#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "alloc/string/utf.hpp"
#include "alloc/vec/vec.hpp"
#include "core/alloc/layout.hpp"
#include "core/ffi/c_str.hpp"
#include "core/fmt/arguments.hpp"
#include "core/num/convert.hpp"
#include "core/num/dec2flt/dec2flt.hpp"
#include "core/num/error.hpp"
#include "core/num/nonzero.hpp"
#include "core/panic/location.hpp"
#include "core/str/traits.hpp"
#include "core/str/utf16.hpp"
#include "core/str/utf8.hpp"
#include "core/time/duration.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/env.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/io/borrowed_buf.hpp"
#include "zeph/io/buffered/buf_reader.hpp"
#include "zeph/io/buffered/buf_writer.hpp"
#include "zeph/io/buffered/line_writer.hpp"
#include "zeph/io/cursor.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/seek.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/io/util.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/panic.hpp"
#include "zeph/process.hpp"
#include "zeph/sync/barrier.hpp"
#include "zeph/sync/condvar.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sync/once_lock.hpp"
#include "zeph/sync/rwlock.hpp"
#include "zeph/thread/builder.hpp"
#include "zeph/thread/local.hpp"
#include "zeph/thread/thread.hpp"
#include "zeph/time.hpp"

namespace {

// Folds the trait check over the whole list with &&, so one type without a Debug form makes the
// constant false and stops the build at the static_assert. An empty list would give true. The
// assertion does not say which type failed, so halving the list is the quick way to find it.
template <class... T> constexpr bool all_debug = (core::fmt::implements<core::fmt::Debug, T> && ...);

// Errors and kinds of errors.
static_assert(
    all_debug<zeph::thread::AccessError, core::character::convert::CharTryFromError,
              core::character::decode::DecodeUtf16Error, core::ffi::c_str::FromBytesUntilNulError,
              core::ffi::c_str::FromBytesWithNulError, core::time::FromFloatSecsError, alloc::string::FromUtf16Error,
              alloc::string::FromUtf8Error, alloc::ffi::c_str::FromVecWithNulError, alloc::ffi::c_str::IntoStringError,
              zeph::env::JoinPathsError, alloc::ffi::c_str::NulError, core::str::error::ParseBoolError,
              core::character::convert::ParseCharError, core::num::dec2flt::ParseFloatError,
              core::num::dec2flt::FloatErrorKind, core::num::error::ParseIntError, core::num::error::IntErrorKind,
              core::num::error::TryFromIntError, zeph::time::SystemTimeError, core::character::TryFromCharError,
              core::array::TryFromSliceError, alloc::collections::TryReserveError, core::str::error::Utf8Error,
              zeph::env::VarError, core::alloc::LayoutError, zeph::io::ErrorKind, zeph::io::Error, core::fmt::Error,
              zeph::sync::PoisonError<int>, zeph::panic::Payload>);

// Values, containers, handles and locks.
static_assert(
    all_debug<core::Str, core::Slice<int>, core::Option<int>, core::Result<int, int>, core::time::Duration,
              zeph::time::Instant, zeph::time::SystemTime, core::alloc::Layout, core::ffi::c_str::CStr,
              alloc::ffi::c_str::CString, zeph::ffi::os_str::OsStr, zeph::ffi::os_str::OsString,
              core::num::NonZero<core::u32>, core::panic::Location, core::fmt::Arguments, alloc::string::String,
              alloc::vec::Vec<int>, alloc::boxed::Box<int>, alloc::boxed::BoxStr, alloc::borrow::Cow<core::Str>,
              alloc::collections::btree::BTreeMap<int, int>, alloc::collections::btree::BTreeSet<int>,
              zeph::thread::ThreadId, zeph::thread::Thread, zeph::thread::Builder, zeph::thread::JoinHandle<int>,
              zeph::process::ExitCode, zeph::env::Args, zeph::env::Vars, zeph::sync::WaitTimeoutResult,
              zeph::sync::Barrier, zeph::sync::BarrierWaitResult, zeph::sync::Once, zeph::sync::OnceState,
              zeph::sync::Condvar, zeph::sync::Mutex<int>, zeph::sync::MutexGuard<int>, zeph::sync::RwLock<int>,
              zeph::sync::OnceLock<int>, zeph::io::BorrowedBuf, zeph::io::Cursor<alloc::vec::Vec<core::u8>>,
              zeph::io::IoSlice, zeph::io::IoSliceMut, zeph::io::SeekFrom, zeph::io::Stdin, zeph::io::Stdout,
              zeph::io::Stderr, zeph::io::Empty, zeph::io::Repeat, zeph::io::Sink, zeph::io::BufReader<zeph::io::Empty>,
              zeph::io::BufWriter<zeph::io::Sink>, zeph::io::LineWriter<zeph::io::Sink>, zeph::os::fd::OwnedFd,
              zeph::os::fd::BorrowedFd>);

}  // namespace

// Formats the value once and keeps the String in a local, because as_str() only borrows from it
// and CHECK_EQ still needs the text. The do-while makes the expansion a single statement that
// takes a semicolon. A comma outside parentheses, as in a type with two template arguments, would
// split the value into two macro arguments.
#define CHECK_DEBUG(value, expected)                                            \
    do {                                                                        \
        const alloc::string::String shown_ = alloc::fmt::format<"{:?}">(value); \
        CHECK_EQ(shown_.as_str(), expected);                                    \
    } while (0)

// Whole strings are compared, so a change in spacing, quoting or a field name fails here even
// where the static assertions above still hold.
TEST_CASE(generic_debug_renders) {
    // Text that is no number and text that is empty are told apart by the kind: "x" gives Invalid
    // and "" gives Empty.
    CHECK_DEBUG(core::str::parse<core::f64>("x").unwrap_err(), "ParseFloatError { kind: Invalid }");
    CHECK_DEBUG(core::str::parse<core::f32>("").unwrap_err(), "ParseFloatError { kind: Empty }");
    // The integer parser has its own error type, but reports empty input under the same kind name
    // as the float parser.
    CHECK_DEBUG(core::str::parse<int>("").unwrap_err(), "ParseIntError { kind: Empty }");
    // A box shows what it holds, with no wrapper name around it.
    CHECK_DEBUG(alloc::boxed::Box<int>::new_(7), "7");
    // The three characters a, quote, b render as six: an outer quote, a, a backslash, the inner
    // quote, b and the closing quote. The expected literal escapes them once more for C++.
    CHECK_DEBUG(alloc::boxed::BoxStr::from("a\"b"), "\"a\\\"b\"");
    // The variant name is left out, so a borrowed Cow reads like the string itself.
    CHECK_DEBUG(alloc::borrow::Cow<core::Str>::Borrowed("t"), "\"t\"");
    zeph::sync::OnceLock<int> cell;
    // This has to come before get_or_init, since the same cell is used for both forms and cannot
    // show as uninitialised once it holds 5.
    CHECK_DEBUG(cell, "OnceLock(<uninit>)");
    (void)cell.get_or_init([] { return 5; });
    CHECK_DEBUG(cell, "OnceLock(5)");
    // The inner value is rendered with its own Debug form, hence the quotes inside Some.
    CHECK_DEBUG(core::Option<core::Str>(core::Str("x")), "Some(\"x\")");
    // 1500 ms is one second and 500,000,000 ns; the fraction loses its trailing zeros and leaves
    // 1.5.
    CHECK_DEBUG(core::time::Duration::from_millis(1500), "1.5s");
    // An error built from a bare kind, without a payload, is shown as Kind.
    CHECK_DEBUG(zeph::io::Error(zeph::io::ErrorKind::NotFound), "Kind(NotFound)");
}
