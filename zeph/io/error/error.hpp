// zeph::io::Error, zeph::io::ErrorKind and zeph::io::Result<T>: how every
// operation of the OS layer reports a failure of the outside world.
//
//     zeph::io::Result<usize> n = fd.read(buf);
//     if (n.is_err() && n.unwrap_err_unchecked().kind() == zeph::io::ErrorKind::Interrupted) ...
//     return core::Err(zeph::io::Error::from_raw_os_error(22));         // EINVAL, no allocation
//     return core::Err(zeph::io::Error(zeph::io::ErrorKind::NotFound));  // a bare kind
//     return core::Err(ZEPH_CONST_IO_ERROR(zeph::io::ErrorKind::InvalidData, "bad header"));
//     return core::Err(zeph::io::Error::new_(zeph::io::ErrorKind::Other, "run-time detail"));
//     usize got = ZEPH_TRY(fd.read(buf));                                  // propagates
//
// An Error is one word, never zero. Its two low bits say what the rest is:
//   0b00  SimpleMessage  the address of a static {kind, message} record
//   0b01  Custom         the address (+1) of a heap {kind, boxed error}
//   0b10  Os             an errno value in the upper 32 bits
//   0b11  Simple         an ErrorKind in the upper 32 bits
// Only Custom allocates; the library builds it only where a message carries
// run-time detail. Errors are move-only (a Custom error owns its record).
//
// io::Result<void> is one word: zero for success, the error word otherwise.
// io::Result<T> is T beside an Error (two words for a word-sized T).
//
// Static message errors are records of a kind and a message, constant-
// initialized and never freed; ZEPH_CONST_IO_ERROR declares one where it is
// raised, and the records that several modules raise are named below
// (error::READ_EXACT_EOF, ...).
//
// A type is a custom error (an ErrorType) when it has Display and Debug
// forms; it may also have `core::Str description() const` and
// `core::Option<zeph::io::ErrorRef> source() const`. Text passed to new_
// becomes an error whose Display is that text and whose Debug is it quoted.
//
// Traps: a moved-from Error may only be assigned or destroyed. errno is per
// thread: last_os_error must run on the failing thread before anything else
// can change errno.
#pragma once

#include "alloc/boxed.hpp"
#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "core/try.hpp"

namespace alloc::ffi::c_str {
class NulError;
}

namespace zeph::io {

// The closed list of error categories, numbered as listed.
enum class ErrorKind : core::u8 {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    FilesystemQuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Other,
    Uncategorized,
};

inline constexpr core::usize ERROR_KIND_COUNT = 41;

// The Display text of a kind ("entity not found") and its Debug name
// ("NotFound").
ZEPH_EXPORT core::Str error_kind_description(ErrorKind kind);
ZEPH_EXPORT core::Str error_kind_name(ErrorKind kind);

class Error;
struct ErrorVtable;

// A borrowed error object of any ErrorType: what `source` hands out.
class ErrorRef {
public:
    constexpr ErrorRef(const void* data, const ErrorVtable* vtable) : data_(data), vtable_(vtable) {}

    inline core::fmt::Result display(core::fmt::Formatter& f) const;
    inline core::fmt::Result debug(core::fmt::Formatter& f) const;
    inline core::Str description() const;
    inline core::Option<ErrorRef> source() const;

    const void* data() const { return data_; }
    const ErrorVtable& vtable() const { return *vtable_; }

private:
    const void* data_;
    const ErrorVtable* vtable_;
};

namespace error {

template <class T>
concept HasDescription = requires(const T& e) {
    core::Str(e.description());
};
template <class T>
concept HasSource = requires(const T& e) {
    { e.source() } -> core::same_as<core::Option<ErrorRef>>;
};

// Text, which new_ wraps into a StringError rather than boxing as it is.
template <class T>
concept TextLike = core::is_constructible_v<core::Str, T> || __is_same(core::remove_cvref_t<T>, const char*) ||
                   __is_same(core::remove_cvref_t<T>, char*) ||
                   __is_same(core::remove_cvref_t<T>, ::alloc::string::String);

// The text of `description` for an error type that defines none.
inline constexpr core::Str DEFAULT_DESCRIPTION = "description() is deprecated; use Display";

}  // namespace error

// Whether T can be boxed as the inner error of a Custom error.
template <class T>
concept ErrorType = core::fmt::implements<core::fmt::Display, T> && core::fmt::implements<core::fmt::Debug, T>;

// The operation table of a boxed error: the box header, then the error
// interface.
struct ErrorVtable : ::alloc::boxed::VtableHeader {
    core::fmt::FormatFn display;
    core::fmt::FormatFn debug;
    core::Str (*description)(const void* self);
    core::Option<ErrorRef> (*source)(const void* self);

