/*
 * Exercises io::Error from its bit layout up to its use in results: construction from an errno
 * value, a bare kind, a static record or an owned object, then kind, text, source and destruction.
 * The tests share two counters, the allocation figures in shim_recorder and Wrapped::dropped, so a
 * test that reads one first sets it to zero and then lets the errors go out of scope before
 * comparing totals. Counts taken in the middle of a test are read before anything is rendered,
 * because rendering builds Strings of its own. Small functions joined by ZEPH_TRY near the end
 * show how an error travels through nested calls.
 */
#include "zeph/io/error/error.hpp"

#include "alloc/ffi/c_str.hpp"
#include "alloc/fmt.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/alloc/shim_recorder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/error_test_support.hpp"
#include "zeph/sys/unix/cvt.hpp"

using core::i32;
using core::Str;
using core::usize;
using shim_recorder::record;
using zeph::io::Error;
using zeph::io::ErrorKind;
namespace io = zeph::io;

namespace {

// A custom error with every optional operation, counting its destructions.
struct Wrapped {
    // Shared by the whole program and raised for temporaries as well as for the boxed object, so a
    // test has to zero it once construction is over if it wants to count the boxed object alone.
    static inline int dropped = 0;
    int detail;
    ~Wrapped() { ++dropped; }
    // Picked up by Error::description() when an error holds a Wrapped. Plain has no such member
    // and shows the default text instead.
    Str description() const { return "wrapped failure"; }
};

// The counterpart to Wrapped: with neither description() nor source(), it makes an error fall back
// to the defaults for both.
struct Plain {
    int code;
};

}  // namespace

// Explicit specialisations have to be declared before the first use that would instantiate the
// template, so these stand above the tests that render Wrapped and Plain.
template <> struct core::fmt::Display<Wrapped> {
    static Result fmt(const Wrapped& w, Formatter& f) { return core::fmt::write<"wrapped #{}">(f, w.detail); }
};
template <> struct core::fmt::Debug<Wrapped> {
    // Going through the formatter's struct helper lets one body serve both forms: {:?} gives
    // Wrapped { detail: 7 } on one line, and {:#?} puts the field on its own line, indented inside
    // the enclosing Custom.
    static Result fmt(const Wrapped& w, Formatter& f) {
        return f.debug_struct_field1_finish("Wrapped", "detail", w.detail);
    }
};
template <> struct core::fmt::Display<Plain> {
    static Result fmt(const Plain&, Formatter& f) { return f.pad("plain"); }
};
template <> struct core::fmt::Debug<Plain> {
    static Result fmt(const Plain& p, Formatter& f) { return f.debug_tuple_field1_finish("Plain", p.code); }
};

