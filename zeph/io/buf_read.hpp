// zeph::io::BufRead<Self>: readers with an internal buffer, and the line
// and record operations built on it (read_until, read_line, lines, split).
//
//     for (auto& line : reader.lines()) {          // io::Result<String> each
//         use(ZEPH_TRY(core::move(line)).as_str());  // without "\n" or "\r\n"
//     }
//     ::alloc::string::String s;
//     core::usize n = ZEPH_TRY(reader.read_line(s));  // keeps the "\n"; 0 at the end
//
// A buffered reader derives from BufRead<itself> and defines
//   fill_buf() -> Result<Slice<const u8>>   the buffered bytes, reading more
//                                            only when none are buffered
//   consume(n)                              marks n of them as used
// and gets, each overridable by a member of the same name:
//   has_data_left()        fill_buf is not empty
//   read_until(d, vec)     appends up to and including delimiter d (or to the
//                          end); returns the count; Interrupted is retried
//   read_line(string)      read_until '\n' under the UTF-8 guard: bytes that
//                          are not valid UTF-8 are removed again and the
//                          result is InvalidData "stream did not contain
//                          valid UTF-8" (a read error is returned as is)
//   lines(), split(d)      iterators of Option<Result<String or Vec<u8>>>
//                          through next(), also usable in a range-for
// On an lvalue, lines() and split() borrow the reader; on an rvalue they
// take it over.
//
// Guard and append_to_string are the UTF-8 guard shared with read_to_string.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/try.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/internal/interrupted.hpp"

namespace zeph::io {

template <class Self> class BufRead;

// A buffered reader: derives from BufRead<itself> and has the two required
// operations.
template <class B>
concept BufferedReader = __is_base_of(BufRead<B>, B) && requires(B& b, core::usize n) {
    { b.fill_buf() } -> core::same_as<Result<core::Slice<const core::u8>>>;
    b.consume(n);
};

// Holds a byte buffer and a length; its destructor truncates the buffer to
// that length, so a failure (or unwinding) while bytes are appended to a
// String's buffer never leaves invalid UTF-8 in it.
class Guard {
public:
    Guard(::alloc::vec::Vec<core::u8>& buf, core::usize len) : buf(buf), len(len) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { buf.truncate(len); }

    ::alloc::vec::Vec<core::u8>& buf;
    core::usize len;
};

// Runs `append(context, bytes)` on the string's bytes and keeps what it
// appended only if that is valid UTF-8; otherwise the string is as it was
// and the result is the append's error, or InvalidData if it succeeded.
using AppendFn = Result<core::usize> (*)(void* context, ::alloc::vec::Vec<core::u8>& bytes);
ZEPH_EXPORT Result<core::usize> append_to_string(::alloc::string::String& buf, void* context, AppendFn append);

// The operations of a buffered reader over an erased pointer to it.
struct BufReadFns {
    Result<core::Slice<const core::u8>> (*fill_buf)(void* self);
    void (*consume)(void* self, core::usize n);
    Result<core::usize> (*read_until)(void* self, core::u8 delimiter, ::alloc::vec::Vec<core::u8>& buf);

