// zeph::io::Write<Self>: the byte-sink interface, with its provided
// operations; the Writer concept; DynWrite, an owned type-erased writer.
//
//     class Pipe : public zeph::io::Write<Pipe> {
//     public:
//         zeph::io::Result<core::usize> write(core::Slice<const core::u8> bytes);  // required
//         zeph::io::Result<void> flush();                                          // required
//     };
//     ZEPH_TRY(pipe.write_all(bytes));                        // provided
//     ZEPH_TRY(zeph::io::writeln<"{} {}">(pipe, n, name));  // formatted, checked
//
// The interface is a mixin: a writer derives from Write<itself> and defines
// `write` and `flush`; every provided operation (write_vectored,
// is_write_vectored, write_all, write_all_vectored, write_fmt, by_ref) comes
// from the mixin and calls through the concrete type, so a writer overrides
// one simply by defining a member of the same name. See zeph/io/read.hpp for
// the reasons behind this form, shared by all four interfaces.
//
// Provided behaviour:
// - write_vectored writes the first non-empty slice with one `write` (an
//   empty one if all are empty); is_write_vectored is false.
// - write_all loops on `write` until every byte is accepted: 0 accepted is
//   WriteZero "failed to write whole buffer"; Interrupted is retried; any
//   other error is returned (what was written stays written).
// - write_all_vectored does the same with write_vectored and advance_slices;
//   it rewrites the caller's slices in place (their contents afterwards are
//   unspecified).
// - write_fmt renders through the formatting engine into an adapter whose
//   write_str is write_all; the first I/O error that stops rendering is the
//   result (a later one replaces an earlier one), and a formatting failure
//   without any I/O error is Uncategorized "formatter error".
//
// A count above the length of the bytes handed to `write` is a broken
// contract of the writer: the looping operations check each count before
// they advance, and panic with the slice-range message rather than read
// past the buffer.
#pragma once

#include "alloc/boxed.hpp"
#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/write.hpp"
#include "core/meta.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/internal/interrupted.hpp"
#include "zeph/io/io_slice.hpp"

namespace zeph::io {

template <class Self> class Write;

// A writer: a type that derives from Write<itself> and has the two required
// operations.
template <class W>
concept Writer = __is_base_of(Write<W>, W) && requires(W& w, core::Slice<const core::u8> bytes) {
    { w.write(bytes) } -> core::same_as<Result<core::usize>>;
    { w.flush() } -> core::same_as<Result<void>>;
};

// The operations of a writer as plain functions over an erased pointer to
// it: the form in which the out-of-line cores (and DynWrite) reach a writer.
// Built from the concrete type's own members, so its overrides are kept.
struct WriteFns {
    Result<core::usize> (*write)(void* self, core::Slice<const core::u8> bytes);
    Result<core::usize> (*write_vectored)(void* self, core::Slice<const IoSlice> bufs);
    bool (*is_write_vectored)(const void* self);
    Result<void> (*flush)(void* self);
    Result<void> (*write_all)(void* self, core::Slice<const core::u8> bytes);
    Result<void> (*write_all_vectored)(void* self, core::Slice<IoSlice> bufs);
    Result<void> (*write_fmt)(void* self, const core::fmt::Arguments& args);

    template <class W> static constexpr WriteFns for_type();
};

namespace internal {

template <class W> struct WriteThunks {
    static Result<core::usize> write(void* self, core::Slice<const core::u8> bytes) {
        return static_cast<W*>(self)->write(bytes);
    }
    static Result<core::usize> write_vectored(void* self, core::Slice<const IoSlice> bufs) {
        return static_cast<W*>(self)->write_vectored(bufs);
    }
    static bool is_write_vectored(const void* self) { return static_cast<const W*>(self)->is_write_vectored(); }
    static Result<void> flush(void* self) { return static_cast<W*>(self)->flush(); }
    static Result<void> write_all(void* self, core::Slice<const core::u8> bytes) {
        return static_cast<W*>(self)->write_all(bytes);
    }
    static Result<void> write_all_vectored(void* self, core::Slice<IoSlice> bufs) {
        return static_cast<W*>(self)->write_all_vectored(bufs);
    }
    static Result<void> write_fmt(void* self, const core::fmt::Arguments& args) {
        return static_cast<W*>(self)->write_fmt(args);
    }
};

}  // namespace internal

template <class W> constexpr WriteFns WriteFns::for_type() {
    using T = internal::WriteThunks<W>;
    return WriteFns{&T::write,     &T::write_vectored,     &T::is_write_vectored, &T::flush,
                    &T::write_all, &T::write_all_vectored, &T::write_fmt};
}

// One constant table per writer type.
template <class W> inline constexpr WriteFns write_fns = WriteFns::for_type<W>();

namespace internal {

// The provided operations' bodies, once, over an erased writer.
ZEPH_EXPORT Result<void> default_write_all(void* self, const WriteFns& fns, core::Slice<const core::u8> bytes);
ZEPH_EXPORT Result<void> default_write_all_vectored(void* self, const WriteFns& fns, core::Slice<IoSlice> bufs);

// The text sink that write_fmt renders into. It keeps the I/O error that
// made a write_str fail; `finish` turns the rendering's outcome into the
// result.
class FmtAdapterBase : public core::fmt::Write {
public:
    ZEPH_EXPORT Result<void> finish(core::fmt::Result rendered);

protected:
    FmtAdapterBase() : error_(core::Ok()) {}
    ~FmtAdapterBase() = default;
    ZEPH_COLD core::fmt::Result fail(Result<void>&& error) {
        error_ = core::move(error);
        return core::fmt::Error{};
    }