    template <class T> static constexpr ErrorVtable for_type() {
        return ErrorVtable{
            ::alloc::boxed::VtableHeader::for_type<T>(),
            [](const void* self, core::fmt::Formatter& f) {
                return core::fmt::Display<T>::fmt(*static_cast<const T*>(self), f);
            },
            [](const void* self, core::fmt::Formatter& f) {
                return core::fmt::Debug<T>::fmt(*static_cast<const T*>(self), f);
            },
            []([[maybe_unused]] const void* self) -> core::Str {
                if constexpr (error::HasDescription<T>)
                    return static_cast<const T*>(self)->description();
                else
                    return error::DEFAULT_DESCRIPTION;
            },
            []([[maybe_unused]] const void* self) -> core::Option<ErrorRef> {
                if constexpr (error::HasSource<T>)
                    return static_cast<const T*>(self)->source();
                else
                    return core::None;
            },
        };
    }
};

inline core::fmt::Result ErrorRef::display(core::fmt::Formatter& f) const { return vtable_->display(data_, f); }
inline core::fmt::Result ErrorRef::debug(core::fmt::Formatter& f) const { return vtable_->debug(data_, f); }
inline core::Str ErrorRef::description() const { return vtable_->description(data_); }
inline core::Option<ErrorRef> ErrorRef::source() const { return vtable_->source(data_); }

// An owned error object of any ErrorType.
using DynError = ::alloc::boxed::DynBox<ErrorVtable>;

namespace error {

// The error object that text becomes: Display is the text, Debug the text
// quoted, description the text.
class StringError {
public:
    explicit StringError(::alloc::string::String text) : text_(core::move(text)) {}
    core::Str description() const { return text_.as_str(); }
    const ::alloc::string::String& text() const { return text_; }

private:
    ::alloc::string::String text_;
};

// A static, immutable kind and message. Aligned to 8 so that the tag bits
// of its address are zero.
struct alignas(8) SimpleMessage {
    ErrorKind kind;
    core::Str message;

    static constexpr SimpleMessage new_(ErrorKind kind, core::Str message) { return SimpleMessage{kind, message}; }
};

// The heap record of a Custom error.
struct Custom {
    ErrorKind kind;
    DynError error;
};

inline constexpr core::usize TAG_MASK = 0b11;
inline constexpr core::usize TAG_SIMPLE_MESSAGE = 0b00;
inline constexpr core::usize TAG_CUSTOM = 0b01;
inline constexpr core::usize TAG_OS = 0b10;
inline constexpr core::usize TAG_SIMPLE = 0b11;

// The unpacked word.
struct ErrorData {
    enum class Tag : core::u8 { Os, Simple, SimpleMessage, Custom };
    Tag tag;
    union {
        core::i32 code;                // Os
        ErrorKind kind;                // Simple
        const SimpleMessage* message;  // SimpleMessage
        Custom* custom;                // Custom
    };

    static constexpr ErrorData os(core::i32 c) {
        ErrorData d{Tag::Os, {}};
        d.code = c;
        return d;
    }
    static constexpr ErrorData simple(ErrorKind k) {
        ErrorData d{Tag::Simple, {}};
        d.kind = k;
        return d;
    }
    static constexpr ErrorData simple_message(const SimpleMessage* m) {
        ErrorData d{Tag::SimpleMessage, {}};
        d.message = m;
        return d;
    }
    static constexpr ErrorData custom_(Custom* c) {
        ErrorData d{Tag::Custom, {}};
        d.custom = c;
        return d;
    }
};

// The packed word. Owns the Custom record it may point to only through the
// Error that holds it.
class Repr {
public:
    static Repr new_(ErrorData data) {
        switch (data.tag) {
            case ErrorData::Tag::Os: return new_os(data.code);
            case ErrorData::Tag::Simple: return new_simple(data.kind);
            case ErrorData::Tag::SimpleMessage: return new_simple_message(*data.message);
            case ErrorData::Tag::Custom: return new_custom(data.custom);
        }
        __builtin_unreachable();
    }
    static constexpr Repr new_os(core::i32 code) {
        return Repr((static_cast<core::usize>(static_cast<core::u32>(code)) << 32) | TAG_OS);
    }
    static constexpr Repr new_simple(ErrorKind kind) {
        return Repr((static_cast<core::usize>(kind) << 32) | TAG_SIMPLE);
    }
    static Repr new_simple_message(const SimpleMessage& message) {
        return Repr(reinterpret_cast<core::usize>(&message) | TAG_SIMPLE_MESSAGE);
    }
    static Repr new_custom(Custom* custom) { return Repr(reinterpret_cast<core::usize>(custom) | TAG_CUSTOM); }
    static constexpr Repr from_bits(core::usize bits) { return Repr(bits); }