// Pins the packed word. The low two bits are the tag: 00 for a static record, 01 for a custom
// error, 10 for an OS code and 11 for a bare kind. For the last two the value sits in the upper 32
// bits, so code 2 becomes 0x00000002'00000002.
TEST_CASE(representation_is_one_word) {
    static_assert(sizeof(Error) == 8);
    static_assert(sizeof(io::Result<usize>) == 16);
    // No room is left for a separate success flag: Result<void> spends the zero word on success,
    // which works only while no error is ever packed as zero.
    static_assert(sizeof(io::Result<void>) == 8);
    // An alignment of 4 or more keeps the low two bits of a record's address clear, so the address
    // can serve as the word with tag 00.
    static_assert(alignof(io::SimpleMessage) >= 4);
    CHECK_EQ(Error::from_raw_os_error(2).repr().bits(), (usize{2} << 32) | 0b10);
    // A negative code must be narrowed to 32 unsigned bits before the shift. Here -1 fills just
    // the upper half, giving 0xFFFFFFFF'00000002 with the tag intact.
    CHECK_EQ(Error::from_raw_os_error(-1).repr().bits(), (usize{0xFFFF'FFFF} << 32) | 0b10);
    // The kind's own number is what gets packed, here 39 for Other, so renumbering the enum
    // changes these words.
    CHECK_EQ(Error(ErrorKind::Other).repr().bits(), (usize{39} << 32) | 0b11);
    // Code 0 still makes a non-zero word.
    CHECK(Error::from_raw_os_error(0).repr().bits() != 0);
    Error m = Error::from_static_message(io::error::READ_EXACT_EOF);
    CHECK_EQ(m.repr().bits(), reinterpret_cast<usize>(&io::error::READ_EXACT_EOF));
    Error c = Error::new_(ErrorKind::Other, "x");
    CHECK_EQ(c.repr().tag(), usize{0b01});
    CHECK(c.data().tag == io::error::ErrorData::Tag::Custom);
    // The way back has to restore the sign: the upper half is read as an i32, giving -7 and not
    // 4294967289.
    CHECK(Error::from_raw_os_error(-7).data().code == -7);
}

// Walks one table through both the bare ErrorKind and an Error made from it, so the number, the
// name and the description cannot drift apart between the two.
TEST_CASE(every_kind_has_its_number_name_and_description) {
    struct Row {
        ErrorKind kind;
        int number;
        const char* name;
        const char* description;
    };
    static const Row rows[] = {
        {ErrorKind::NotFound, 0, "NotFound", "entity not found"},
        {ErrorKind::PermissionDenied, 1, "PermissionDenied", "permission denied"},
        {ErrorKind::ConnectionRefused, 2, "ConnectionRefused", "connection refused"},
        {ErrorKind::ConnectionReset, 3, "ConnectionReset", "connection reset"},
        {ErrorKind::HostUnreachable, 4, "HostUnreachable", "host unreachable"},
        {ErrorKind::NetworkUnreachable, 5, "NetworkUnreachable", "network unreachable"},
        {ErrorKind::ConnectionAborted, 6, "ConnectionAborted", "connection aborted"},
        {ErrorKind::NotConnected, 7, "NotConnected", "not connected"},
        {ErrorKind::AddrInUse, 8, "AddrInUse", "address in use"},
        {ErrorKind::AddrNotAvailable, 9, "AddrNotAvailable", "address not available"},
        {ErrorKind::NetworkDown, 10, "NetworkDown", "network down"},
        {ErrorKind::BrokenPipe, 11, "BrokenPipe", "broken pipe"},
        {ErrorKind::AlreadyExists, 12, "AlreadyExists", "entity already exists"},
        {ErrorKind::WouldBlock, 13, "WouldBlock", "operation would block"},
        {ErrorKind::NotADirectory, 14, "NotADirectory", "not a directory"},
        {ErrorKind::IsADirectory, 15, "IsADirectory", "is a directory"},
        {ErrorKind::DirectoryNotEmpty, 16, "DirectoryNotEmpty", "directory not empty"},
        {ErrorKind::ReadOnlyFilesystem, 17, "ReadOnlyFilesystem", "read-only filesystem or storage medium"},
        {ErrorKind::FilesystemLoop, 18, "FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
        {ErrorKind::StaleNetworkFileHandle, 19, "StaleNetworkFileHandle", "stale network file handle"},
        {ErrorKind::InvalidInput, 20, "InvalidInput", "invalid input parameter"},
        {ErrorKind::InvalidData, 21, "InvalidData", "invalid data"},
        {ErrorKind::TimedOut, 22, "TimedOut", "timed out"},
        {ErrorKind::WriteZero, 23, "WriteZero", "write zero"},
        {ErrorKind::StorageFull, 24, "StorageFull", "no storage space"},
        {ErrorKind::NotSeekable, 25, "NotSeekable", "seek on unseekable file"},
        {ErrorKind::FilesystemQuotaExceeded, 26, "FilesystemQuotaExceeded", "filesystem quota exceeded"},
        {ErrorKind::FileTooLarge, 27, "FileTooLarge", "file too large"},
        {ErrorKind::ResourceBusy, 28, "ResourceBusy", "resource busy"},
        {ErrorKind::ExecutableFileBusy, 29, "ExecutableFileBusy", "executable file busy"},
        {ErrorKind::Deadlock, 30, "Deadlock", "deadlock"},
        {ErrorKind::CrossesDevices, 31, "CrossesDevices", "cross-device link or rename"},
        {ErrorKind::TooManyLinks, 32, "TooManyLinks", "too many links"},
        {ErrorKind::InvalidFilename, 33, "InvalidFilename", "invalid filename"},
        {ErrorKind::ArgumentListTooLong, 34, "ArgumentListTooLong", "argument list too long"},
        {ErrorKind::Interrupted, 35, "Interrupted", "operation interrupted"},
        {ErrorKind::Unsupported, 36, "Unsupported", "unsupported"},
        {ErrorKind::UnexpectedEof, 37, "UnexpectedEof", "unexpected end of file"},
        {ErrorKind::OutOfMemory, 38, "OutOfMemory", "out of memory"},
        {ErrorKind::Other, 39, "Other", "other error"},
        {ErrorKind::Uncategorized, 40, "Uncategorized", "uncategorized error"},
    };
    // Raising ERROR_KIND_COUNT for a new kind stops the build here until the table has a row for
    // it.
    static_assert(sizeof rows / sizeof rows[0] == zeph::io::ERROR_KIND_COUNT);
    static_assert(sizeof(ErrorKind) == 1);
    for (const Row& row : rows) {
        CHECK_EQ(static_cast<int>(row.kind), row.number);
        CHECK_EQ(render<"{:?}">(row.kind), row.name);
        CHECK_EQ(render<"{}">(row.kind), row.description);
        // A bare kind: Display is the description, Debug Kind(Name).
        Error e(row.kind);
        CHECK(e.kind() == row.kind);
        CHECK_EQ(render<"{}">(e), row.description);
        CHECK_EQ(e.description(), row.description);
        // Debug of the Error wraps the kind's name, so NotFound is expected as Kind(NotFound). The
        // named String keeps the text alive for the comparison.
        alloc::string::String expected = alloc::fmt::format<"Kind({})">(Str::from_c_str(row.name));
        CHECK_EQ(render<"{:?}">(e), expected.as_str());
    }
    // Kinds compare by number; these two are the ends of the table, 0 and 40.
    CHECK(ErrorKind::NotFound < ErrorKind::Uncategorized);
}

// Tests the mapping twice for each code: directly through decode_error_kind, and through an Error
// that has packed and unpacked the code.
TEST_CASE(errno_maps_to_kind) {
    struct Row {
        i32 code;
        ErrorKind kind;
    };
    // Several codes may share a kind, as 1 and 13 do. The tail holds values around the edges of
    // the mapping, including both ends of i32; the smallest is written as -2147483647 - 1 because
    // 2147483648 does not fit an int.
    static const Row rows[] = {
        {1, ErrorKind::PermissionDenied},
        {13, ErrorKind::PermissionDenied},
        {2, ErrorKind::NotFound},
        {4, ErrorKind::Interrupted},
        {7, ErrorKind::ArgumentListTooLong},
        {11, ErrorKind::WouldBlock},
        {12, ErrorKind::OutOfMemory},
        {16, ErrorKind::ResourceBusy},
        {17, ErrorKind::AlreadyExists},
        {18, ErrorKind::CrossesDevices},
        {20, ErrorKind::NotADirectory},
        {21, ErrorKind::IsADirectory},
        {22, ErrorKind::InvalidInput},
        {26, ErrorKind::ExecutableFileBusy},
        {27, ErrorKind::FileTooLarge},
        {28, ErrorKind::StorageFull},
        {29, ErrorKind::NotSeekable},
        {30, ErrorKind::ReadOnlyFilesystem},
        {31, ErrorKind::TooManyLinks},
        {32, ErrorKind::BrokenPipe},
        {35, ErrorKind::Deadlock},
        {36, ErrorKind::InvalidFilename},
        {38, ErrorKind::Unsupported},
        {39, ErrorKind::DirectoryNotEmpty},
        {40, ErrorKind::FilesystemLoop},
        {98, ErrorKind::AddrInUse},
        {99, ErrorKind::AddrNotAvailable},
        {100, ErrorKind::NetworkDown},
        {101, ErrorKind::NetworkUnreachable},
        {103, ErrorKind::ConnectionAborted},
        {104, ErrorKind::ConnectionReset},
        {107, ErrorKind::NotConnected},
        {110, ErrorKind::TimedOut},
        {111, ErrorKind::ConnectionRefused},
        {113, ErrorKind::HostUnreachable},
        {116, ErrorKind::StaleNetworkFileHandle},
        {122, ErrorKind::FilesystemQuotaExceeded},
        // Numbers not in the table.
        {0, ErrorKind::Uncategorized},
        {-1, ErrorKind::Uncategorized},
        {-2147483647 - 1, ErrorKind::Uncategorized},
        {3, ErrorKind::Uncategorized},
        {5, ErrorKind::Uncategorized},
        {102, ErrorKind::Uncategorized},
        {121, ErrorKind::Uncategorized},
        {123, ErrorKind::Uncategorized},
        {2147483647, ErrorKind::Uncategorized},
    };
    for (const Row& row : rows) {
        CHECK(zeph::sys::unix_::decode_error_kind(row.code) == row.kind);
        Error e = Error::from_raw_os_error(row.code);
        // No row has the code -999, so this comparison fails whenever it is reached, and it brings
        // the offending row's code into the failed check.
        if (!(e.kind() == row.kind)) CHECK_EQ(row.code, -999);
        // The raw code must come back unchanged even when its kind is Uncategorized, including 0
        // and negative values.
        CHECK(e.raw_os_error() == core::Some(row.code));
    }
    // No number ever gives the kinds reserved for the library and users.
    for (i32 code = -5; code < 200; ++code) {
        // The range runs from a few negative values to 199, well past 122, the highest code in the
        // table with a kind of its own.
        ErrorKind k = zeph::sys::unix_::decode_error_kind(code);
        CHECK(k != ErrorKind::InvalidData && k != ErrorKind::WriteZero && k != ErrorKind::UnexpectedEof &&
              k != ErrorKind::Other);
    }
}

// Text and kind are looked up separately: 24 has a message of its own although its kind is
// Uncategorized, while 0, -3 and 4000 share the fallback message and still show their own code.
TEST_CASE(os_errors_render_musl_texts) {
    struct Row {
        i32 code;
        const char* display;
        const char* debug;
    };
    static const Row rows[] = {
        {2, "No such file or directory (os error 2)",
         "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {24, "No file descriptors available (os error 24)",
         "Os { code: 24, kind: Uncategorized, message: \"No file descriptors available\" }"},
        {40, "Symbolic link loop (os error 40)",
         "Os { code: 40, kind: FilesystemLoop, message: \"Symbolic link loop\" }"},
        {13, "Permission denied (os error 13)",
         "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
        {0, "No error information (os error 0)",
         "Os { code: 0, kind: Uncategorized, message: \"No error information\" }"},
        {-3, "No error information (os error -3)",
         "Os { code: -3, kind: Uncategorized, message: \"No error information\" }"},
        {4000, "No error information (os error 4000)",
         "Os { code: 4000, kind: Uncategorized, message: \"No error information\" }"},
    };
    for (const Row& row : rows) {
        Error e = Error::from_raw_os_error(row.code);
        CHECK_EQ(render<"{}">(e), row.display);
        CHECK_EQ(render<"{:?}">(e), row.debug);
        // The caller's width and fill do not apply.
        CHECK_EQ(render<"{:*>70}">(e), row.display);
    }
    // The alternate form puts each field on its own line and ends the last one with a comma too.
    CHECK_EQ(render<"{:#?}">(Error::from_raw_os_error(2)),
             "Os {\n    code: 2,\n    kind: NotFound,\n    message: \"No such file or directory\",\n}");
    CHECK_EQ(zeph::sys::unix_::os::error_string(2), "No such file or directory");
    // For an OS error description() gives the kind's fixed text, not the system message: 13 yields
    // the lower-case "permission denied" without the code.
    CHECK_EQ(Error::from_raw_os_error(13).description(), "permission denied");
    CHECK_EQ(Error::from_raw_os_error(9999).description(), "uncategorized error");
}

TEST_CASE(simple_kind_ignores_width) {
    Error e(ErrorKind::NotFound);
    // The text has 16 characters, so honouring the width of 20 would have put four spaces in front
    // of it.
    CHECK_EQ(render<"[{:>20}]">(e), "[entity not found]");
    CHECK_EQ(render<"{:?}">(e), "Kind(NotFound)");
    CHECK(e.raw_os_error().is_none());
    CHECK(e.get_ref().is_none());
    CHECK(e.source().is_none());
    // ErrorKind's own Display writes straight to the sink too.
    CHECK_EQ(render<"[{:>20}]">(ErrorKind::NotFound), "[entity not found]");
}

TEST_CASE(static_messages) {
    Error nul = Error::from_static_message(io::error::INVALID_NUL_BYTE);
    CHECK(nul.kind() == ErrorKind::InvalidInput);
    CHECK_EQ(render<"{:?}">(nul), "Error { kind: InvalidInput, message: \"data provided contains a nul byte\" }");
    CHECK_EQ(render<"{}">(nul), "data provided contains a nul byte");
    // Display goes through pad: width, fill and precision apply.
    CHECK_EQ(render<"[{:>36}]">(nul), "[   data provided contains a nul byte]");
    // Precision cuts before width pads: .4 leaves "data", and centring that in 9 leaves five fill
    // characters, two on the left and the odd one on the right.
    CHECK_EQ(render<"[{:-^9.4}]">(nul), "[--data---]");
    CHECK_EQ(nul.description(), "data provided contains a nul byte");
    CHECK(nul.raw_os_error().is_none());
    CHECK(nul.get_ref().is_none());
    // The record by itself.
    CHECK_EQ(render<"{:?}">(io::error::WRITE_ALL_EOF),
             "SimpleMessage { kind: WriteZero, message: \"failed to write whole buffer\" }");

    // Made where raised, from a record fixed at build time: nothing is
    // allocated and each use of one site names the same record.
    shim_recorder::reset();
    auto make = [] { return ZEPH_CONST_IO_ERROR(ErrorKind::InvalidData, "bad \"header\""); };
    Error a = make();
    Error b = make();
    // Has to come before the render below, since formatting into a String can allocate and would
    // spoil the zero.
    CHECK_EQ(record.calls(), usize{0});
    // The word is the record's address, so equal bits mean that both calls of the lambda returned
    // the same record.
    CHECK_EQ(a.repr().bits(), b.repr().bits());
    CHECK(a.kind() == ErrorKind::InvalidData);
    CHECK_EQ(render<"{:?}">(a), "Error { kind: InvalidData, message: \"bad \\\"header\\\"\" }");
}

// Covers moving as well as making these errors. The inner block ends first, so the count is read
// after os, simple and moved have been destroyed.
TEST_CASE(os_and_simple_errors_allocate_nothing) {
    shim_recorder::reset();
    {
        Error os = Error::from_raw_os_error(2);
        Error simple(ErrorKind::BrokenPipe);
        Error moved = core::move(os);
        CHECK(moved.kind() == ErrorKind::NotFound);
        CHECK(simple.kind() == ErrorKind::BrokenPipe);
    }
    CHECK_EQ(record.calls(), usize{0});
}

TEST_CASE(custom_errors_from_text) {
    shim_recorder::reset();
    {
        Error e = Error::new_(ErrorKind::Other, "oh no");
        CHECK(e.kind() == ErrorKind::Other);
        // Display of a custom error shows the held object alone; the kind appears only in the
        // Debug form.
        CHECK_EQ(render<"{}">(e), "oh no");
        // The inner object renders with the caller's formatter.
        CHECK_EQ(render<"[{:>7}]">(e), "[  oh no]");
        CHECK_EQ(render<"{:?}">(e), "Custom { kind: Other, error: \"oh no\" }");
        CHECK_EQ(e.description(), "oh no");
        CHECK(e.raw_os_error().is_none());
        CHECK(e.get_ref().is_some());
        // source() on a custom error yields the held object itself, not that object's own source.
        CHECK_EQ(render<"{}">(e.source().unwrap()), "oh no");
        Error s = Error::new_(ErrorKind::InvalidData, alloc::string::String::from("owned text"));
        CHECK_EQ(render<"{:?}">(s), "Custom { kind: InvalidData, error: \"owned text\" }");
        // Ownership passes to moved. If s still freed the object in its destructor, the balance
        // checked after the block would be off.
        Error moved = core::move(s);
        CHECK_EQ(render<"{}">(moved), "owned text");
    }
    // Without this the balance on the next line could hold trivially as 0 == 0.
    CHECK(record.allocs > 0);
    CHECK_EQ(record.allocs, record.deallocs);
}

TEST_CASE(custom_errors_own_their_object) {
    Wrapped::dropped = 0;
    shim_recorder::reset();
    {
        // The temporary Wrapped{7} dies at the end of this statement and adds to dropped, while
        // the boxed object lives on inside e.
        Error e = Error::new_(ErrorKind::PermissionDenied, Wrapped{7});
        CHECK_EQ(record.allocs, usize{2});  // the object, then the record
        CHECK(e.kind() == ErrorKind::PermissionDenied);
        CHECK_EQ(render<"{}">(e), "wrapped #7");
        CHECK_EQ(render<"{:?}">(e), "Custom { kind: PermissionDenied, error: Wrapped { detail: 7 } }");
        CHECK_EQ(render<"{:#?}">(e),
                 "Custom {\n    kind: PermissionDenied,\n    error: Wrapped {\n        detail: 7,\n    },\n}");
        CHECK_EQ(e.description(), "wrapped failure");
        CHECK(e.get_ref().unwrap().source().is_none());
        // Rendering the heap record directly gives the same text as rendering the error that owns
        // it.
        CHECK_EQ(render<"{:?}">(*e.repr().custom()), "Custom { kind: PermissionDenied, error: Wrapped { detail: 7 } }");
        Wrapped::dropped = 0;  // the temporary that was moved into the box
    }
    // Exactly one destruction, that of the boxed object when e left the block: 0 would mean a leak
    // and 2 a double destruction.
    CHECK_EQ(Wrapped::dropped, 1);
    CHECK_EQ(record.allocs, record.deallocs);

    // An error type without description or source gets the defaults.
    Error p = Error::new_(ErrorKind::Other, Plain{3});
    CHECK_EQ(p.description(), "description() is deprecated; use Display");
    CHECK(p.get_ref().unwrap().source().is_none());
    CHECK_EQ(render<"{:?}">(p), "Custom { kind: Other, error: Plain(3) }");
}

TEST_CASE(errors_wrap_errors) {
    // An io::Error is itself an error object: a Custom error can carry one,
    // and its source is the inner object.
    Error outer = Error::new_(ErrorKind::Other, Error::from_raw_os_error(2));
    CHECK(outer.kind() == ErrorKind::Other);
    CHECK_EQ(render<"{}">(outer), "No such file or directory (os error 2)");
    CHECK_EQ(render<"{:?}">(outer),
             "Custom { kind: Other, error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" } }");
    // The call is forwarded to the inner Error, which answers with the text for NotFound; the
    // outer kind Other plays no part.
    CHECK_EQ(outer.description(), "entity not found");
    core::Option<zeph::io::ErrorRef> source = outer.source();
    CHECK_EQ(render<"{:?}">(source.unwrap()), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
    // The inner error's own source: none for an Os error, the next level
    // down for a Custom one.
    CHECK(source.unwrap().source().is_none());
    // Two levels deep: the first source() reaches the NotFound error and the second reaches its
    // text "deep". cause() below stops after one step, at the NotFound error.
    Error nested = Error::new_(ErrorKind::Other, Error::new_(ErrorKind::NotFound, "deep"));
    CHECK_EQ(render<"{}">(nested.source().unwrap().source().unwrap()), "deep");
    CHECK_EQ(render<"{:?}">(nested.cause().unwrap()), "Custom { kind: NotFound, error: \"deep\" }");
}

TEST_CASE(into_inner_hands_over_the_object) {
    Wrapped::dropped = 0;
    shim_recorder::reset();
    {
        Error e = Error::new_(ErrorKind::Other, Wrapped{9});
        // Clears the count left by the temporary, so that the checks below follow only the object
        // being handed over.
        Wrapped::dropped = 0;
        core::Option<io::DynError> inner = core::move(e).into_inner();
        CHECK(inner.is_some());
        // into_inner frees the record that held the kind and the pointer but leaves the object
        // alive, now owned by inner. The count must be read before the render below, whose String
        // frees memory too.
        CHECK_EQ(record.deallocs, usize{1});  // the record only
        CHECK_EQ(Wrapped::dropped, 0);
        CHECK_EQ(render<"{}">(inner.unwrap()), "wrapped #9");
        // An error that holds no object gives None.
        CHECK(Error::from_raw_os_error(1).into_inner().is_none());
        CHECK(Error(ErrorKind::Other).into_inner().is_none());
    }
    // The object is destroyed once in total, although its owner changed from the error to inner on
    // the way.
    CHECK_EQ(Wrapped::dropped, 1);
    CHECK_EQ(record.allocs, record.deallocs);
}

TEST_CASE(nul_error_becomes_the_static_message) {
    // The explicit length of 3 is needed to take in the embedded NUL; measured as a C string, the
    // text would end after "a".
    auto c = alloc::ffi::c_str::CString::new_(Str("a\0b", 3));
    CHECK(c.is_err());
    // Reset after the nul error exists, so that the single deallocation counted below belongs to
    // the conversion.
    shim_recorder::reset();
    Error e = Error::from(core::move(c).unwrap_err());
    CHECK_EQ(record.deallocs, usize{1});  // the nul error's bytes
    // The converted error is just the address of the shared record, so nothing of the original
    // bytes or the NUL's position is kept.
    CHECK(e.repr().bits() == reinterpret_cast<usize>(&io::error::INVALID_NUL_BYTE));
    CHECK_EQ(render<"{}">(e), "data provided contains a nul byte");
}

namespace {

// Fails with a bare kind, which lets callers tell a non-digit (InvalidData) from an odd digit (OS
// code 22, InvalidInput).
io::Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return core::Err(Error(ErrorKind::InvalidData));
    return core::Ok(c - '0');
}

io::Result<void> check_even(char c) {
    // On an error ZEPH_TRY returns from check_even at once, carrying the error from a Result<int>
    // into a Result<void>; otherwise it yields the digit.
    int d = ZEPH_TRY(parse_digit(c));
    if (d % 2 != 0) return core::Err(Error::from_raw_os_error(22));
    return core::Ok();
}

io::Result<int> twice_even(char c) {
    // With no value to yield, ZEPH_TRY stands as a statement here. Once past it, c is known to be
    // an even digit, so the subtraction needs no check of its own: '8' gives 2 * 8 = 16.
    ZEPH_TRY(check_even(c));
    return core::Ok(2 * (c - '0'));
}

// ZEPH_TRY inside another's operand, in a lambda, and on a named result
// given up with core::move: each propagates the first error.
io::Result<int> two_digits(char high, char low) {
    // A bad high digit is only stored at this point; it takes effect when ZEPH_TRY consumes
    // pending inside the lambda.
    io::Result<int> pending = parse_digit(high);
    // The inner ZEPH_TRY returns from the lambda, not from two_digits, so the outer one is needed
    // to pass the error on. The lambda spells out its return type because it returns both an Ok
    // value and a propagated error.
    return core::Ok(ZEPH_TRY([&]() -> io::Result<int> {
        return core::Ok(10 * ZEPH_TRY(core::move(pending)) + ZEPH_TRY(parse_digit(low)));
    }()));
}

}  // namespace

TEST_CASE(results_propagate) {
    CHECK(check_even('4').is_ok());
    io::Result<void> odd = check_even('3');
    CHECK(odd.is_err());
    CHECK(odd.unwrap_err().raw_os_error() == core::Some(22));
    CHECK(check_even('x').unwrap_err_unchecked().kind() == ErrorKind::InvalidData);
    CHECK_EQ(twice_even('8').unwrap(), 16);
    // InvalidInput comes from code 22 in check_even, two calls down; the multiplication in
    // twice_even is not reached.
    CHECK(twice_even('7').unwrap_err().kind() == ErrorKind::InvalidInput);
    CHECK_EQ(two_digits('4', '2').unwrap(), 42);
    CHECK(two_digits('x', '2').unwrap_err().kind() == ErrorKind::InvalidData);
    CHECK(two_digits('4', 'y').unwrap_err().kind() == ErrorKind::InvalidData);
    CHECK_EQ(render<"{:?}">(check_even('4')), "Ok(())");
    CHECK_EQ(render<"{:?}">(check_even('x')), "Err(Kind(InvalidData))");
    // The one-word form: zero is success.
    io::Result<void> ok = check_even('2');
    usize word;
    // Copying the bytes reads the stored word without going through the Result interface or
    // breaking aliasing rules. Zero is free to mean success because even OS code 0 carries a
    // non-zero tag.
    __builtin_memcpy(&word, &ok, sizeof word);
    CHECK_EQ(word, usize{0});
    // odd has already been asked for its error above and must still hold it here, to be passed on
    // by the move.
    io::Result<void> moved = core::move(odd);
    CHECK(moved.is_err());
}

// A panic ends the process, so each unwrap runs in a child whose standard error is then searched
// for the message.
TEST_CASE(unwrap_of_an_error_panics_with_its_debug_form) {
    zt::ChildResult r = zt::run_in_child([] { check_even('5').unwrap(); });
    // Accepts either a non-zero exit status or an end by signal; only a normal exit with 0 counts
    // as no panic.
    CHECK(!(r.exited && r.status == 0));
    CHECK(zt::contains(r.err_str(),
                       "called `Result::unwrap()` on an `Err` value: Os { code: 22, kind: InvalidInput, message: "
                       "\"Invalid argument\" }"));
    // The reverse case: '6' succeeds, so asking for its error panics, and the empty success value
    // is shown as ().
    zt::ChildResult r2 = zt::run_in_child([] { (void)check_even('6').unwrap_err(); });
    CHECK(!(r2.exited && r2.status == 0));
    CHECK(zt::contains(r2.err_str(), "called `Result::unwrap_err()` on an `Ok` value: ()"));
}