    template <class B> static constexpr BufReadFns for_type();
};

namespace internal {

template <class B> struct BufReadThunks {
    static Result<core::Slice<const core::u8>> fill_buf(void* self) { return static_cast<B*>(self)->fill_buf(); }
    static void consume(void* self, core::usize n) { static_cast<B*>(self)->consume(n); }
    static Result<core::usize> read_until(void* self, core::u8 delimiter, ::alloc::vec::Vec<core::u8>& buf) {
        return static_cast<B*>(self)->read_until(delimiter, buf);
    }
};

ZEPH_EXPORT Result<core::usize> default_read_until(void* self, const BufReadFns& fns, core::u8 delimiter,
                                                   ::alloc::vec::Vec<core::u8>& buf);
ZEPH_EXPORT Result<core::usize> default_read_line(void* self, const BufReadFns& fns, ::alloc::string::String& buf);

// Strips one "\n" and then, if present, one "\r" before it.
ZEPH_EXPORT void strip_line_ending(::alloc::string::String& line);

// A range-for over anything with `Option<Item> next()`: begin() takes the
// first item, ++ the next, and the range ends at the first None.
struct NextEnd {};
template <class Iter, class Item> class NextIterator {
public:
    explicit NextIterator(Iter& iter) : iter_(&iter), current_(iter.next()) {}
    Item& operator*() { return current_.unwrap_unchecked(); }
    NextIterator& operator++() {
        current_ = iter_->next();
        return *this;
    }
    friend bool operator==(const NextIterator& i, NextEnd) { return i.current_.is_none(); }

private:
    Iter* iter_;
    core::Option<Item> current_;
};

}  // namespace internal

template <class B> constexpr BufReadFns BufReadFns::for_type() {
    using T = internal::BufReadThunks<B>;
    return BufReadFns{&T::fill_buf, &T::consume, &T::read_until};
}

template <class B> inline constexpr BufReadFns buf_read_fns = BufReadFns::for_type<B>();

template <class B> class Lines;
template <class B> class Split;

template <class Self> class BufRead {
public:
    Result<bool> has_data_left() {
        core::Slice<const core::u8> available = ZEPH_TRY(self().fill_buf());
        return core::Ok(!available.is_empty());
    }
    Result<core::usize> read_until(core::u8 delimiter, ::alloc::vec::Vec<core::u8>& buf) {
        return internal::default_read_until(&self(), buf_read_fns<Self>, delimiter, buf);
    }
    Result<core::usize> read_line(::alloc::string::String& buf) {
        return internal::default_read_line(&self(), buf_read_fns<Self>, buf);
    }

    Lines<Self&> lines() & { return Lines<Self&>(self()); }
    Lines<Self> lines() && { return Lines<Self>(core::move(self())); }
    Split<Self&> split(core::u8 delimiter) & { return Split<Self&>(self(), delimiter); }
    Split<Self> split(core::u8 delimiter) && { return Split<Self>(core::move(self()), delimiter); }

protected:
    Self& self() { return static_cast<Self&>(*this); }
};

// The lines of a buffered reader, each a new String without its line ending.
template <class B> class Lines {
public:
    explicit Lines(B&& reader) : reader_(core::forward<B>(reader)) {}

    // None at the end of the stream; an error is an item.
    core::Option<Result<::alloc::string::String>> next() {
        ::alloc::string::String line;
        Result<core::usize> r = reader_.read_line(line);
        if (r.is_err()) return Result<::alloc::string::String>(core::Err(core::move(r).unwrap_err_unchecked()));
        if (r.unwrap_unchecked() == 0) return core::None;
        internal::strip_line_ending(line);
        return Result<::alloc::string::String>(core::Ok(core::move(line)));
    }

    internal::NextIterator<Lines, Result<::alloc::string::String>> begin() {
        return internal::NextIterator<Lines, Result<::alloc::string::String>>(*this);
    }
    internal::NextEnd end() { return {}; }

    core::remove_reference_t<B>& get_mut() { return reader_; }

private:
    B reader_;
};

// The records of a buffered reader between delimiters, each a new byte
// vector without its delimiter.
template <class B> class Split {
public:
    Split(B&& reader, core::u8 delimiter) : reader_(core::forward<B>(reader)), delimiter_(delimiter) {}

    core::Option<Result<::alloc::vec::Vec<core::u8>>> next() {
        ::alloc::vec::Vec<core::u8> record;
        Result<core::usize> r = reader_.read_until(delimiter_, record);
        if (r.is_err()) return Result<::alloc::vec::Vec<core::u8>>(core::Err(core::move(r).unwrap_err_unchecked()));
        if (r.unwrap_unchecked() == 0) return core::None;
        if (record.as_slice().get_unchecked(record.len() - 1) == delimiter_) record.truncate(record.len() - 1);
        return Result<::alloc::vec::Vec<core::u8>>(core::Ok(core::move(record)));
    }

    internal::NextIterator<Split, Result<::alloc::vec::Vec<core::u8>>> begin() {
        return internal::NextIterator<Split, Result<::alloc::vec::Vec<core::u8>>>(*this);
    }
    internal::NextEnd end() { return {}; }

    core::remove_reference_t<B>& get_mut() { return reader_; }

private:
    B reader_;
    core::u8 delimiter_;
};

}  // namespace zeph::io