    constexpr core::usize bits() const { return bits_; }
    constexpr core::usize tag() const { return bits_ & TAG_MASK; }
    constexpr core::i32 os_code() const { return static_cast<core::i32>(static_cast<core::u32>(bits_ >> 32)); }
    constexpr ErrorKind simple_kind() const { return static_cast<ErrorKind>(static_cast<core::u8>(bits_ >> 32)); }
    const SimpleMessage* simple_message() const { return reinterpret_cast<const SimpleMessage*>(bits_); }
    Custom* custom() const { return reinterpret_cast<Custom*>(bits_ & ~TAG_MASK); }

    ErrorData data() const { return decode_repr(*this); }
    static ErrorData decode_repr(Repr repr) {
        switch (repr.tag()) {
            case TAG_OS: return ErrorData::os(repr.os_code());
            case TAG_SIMPLE: return ErrorData::simple(repr.simple_kind());
            case TAG_SIMPLE_MESSAGE: return ErrorData::simple_message(repr.simple_message());
            default: return ErrorData::custom_(repr.custom());
        }
    }

private:
    explicit constexpr Repr(core::usize bits) : bits_(bits) {}
    core::usize bits_;
};

}  // namespace error

using error::SimpleMessage;

class Error {
public:
    // Os with the calling thread's errno.
    ZEPH_EXPORT static Error last_os_error();
    // Os with `code`; any value is accepted.
    static constexpr Error from_raw_os_error(core::i32 code) { return Error(error::Repr::new_os(code)); }
    // Simple: the kind alone.
    constexpr Error(ErrorKind kind) : repr_(error::Repr::new_simple(kind)) {}
    // SimpleMessage: a record that lives for the whole program.
    static Error from_static_message(const SimpleMessage& message) {
        return Error(error::Repr::new_simple_message(message));
    }
    // The static InvalidInput "data provided contains a nul byte"; the nul
    // error (and its bytes) are released.
    ZEPH_EXPORT static Error from(::alloc::ffi::c_str::NulError&& nul);

    // Custom: `kind` with an owned error object. Text becomes a StringError.
    template <class E>
    requires(ErrorType<core::remove_cvref_t<E>> && !error::TextLike<E> &&
             !__is_same(core::remove_cvref_t<E>, DynError)) static Error new_(ErrorKind kind, E&& error) {
        return _new(kind, DynError::new_(core::forward<E>(error)));
    }
    static Error new_(ErrorKind kind, DynError&& error) { return _new(kind, core::move(error)); }
    ZEPH_EXPORT static Error new_(ErrorKind kind, core::Str text);
    ZEPH_EXPORT static Error new_(ErrorKind kind, ::alloc::string::String&& text);
    // Allocates the Custom record and tags it.
    ZEPH_EXPORT static Error _new(ErrorKind kind, DynError&& error);

    constexpr Error(Error&& other) : repr_(other.repr_) { other.repr_ = error::Repr::from_bits(0); }
    constexpr Error& operator=(Error&& other) {
        if (this != &other) {
            destroy();
            repr_ = other.repr_;
            other.repr_ = error::Repr::from_bits(0);
        }
        return *this;
    }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    constexpr ~Error() { destroy(); }

