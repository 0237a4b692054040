// core::fmt::Formatter and the driver core::fmt::write.
//
// A Formatter carries one placeholder's settings (flags, fill, alignment,
// width, precision) and the sink. Renderers read the settings and write
// through the padding primitives:
//   pad                 text, with precision as truncation; left-aligned
//   pad_integral        sign, radix prefix and digits; right-aligned
//   pad_number_parts    a core::num::fmt::Formatted number; right-aligned
// A renderer that changes settings temporarily restores them before it
// returns. The engine never allocates.
//
// The Debug builders (debug_struct, debug_tuple, debug_list, debug_set,
// debug_map and the one-call debug_*_fieldN_finish forms) are declared here
// and described in core/fmt/builders.hpp; include that header to use them.
#pragma once

#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/error.hpp"
#include "core/fmt/write.hpp"
#include "core/lang/source_location.hpp"
#include "core/num/fmt.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::fmt {

class DebugValue;
namespace builders {
class DebugStruct;
class DebugTuple;
class DebugList;
class DebugSet;
class DebugMap;
}  // namespace builders

// Renders `args` into `sink`. Stops at the first error, leaving what was
// written so far.
ZEPH_EXPORT Result write(Write& sink, const Arguments& args);

// The same for a sink that does not derive from Write.
template <DirectSink W> Result write(W& sink, const Arguments& args) {
    SinkAdapter<W> adapter(sink);
    return core::fmt::write(adapter, args);
}

class Formatter final : public Write {
public:
    explicit Formatter(Write& sink) : flags_(0), fill_(U' '), align_(), width_(), precision_(), buf_(&sink) {}
    static Formatter new_(Write& sink) { return Formatter(sink); }

    Formatter(const Formatter&) = default;
    Formatter& operator=(const Formatter&) = default;
    ~Formatter() = default;

    // Padding primitives.
    ZEPH_EXPORT Result pad(Str text);
    ZEPH_EXPORT Result pad_integral(bool is_nonnegative, Str prefix, Str digits);
    ZEPH_EXPORT Result pad_number_parts(const core::num::fmt::Formatted& formatted);
    ZEPH_EXPORT Result write_number_parts(const core::num::fmt::Formatted& formatted);

    // Unpadded output. The Write operations forward to the sink.
    Result write_str(Str text) override { return buf_->write_str(text); }
    Result write_char(char_ c) override { return buf_->write_char(c); }
    // A nested request starts from fresh settings.
    Result write_fmt(const Arguments& args) override { return core::fmt::write(*buf_, args); }

    // Settings.
    u32 flags() const { return flags_; }
    char_ fill() const { return fill_; }
    Option<Alignment> align() const { return align_; }
    Option<usize> width() const { return width_; }
    Option<usize> precision() const { return precision_; }
    bool sign_plus() const { return flag(FLAG_SIGN_PLUS); }
    bool sign_minus() const { return flag(FLAG_SIGN_MINUS); }
    bool alternate() const { return flag(FLAG_ALTERNATE); }
    bool sign_aware_zero_pad() const { return flag(FLAG_SIGN_AWARE_ZERO_PAD); }
    bool debug_lower_hex() const { return flag(FLAG_DEBUG_LOWER_HEX); }
    bool debug_upper_hex() const { return flag(FLAG_DEBUG_UPPER_HEX); }

    // For renderers that adjust settings (and must restore them).
    void set_flags(u32 flags) { flags_ = flags; }
    void set_fill(char_ fill) { fill_ = fill; }
    void set_align(Option<Alignment> align) { align_ = align; }
    void set_width(Option<usize> width) { width_ = width; }
    void set_precision(Option<usize> precision) { precision_ = precision; }
    Write& buf() const { return *buf_; }
    // A formatter with these settings over another sink.
    Formatter with_buf(Write& sink) const {
        Formatter f = *this;
        f.buf_ = &sink;
        return f;
    }

    // Debug builders (core/fmt/builders.hpp). Each writes its opening text
    // at once: the name, "[" or "{".
    ZEPH_EXPORT builders::DebugStruct debug_struct(Str name);
    ZEPH_EXPORT builders::DebugTuple debug_tuple(Str name);
    ZEPH_EXPORT builders::DebugList debug_list();
    ZEPH_EXPORT builders::DebugSet debug_set();
    ZEPH_EXPORT builders::DebugMap debug_map();

