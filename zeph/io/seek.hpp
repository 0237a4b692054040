// zeph::io::Seek<Self>: streams with a movable position; SeekFrom.
//
//     core::u64 len = ZEPH_TRY(file.stream_len());
//     ZEPH_TRY(file.seek(zeph::io::SeekFrom::End(-16)));
//     ZEPH_TRY(file.rewind());
//
// A seekable type derives from Seek<itself> and defines
// `seek(SeekFrom) -> Result<u64>` (the new position from the start); the
// mixin provides, each overridable by a member of the same name:
//   rewind()           seek(Start(0)), the position discarded
//   stream_position()  seek(Current(0))
//   stream_len()       seek(Current(0)) remembered, seek(End(0)) is the
//                      length, then back to Start(old) if the two differ
//   seek_relative(n)   seek(Current(n)), the position discarded
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/num.hpp"
#include "core/meta.hpp"
#include "core/try.hpp"
#include "zeph/io/error/error.hpp"

namespace zeph::io {

// Where a seek is measured from: Start(u64), End(i64) or Current(i64).
class SeekFrom {
public:
    enum class Tag : core::u8 { Start, End, Current };

    static constexpr SeekFrom Start(core::u64 offset) { return SeekFrom(Tag::Start, offset); }
    static constexpr SeekFrom End(core::i64 offset) { return SeekFrom(Tag::End, static_cast<core::u64>(offset)); }
    static constexpr SeekFrom Current(core::i64 offset) {
        return SeekFrom(Tag::Current, static_cast<core::u64>(offset));
    }

    constexpr Tag tag() const { return tag_; }
    // The offset of Start.
    constexpr core::u64 start_offset() const { return value_; }
    // The offset of End and Current.
    constexpr core::i64 relative_offset() const { return static_cast<core::i64>(value_); }

    friend constexpr bool operator==(SeekFrom a, SeekFrom b) { return a.tag_ == b.tag_ && a.value_ == b.value_; }

private:
    constexpr SeekFrom(Tag tag, core::u64 value) : tag_(tag), value_(value) {}

    Tag tag_;
    core::u64 value_;
};

template <class Self> class Seek;

// A seekable type: derives from Seek<itself> and has `seek`.
template <class S>
concept Seeker = __is_base_of(Seek<S>, S) && requires(S& s, SeekFrom pos) {
    { s.seek(pos) } -> core::same_as<Result<core::u64>>;
};

template <class Self> class Seek {
public:
    Result<void> rewind() {
        ZEPH_TRY(self().seek(SeekFrom::Start(0)));
        return core::Ok();
    }
    Result<core::u64> stream_position() { return self().seek(SeekFrom::Current(0)); }
    Result<core::u64> stream_len() {
        core::u64 old = ZEPH_TRY(self().seek(SeekFrom::Current(0)));
        core::u64 len = ZEPH_TRY(self().seek(SeekFrom::End(0)));
        if (old != len) ZEPH_TRY(self().seek(SeekFrom::Start(old)));
        return core::Ok(len);
    }
    Result<void> seek_relative(core::i64 offset) {
        ZEPH_TRY(self().seek(SeekFrom::Current(offset)));
        return core::Ok();
    }

protected:
    Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::io::SeekFrom> {
    static Result fmt(zeph::io::SeekFrom pos, Formatter& f) {
        switch (pos.tag()) {
            case zeph::io::SeekFrom::Tag::Start: return f.debug_tuple_field1_finish("Start", pos.start_offset());
            case zeph::io::SeekFrom::Tag::End: return f.debug_tuple_field1_finish("End", pos.relative_offset());
            case zeph::io::SeekFrom::Tag::Current: return f.debug_tuple_field1_finish("Current", pos.relative_offset());
        }
        __builtin_unreachable();
    }
};