    // The category: decode_error_kind of the code for Os, the stored kind
    // otherwise.
    ZEPH_EXPORT ErrorKind kind() const;
    // kind() == Interrupted, without the table lookup: an Os error is
    // Interrupted exactly when its code is EINTR (4).
    bool is_interrupted() const {
        switch (repr_.tag()) {
            case error::TAG_OS: return repr_.os_code() == 4;
            case error::TAG_SIMPLE: return repr_.simple_kind() == ErrorKind::Interrupted;
            case error::TAG_SIMPLE_MESSAGE: return repr_.simple_message()->kind == ErrorKind::Interrupted;
            default: return repr_.custom()->kind == ErrorKind::Interrupted;
        }
    }
    // The code of an Os error.
    core::Option<core::i32> raw_os_error() const {
        if (repr_.tag() == error::TAG_OS) return repr_.os_code();
        return core::None;
    }
    // The inner object of a Custom error.
    core::Option<ErrorRef> get_ref() const {
        if (repr_.tag() != error::TAG_CUSTOM) return core::None;
        const DynError& e = repr_.custom()->error;
        return ErrorRef(e.data(), &e.vtable());
    }
    core::Option<DynError&> get_mut() {
        if (repr_.tag() != error::TAG_CUSTOM) return core::None;
        return core::Option<DynError&>(repr_.custom()->error);
    }
    // Consumes the error; the inner object of a Custom error, else None.
    ZEPH_EXPORT core::Option<DynError> into_inner() &&;

    // The error interface.
    ZEPH_EXPORT core::Str description() const;
    core::Option<ErrorRef> source() const { return get_ref(); }
    core::Option<ErrorRef> cause() const { return get_ref(); }

    error::Repr repr() const { return repr_; }
    error::ErrorData data() const { return repr_.data(); }

private:
    friend class core::result::Result<void, Error>;
    explicit constexpr Error(error::Repr repr) : repr_(repr) {}

    constexpr void destroy() {
        if (repr_.tag() == error::TAG_CUSTOM) drop_custom(repr_.custom());
    }
    ZEPH_EXPORT static void drop_custom(error::Custom* custom);

    error::Repr repr_;
};

static_assert(sizeof(Error) == 8, "an io::Error is one word");

template <class T> using Result = core::Result<T, Error>;

// Rendering (exported workers of the Display and Debug forms below).
ZEPH_EXPORT core::fmt::Result display_error(const Error& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_error(const Error& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_simple_message(const SimpleMessage& m, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_custom(const error::Custom& c, core::fmt::Formatter& f);

namespace error {

// Static message errors raised by several modules: one record each in the
// library, constant-initialized.
ZEPH_EXPORT extern const SimpleMessage INVALID_NUL_BYTE;  // InvalidInput "data provided contains a nul byte"
ZEPH_EXPORT extern const SimpleMessage WRITE_ALL_EOF;     // WriteZero "failed to write whole buffer"
ZEPH_EXPORT extern const SimpleMessage READ_EXACT_EOF;    // UnexpectedEof "failed to fill whole buffer"
ZEPH_EXPORT extern const SimpleMessage INVALID_UTF8;      // InvalidData "stream did not contain valid UTF-8"
ZEPH_EXPORT extern const SimpleMessage FORMATTER_ERROR;   // Uncategorized "formatter error"
ZEPH_EXPORT extern const SimpleMessage INVALID_ARGUMENT;  // InvalidInput "invalid argument"

}  // namespace error

}  // namespace zeph::io

// ZEPH_CONST_IO_ERROR(kind, "message"): an io::Error of a static record made
// at build time; allocates nothing.
#define ZEPH_CONST_IO_ERROR(kind, message)                                   \
    ([]() -> ::zeph::io::Error {                                             \
        static constexpr ::zeph::io::SimpleMessage zeph_const_io_error_ =    \
            ::zeph::io::SimpleMessage::new_((kind), (message));              \
        return ::zeph::io::Error::from_static_message(zeph_const_io_error_); \
    }())

// io::Result<void> as one word: the error word, zero for success.
template <> class [[nodiscard]] core::result::Result<void, zeph::io::Error> {
    using E = zeph::io::Error;

public:
    using value_type = void;
    using error_type = E;

    constexpr Result(OkValue<void>) : error_(zeph::io::error::Repr::from_bits(0)) {}
    template <class F>
    requires is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : error_(core::forward<F>(err.error)) {}

    Result(Result&& other) = default;
    Result& operator=(Result&& other) = default;
    ~Result() = default;

    constexpr bool is_ok() const { return error_.repr_.bits() == 0; }
    constexpr bool is_err() const { return error_.repr_.bits() != 0; }

    void unwrap(std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(is_err())) fail_with_error(internal::UNWRAP_ON_ERR, caller);
    }
    void expect(Str message, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(is_err())) fail_with_error(message, caller);
    }
    E& unwrap_err(std::source_location caller = std::source_location::current()) & {
        if (ZEPH_UNLIKELY(is_ok())) fail_with_unit(internal::UNWRAP_ERR_ON_OK, caller);
        return error_;
    }
    const E& unwrap_err(std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_ok())) fail_with_unit(internal::UNWRAP_ERR_ON_OK, caller);
        return error_;
    }
    E unwrap_err(std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(is_ok())) fail_with_unit(internal::UNWRAP_ERR_ON_OK, caller);
        return core::move(error_);
    }
    const E& expect_err(Str message, std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_ok())) fail_with_unit(message, caller);
        return error_;
    }

    E& unwrap_err_unchecked() & { return error_; }
    const E& unwrap_err_unchecked() const& { return error_; }
    E&& unwrap_err_unchecked() && { return core::move(error_); }

    Option<E> err() && {
        if (is_ok()) return Option<E>();
        return Option<E>(core::move(error_));
    }
    template <class F> auto map_err(F&& f) && {
        using G = remove_cvref_t<decltype(core::forward<F>(f)(core::move(error_)))>;
        if (is_ok()) return Result<void, G>(OkValue<void>{});
        return Result<void, G>(ErrValue<G>{core::forward<F>(f)(core::move(error_))});
    }

    ErrValue<E> propagate_err() && { return ErrValue<E>{core::move(error_)}; }
    constexpr void release_value() && {}