    Result<void> error_;
};

// Per writer type, so that each piece reaches the writer's own write_all
// (a buffered writer's inline fast path) with one virtual call.
template <class W> class FmtAdapter final : public FmtAdapterBase {
public:
    explicit FmtAdapter(W& inner) : inner_(inner) {}
    core::fmt::Result write_str(core::Str text) override {
        Result<void> r = inner_.write_all(text.as_bytes());
        if (ZEPH_LIKELY(r.is_ok())) return core::fmt::Ok;
        return fail(core::move(r));
    }

private:
    W& inner_;
};

}  // namespace internal

template <class Self> class Write {
public:
    // Writes the first non-empty slice with one `write`.
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        for (const IoSlice& buf : bufs)
            if (!buf.is_empty()) return self().write(buf.as_slice());
        return self().write(core::Slice<const core::u8>());
    }
    bool is_write_vectored() const { return false; }

    // Writes every byte, retrying Interrupted; WriteZero when the writer
    // accepts nothing.
    Result<void> write_all(core::Slice<const core::u8> bytes) {
        return internal::default_write_all(&self(), write_fns<Self>, bytes);
    }
    // The same over slices, which it advances in place.
    Result<void> write_all_vectored(core::Slice<IoSlice> bufs) {
        return internal::default_write_all_vectored(&self(), write_fns<Self>, bufs);
    }
    // Renders a format request into this writer.
    Result<void> write_fmt(const core::fmt::Arguments& args) {
        internal::FmtAdapter<Self> adapter(self());
        return adapter.finish(core::fmt::write(adapter, args));
    }

    Self& by_ref() { return self(); }

protected:
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }
};

// Anything with the writers' write_fmt: a writer, a lock or handle of a
// standard stream, a boxed writer.
template <class W>
concept FormatWriter = requires(W& w, const core::fmt::Arguments& args) {
    { w.write_fmt(args) } -> core::same_as<Result<void>>;
};

// Writes format string S over `args` to `w` (checked at compile time, as
// for print): the writer's write_fmt, so a failed write is the result.
template <core::fmt::FixedString S, class W, class... Args>
requires FormatWriter<core::remove_reference_t<W>> Result<void> write(W&& w, const Args&... args) {
    return w.write_fmt(core::fmt::format_args<S>(args...));
}

// The same, then "\n".
template <core::fmt::FixedString S = "", class W, class... Args>
requires FormatWriter<core::remove_reference_t<W>> Result<void> writeln(W&& w, const Args&... args) {
    return w.write_fmt(core::fmt::format_args<core::fmt::WITH_NEWLINE<S>>(args...));
}

// The operation table of a boxed writer.
struct WriteVtable : ::alloc::boxed::VtableHeader {
    WriteFns fns;

    template <class W> static constexpr WriteVtable for_type() {
        return WriteVtable{::alloc::boxed::VtableHeader::for_type<W>(), WriteFns::for_type<W>()};
    }
};

// An owned writer of any type, on the heap: (data, table), two words. Every
// operation, the provided ones included, goes to the boxed type's own.
class DynWrite : public Write<DynWrite> {
public:
    template <class W>
    requires(Writer<core::remove_cvref_t<W>> && !__is_same(core::remove_cvref_t<W>, DynWrite)) static DynWrite
        new_(W&& writer) {
        return DynWrite(::alloc::boxed::DynBox<WriteVtable>::new_(core::forward<W>(writer)));
    }

    Result<core::usize> write(core::Slice<const core::u8> bytes) { return fns().write(data(), bytes); }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) { return fns().write_vectored(data(), bufs); }
    bool is_write_vectored() const { return fns().is_write_vectored(box_.data()); }
    Result<void> flush() { return fns().flush(data()); }
    Result<void> write_all(core::Slice<const core::u8> bytes) { return fns().write_all(data(), bytes); }
    Result<void> write_all_vectored(core::Slice<IoSlice> bufs) { return fns().write_all_vectored(data(), bufs); }
    Result<void> write_fmt(const core::fmt::Arguments& args) { return fns().write_fmt(data(), args); }

    // The boxed object, for code that knows its type.
    void* data() const { return box_.data(); }
    const WriteFns& fns() const { return box_.vtable().fns; }

private:
    explicit DynWrite(::alloc::boxed::DynBox<WriteVtable>&& box) : box_(core::move(box)) {}

    ::alloc::boxed::DynBox<WriteVtable> box_;
};

}  // namespace zeph::io