    // debug_struct(name), then field(name_i, value_i) for each pair, then finish().
    ZEPH_EXPORT Result debug_struct_field1_finish(Str name, Str name1, DebugValue value1);
    ZEPH_EXPORT Result debug_struct_field2_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2);
    ZEPH_EXPORT Result debug_struct_field3_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2,
                                                  Str name3, DebugValue value3);
    ZEPH_EXPORT Result debug_struct_field4_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2,
                                                  Str name3, DebugValue value3, Str name4, DebugValue value4);
    ZEPH_EXPORT Result debug_struct_field5_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2,
                                                  Str name3, DebugValue value3, Str name4, DebugValue value4, Str name5,
                                                  DebugValue value5);
    // The same over parallel views; panics (an equality assertion, at the
    // caller's position) when their lengths differ.
    ZEPH_EXPORT Result debug_struct_fields_finish(Str name, Slice<const Str> names, Slice<const DebugValue> values,
                                                  std::source_location caller = std::source_location::current());

    // debug_tuple(name), then field(value_i) for each value, then finish().
    ZEPH_EXPORT Result debug_tuple_field1_finish(Str name, DebugValue value1);
    ZEPH_EXPORT Result debug_tuple_field2_finish(Str name, DebugValue value1, DebugValue value2);
    ZEPH_EXPORT Result debug_tuple_field3_finish(Str name, DebugValue value1, DebugValue value2, DebugValue value3);
    ZEPH_EXPORT Result debug_tuple_field4_finish(Str name, DebugValue value1, DebugValue value2, DebugValue value3,
                                                 DebugValue value4);
    ZEPH_EXPORT Result debug_tuple_field5_finish(Str name, DebugValue value1, DebugValue value2, DebugValue value3,
                                                 DebugValue value4, DebugValue value5);
    ZEPH_EXPORT Result debug_tuple_fields_finish(Str name, Slice<const DebugValue> values);

private:
    bool flag(FlagV1 bit) const { return (flags_ >> bit) & 1; }

    // Writes the fill before the content and returns how much goes after.
    struct PostPadding {
        char_ fill;
        usize count;
        bool failed;
        Result write(Formatter& f) const;
    };
    PostPadding padding(usize count, Alignment default_align);
    Result write_sign_and_prefix(char sign, Str prefix);

    friend ZEPH_EXPORT Result write(Write& sink, const Arguments& args);

    u32 flags_;
    char_ fill_;
    Option<Alignment> align_;
    Option<usize> width_;
    Option<usize> precision_;
    Write* buf_;
};

// The pointer form: "0x" and the address in lower-case hexadecimal; the
// alternate flag zero-extends it to 16 digits.
ZEPH_EXPORT Result pointer_fmt_inner(usize address, Formatter& f);

namespace internal {

// The commonest request, packed pieces around one argument without settings
// ("x = {}\n"), takes a straight path: no loop, no count of rendered
// arguments, no choice between forms of pieces.
ZEPH_ALWAYS_INLINE bool is_straight(const Arguments& args) {
    return args.is_packed() && args.args().len() == 1 && args.specs().is_none();
}

template <class Sink> ZEPH_ALWAYS_INLINE Result write_straight(Sink& sink, const Arguments& args) {
    Arguments::PackedCursor pieces(args);
    Str piece = pieces.next();
    if (!piece.is_empty() && sink.write_str(piece).is_err()) return Error{};
    Formatter f(sink);
    const ArgumentV1& arg = args.args().get_unchecked(0);
    if (arg.formatter(arg.value, f).is_err()) return Error{};
    if (args.piece_count() > 1) return sink.write_str(pieces.next());
    return Ok;
}

}  // namespace internal

// `write` for a sink of a final type the caller names: on the straight path
// the pieces go to that type's write_str directly, inline where it is short.
template <class Sink> ZEPH_ALWAYS_INLINE Result write_to(Sink& sink, const Arguments& args) {
    if (internal::is_straight(args)) return internal::write_straight(sink, args);
    return write(sink, args);
}

}  // namespace core::fmt