private:
    [[noreturn]] void fail_with_error(Str message, std::source_location caller) const {
        unwrap_failed(message, internal::debug_argument<E>(error_), caller);
    }
    [[noreturn]] ZEPH_COLD void fail_with_unit(Str message, std::source_location caller) const {
        unwrap_failed(message, fmt::ArgumentV1{nullptr, &internal::debug_unit}, caller);
    }

    E error_;
};

static_assert(sizeof(zeph::io::Result<void>) == 8, "io::Result<void> is one word");
static_assert(sizeof(zeph::io::Result<core::usize>) == 16, "io::Result<usize> is two words");

template <> struct core::fmt::Display<zeph::io::ErrorKind> {
    static Result fmt(zeph::io::ErrorKind kind, Formatter& f) {
        return f.write_str(zeph::io::error_kind_description(kind));
    }
};
template <> struct core::fmt::Debug<zeph::io::ErrorKind> {
    static Result fmt(zeph::io::ErrorKind kind, Formatter& f) { return f.write_str(zeph::io::error_kind_name(kind)); }
};
template <> struct core::fmt::Display<zeph::io::Error> {
    static Result fmt(const zeph::io::Error& e, Formatter& f) { return zeph::io::display_error(e, f); }
};
template <> struct core::fmt::Debug<zeph::io::Error> {
    static Result fmt(const zeph::io::Error& e, Formatter& f) { return zeph::io::debug_error(e, f); }
};
template <> struct core::fmt::Debug<zeph::io::SimpleMessage> {
    static Result fmt(const zeph::io::SimpleMessage& m, Formatter& f) { return zeph::io::debug_simple_message(m, f); }
};
template <> struct core::fmt::Debug<zeph::io::error::Custom> {
    static Result fmt(const zeph::io::error::Custom& c, Formatter& f) { return zeph::io::debug_custom(c, f); }
};
template <> struct core::fmt::Display<zeph::io::ErrorRef> {
    static Result fmt(zeph::io::ErrorRef e, Formatter& f) { return e.display(f); }
};
template <> struct core::fmt::Debug<zeph::io::ErrorRef> {
    static Result fmt(zeph::io::ErrorRef e, Formatter& f) { return e.debug(f); }
};
template <> struct core::fmt::Display<zeph::io::DynError> {
    static Result fmt(const zeph::io::DynError& e, Formatter& f) { return e.vtable().display(e.data(), f); }
};
template <> struct core::fmt::Debug<zeph::io::DynError> {
    static Result fmt(const zeph::io::DynError& e, Formatter& f) { return e.vtable().debug(e.data(), f); }
};
template <> struct core::fmt::Display<zeph::io::error::StringError> {
    static Result fmt(const zeph::io::error::StringError& e, Formatter& f) {
        return Display<::alloc::string::String>::fmt(e.text(), f);
    }
};
template <> struct core::fmt::Debug<zeph::io::error::StringError> {
    static Result fmt(const zeph::io::error::StringError& e, Formatter& f) {
        return Debug<::alloc::string::String>::fmt(e.text(), f);
    }
};
