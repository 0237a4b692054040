/*
 * Builds, classifies, renders and releases errors packed into one word, whose low two bits select
 * a branch in kind, description and the two renderers. Bare kinds and OS codes get their generic
 * texts from one table indexed by kind, while static messages and boxed errors bring their own.
 * Boxed errors pass through _new, which hands a heap record to the word; drop_custom or into_inner
 * later takes that record back, and just one of them may do so for a given record.
 */
#include "zeph/io/error/error.hpp"

#include "alloc/boxed.hpp"
#include "alloc/ffi/c_str.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::io {

namespace {

struct KindText {
    core::Str name;
    core::Str description;
};

// Indexed by the kind's number.
constexpr KindText KIND_TEXTS[] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"FilesystemQuotaExceeded", "filesystem quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};
// The array takes its length from its rows, so a forgotten row fails here instead of being read
// past the end. Neither assertion notices two swapped rows: the order must match the enum by hand.
static_assert(sizeof KIND_TEXTS / sizeof KIND_TEXTS[0] == ERROR_KIND_COUNT, "one text per kind");
static_assert(static_cast<core::usize>(ErrorKind::Uncategorized) + 1 == ERROR_KIND_COUNT, "41 kinds");

// A kind made by a cast from an out-of-range number has no text of its own.
const KindText& kind_text(ErrorKind kind) {
    // For example, a kind cast from 200 gives i = 200, which is not below 41, so row 40
    // (Uncategorized) is used.
    core::usize i = static_cast<core::usize>(kind);
    return KIND_TEXTS[i < ERROR_KIND_COUNT ? i : static_cast<core::usize>(ErrorKind::Uncategorized)];
}

}  // namespace

namespace error {

// The address of each record becomes the error word itself, so these must be objects of static
// lifetime. constinit rules out run-time initialization, so an error raised from another static
// initializer already finds them filled in.
constinit const SimpleMessage INVALID_NUL_BYTE =
    SimpleMessage::new_(ErrorKind::InvalidInput, "data provided contains a nul byte");
constinit const SimpleMessage WRITE_ALL_EOF = SimpleMessage::new_(ErrorKind::WriteZero, "failed to write whole buffer");
constinit const SimpleMessage READ_EXACT_EOF =
    SimpleMessage::new_(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
constinit const SimpleMessage INVALID_UTF8 =
    SimpleMessage::new_(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
constinit const SimpleMessage FORMATTER_ERROR = SimpleMessage::new_(ErrorKind::Uncategorized, "formatter error");
constinit const SimpleMessage INVALID_ARGUMENT = SimpleMessage::new_(ErrorKind::InvalidInput, "invalid argument");

}  // namespace error

// Both lookups return views of string literals, so the result stays valid after the error is gone.
core::Str error_kind_description(ErrorKind kind) { return kind_text(kind).description; }
core::Str error_kind_name(ErrorKind kind) { return kind_text(kind).name; }

Error Error::last_os_error() { return from_raw_os_error(sys::unix_::os::errno_()); }

// An rvalue reference parameter owns nothing, so moving into a local in its own block is what ends
// the bytes' life before the return.
Error Error::from(::alloc::ffi::c_str::NulError&& nul) {
    // Release the bytes now: the error that replaces it holds nothing.
    { ::alloc::ffi::c_str::NulError dropped = core::move(nul); }
    return from_static_message(error::INVALID_NUL_BYTE);
}

Error Error::new_(ErrorKind kind, core::Str text) {
    return _new(kind, DynError::new_(error::StringError(::alloc::string::String::from(text))));
}

Error Error::new_(ErrorKind kind, ::alloc::string::String&& text) {
    return _new(kind, DynError::new_(error::StringError(core::move(text))));
}

// Moves kind and error into a heap record, then gives up the Box with into_raw so that the
// returned Error is the sole owner. A record at 0x1000 is stored as 0x1001, and custom() masks the
// tag off again.
Error Error::_new(ErrorKind kind, DynError&& error) {
    ::alloc::boxed::Box<error::Custom> custom = ::alloc::boxed::Box<error::Custom>::new_(kind, core::move(error));
    static_assert(alignof(error::Custom) >= 4, "the tag bits of a Custom address are free");
    return Error(error::Repr::new_custom(custom.into_raw()));
}

// Rebuilds the Box as a temporary, whose destruction at the end of the statement destroys the
// inner error and frees the record. The pointer must be one that _new released.
void Error::drop_custom(error::Custom* custom) { ::alloc::boxed::Box<error::Custom>::from_raw(custom); }

core::Option<DynError> Error::into_inner() && {
    // The other forms have no inner object; the word is left as it was.
    if (repr_.tag() != error::TAG_CUSTOM) return core::None;
    ::alloc::boxed::Box<error::Custom> custom = ::alloc::boxed::Box<error::Custom>::from_raw(repr_.custom());
    // The Box now owns the record. Without clearing the word, the destructor of this Error would
    // still see the Custom tag and free the record a second time; zero has tag 0b00, which destroy
    // ignores.
    repr_ = error::Repr::from_bits(0);
    // Only the inner error leaves; the record, with its moved-from error field, is freed when the
    // Box goes out of scope.
    return core::Option<DynError>(core::move(custom->error));
}

// An OS code is decoded anew on each call, as the word stores no kind for it. A moved-from error
// is zero and so looks like a SimpleMessage at a null address, which is why it must not be
// queried.
ErrorKind Error::kind() const {
    switch (repr_.tag()) {
        case error::TAG_OS: return sys::unix_::decode_error_kind(repr_.os_code());
        case error::TAG_SIMPLE: return repr_.simple_kind();
        case error::TAG_SIMPLE_MESSAGE: return repr_.simple_message()->kind;
        default: return repr_.custom()->kind;
    }
}

// For an OS error this gives the general text of its kind, not the system's message that
// display_error prints. For a boxed error the text may belong to the inner object, as with
// StringError, so it must not be used after the error is destroyed.
core::Str Error::description() const {
    switch (repr_.tag()) {
        case error::TAG_OS: return error_kind_description(sys::unix_::decode_error_kind(repr_.os_code()));
        case error::TAG_SIMPLE: return error_kind_description(repr_.simple_kind());
        case error::TAG_SIMPLE_MESSAGE: return repr_.simple_message()->message;
        default: {
            const DynError& inner = repr_.custom()->error;
            return inner.vtable().description(inner.data());
        }
    }
}

core::fmt::Result display_error(const Error& e, core::fmt::Formatter& f) {
    error::Repr repr = e.repr();
    switch (repr.tag()) {
        case error::TAG_OS: {
            // The text may lie in this stack buffer, so it has to be written out before the case
            // ends.
            char buf[sys::unix_::os::ERROR_STRING_BUFFER];
            core::Str text = sys::unix_::os::error_string_into(repr.os_code(), buf);
            // A nested request: the caller's width and fill do not apply.
            return core::fmt::write<"{} (os error {})">(f.buf(), text, repr.os_code());
        }
        case error::TAG_SIMPLE: return f.write_str(error_kind_description(repr.simple_kind()));
        case error::TAG_SIMPLE_MESSAGE: return f.pad(repr.simple_message()->message);
        default: {
            // The record's own kind is not printed here; it shows up only in the Debug form.
            const DynError& inner = repr.custom()->error;
            return inner.vtable().display(inner.data(), f);
        }
    }
}

// Shows the parts that Display leaves out: code 4, for instance, is rendered with kind Interrupted
// next to the system's message.
core::fmt::Result debug_error(const Error& e, core::fmt::Formatter& f) {
    error::Repr repr = e.repr();
    switch (repr.tag()) {
        case error::TAG_OS: {
            core::i32 code = repr.os_code();
            char buf[sys::unix_::os::ERROR_STRING_BUFFER];
            core::Str text = sys::unix_::os::error_string_into(code, buf);
            return f.debug_struct_field3_finish("Os", "code", code, "kind", sys::unix_::decode_error_kind(code),
                                                "message", text);
        }
        // The kind is rendered through its Debug form, so the table's name appears, such as
        // NotFound, and not its description.
        case error::TAG_SIMPLE: return f.debug_tuple_field1_finish("Kind", repr.simple_kind());
        // The fields match those of debug_simple_message, but the label is "Error" because the
        // value shown is an Error and not the bare record.
        case error::TAG_SIMPLE_MESSAGE: {
            const SimpleMessage& m = *repr.simple_message();
            return f.debug_struct_field2_finish("Error", "kind", m.kind, "message", m.message);
        }
        default: return debug_custom(*repr.custom(), f);
    }
}

core::fmt::Result debug_simple_message(const SimpleMessage& m, core::fmt::Formatter& f) {
    return f.debug_struct_field2_finish("SimpleMessage", "kind", m.kind, "message", m.message);
}

// The error field is formatted by Debug of DynError, which dispatches through the vtable, so text
// given to new_ comes out quoted.
core::fmt::Result debug_custom(const error::Custom& c, core::fmt::Formatter& f) {
    return f.debug_struct_field2_finish("Custom", "kind", c.kind, "error", c.error);
}

}  // namespace zeph::io
