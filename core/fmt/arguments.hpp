// core::fmt::Arguments: a precompiled format request.
//
// A request is the literal pieces of a format string, optionally one ArgSpec
// per placeholder, and the type-erased arguments. The library's front end
// (core/fmt/format_string.hpp) builds requests at compile time; the driver
// core::fmt::write interprets them and checks nothing, so a hand-built request
// must keep the invariants documented on Arguments.
//
// Arguments borrows everything it points at: keep it within the expression
// that built it.
#pragma once

#include "core/base.hpp"
#include "core/fmt/error.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace core::fmt {

class Formatter;

// The rendering operation of one argument: (value, formatter) -> result.
using FormatFn = Result (*)(const void* value, Formatter& formatter);

// The marker operation of count arguments. It is told apart by its address;
// it never renders anything. Its definition is weak so that the library, like
// programs, takes its address through the GOT: every module then sees the one
// canonical address, also in programs linked without PIE.
ZEPH_EXPORT Result USIZE_MARKER(const void* value, Formatter& formatter);

// One type-erased argument: a borrowed value and the operation rendering it.
struct ArgumentV1 {
    const void* value;
    FormatFn formatter;

    // An argument carrying a width or precision, never rendered.
    static ArgumentV1 from_usize(const usize& count) { return ArgumentV1{&count, &USIZE_MARKER}; }

    // The count, when this is a count argument.
    Option<usize> as_usize() const {
        if (formatter == &USIZE_MARKER) return *static_cast<const usize*>(value);
        return None;
    }
};

enum class Alignment : u8 { Left, Right, Center };

// Bit numbers of the flag word shared by ArgSpec and Formatter.
enum FlagV1 : u32 {
    FLAG_SIGN_PLUS = 0,
    FLAG_SIGN_MINUS = 1,
    FLAG_ALTERNATE = 2,
    FLAG_SIGN_AWARE_ZERO_PAD = 3,
    FLAG_DEBUG_LOWER_HEX = 4,
    FLAG_DEBUG_UPPER_HEX = 5,
};

// A width or precision: a literal count, the count of argument `value`, or unset.
struct CountSpec {
    enum class Kind : u8 { Literal, FromArgument, Unset };
    Kind kind;
    usize value;

    static constexpr CountSpec Literal(usize n) { return CountSpec{Kind::Literal, n}; }
    static constexpr CountSpec FromArgument(usize index) { return CountSpec{Kind::FromArgument, index}; }
    static constexpr CountSpec Unset() { return CountSpec{Kind::Unset, 0}; }
};

// One placeholder's settings and the argument it renders.
struct ArgSpec {
    usize position;
    char_ fill;
    Option<Alignment> align;
    u32 flags;
    CountSpec precision;
    CountSpec width;
};

// The literal pieces of a compiled format string, in one constant block
// without pointers: the byte length of each piece, then their text back to
// back. A table of Str would need a pointer per piece, and in a
// position-independent program a relocation record (24 bytes) for each.
template <usize PieceCount, usize TextLen> struct PackedPieces {
    u32 lens[PieceCount > 0 ? PieceCount : 1];
    char text[TextLen > 0 ? TextLen : 1];
};

// Invariants the driver relies on without checking:
// - without specifications, the piece count is args.len() or args.len() + 1;
// - with specifications, the piece count is specs.len() or specs.len() + 1,
//   every position and FromArgument index is below args.len(), and every
//   FromArgument index names a count argument.
class Arguments {
public:
    // A request whose arguments are rendered in order with default settings.
    constexpr Arguments(Slice<const Str> pieces, Slice<const ArgumentV1> args)
        : pieces_(pieces.data()), piece_count_(pieces.len()), specs_(), args_(args) {}

    // A request with one specification per placeholder.
    constexpr Arguments(Slice<const Str> pieces, Slice<const ArgumentV1> args, Slice<const ArgSpec> specs)
        : pieces_(pieces.data()), piece_count_(pieces.len()), specs_(specs), args_(args) {}

    // The same over packed pieces (what the format-string front end builds);
    // `specs` with a null data() stands for none.
    template <usize K, usize T> static constexpr Arguments packed(const PackedPieces<K, T>& pieces,
                                                                  Slice<const ArgumentV1> args,
                                                                  Slice<const ArgSpec> specs) {
        return Arguments(&pieces, ~K, specs, args);
    }

    constexpr usize piece_count() const { return is_packed() ? ~piece_count_ : piece_count_; }
    constexpr Slice<const ArgumentV1> args() const { return args_; }
    // Absent when every placeholder takes its argument in order with defaults.
    constexpr Option<Slice<const ArgSpec>> specs() const {
        if (specs_.data() == nullptr) return None;
        return specs_;
    }

    // Whether the pieces are packed; the driver reads either form with a
    // cursor of its own (below), so that its loop does not ask again.
    constexpr bool is_packed() const { return (piece_count_ >> 63) != 0; }

    // Reads a Str array in order.
    class StrCursor {
    public:
        constexpr explicit StrCursor(const Arguments& args) : strs_(static_cast<const Str*>(args.pieces_)) {}
        // The next piece; there must be one.
        constexpr Str next() { return *strs_++; }

    private:
        const Str* strs_;
    };

    // Reads packed pieces in order.
    class PackedCursor {
    public:
        explicit PackedCursor(const Arguments& args)
            : lens_(static_cast<const u32*>(args.pieces_)),
              text_(reinterpret_cast<const char*>(lens_ + args.piece_count())) {}
        // The next piece; there must be one.
        constexpr Str next() {
            const Str piece(text_, *lens_);
            text_ += *lens_++;
            return piece;
        }

    private:
        const u32* lens_;
        const char* text_;
    };

    // Reads the pieces of either form in order.
    class PieceCursor {
    public:
        explicit PieceCursor(const Arguments& args) : packed_(args.is_packed()), strs_(args), packed_cursor_(args) {}
        // The next piece; there must be one.
        Str next() { return packed_ ? packed_cursor_.next() : strs_.next(); }

    private:
        bool packed_;
        StrCursor strs_;
        PackedCursor packed_cursor_;
    };

    // The first piece; there must be one.
    Str first_piece() const { return is_packed() ? PackedCursor(*this).next() : StrCursor(*this).next(); }

    // The request's text when it is constant: "" for the empty request, the
    // single piece when there are no arguments; otherwise absent.
    Option<Str> as_str() const {
        if (args_.len() != 0) return None;
        if (piece_count() == 0) return Str();
        if (piece_count() == 1) return first_piece();
        return None;
    }

    // The initial capacity alloc::fmt::format gives its string.
    usize estimated_capacity() const {
        usize literal_len = 0;
        PieceCursor cursor(*this);
        bool first_empty = false;
        for (usize i = 0; i < piece_count(); ++i) {
            const Str piece = cursor.next();
            if (i == 0) first_empty = piece.is_empty();
            literal_len += piece.len();
        }
        if (args_.len() == 0) return literal_len;
        if (piece_count() != 0 && first_empty && literal_len < 16) return 0;
        usize doubled;
        if (__builtin_mul_overflow(literal_len, usize{2}, &doubled)) return 0;
        return doubled;
    }

private:
    constexpr Arguments(const void* pieces, usize piece_count, Slice<const ArgSpec> specs, Slice<const ArgumentV1> args)
        : pieces_(pieces), piece_count_(piece_count), specs_(specs), args_(args) {}

    const void* pieces_;  // a Str array, or a PackedPieces
    // The count of a Str array; its complement for packed pieces (a small
    // negative number, which a call site stores as a 32-bit immediate).
    usize piece_count_;
    Slice<const ArgSpec> specs_;  // data() == nullptr: absent
    Slice<const ArgumentV1> args_;
};

}  // namespace core::fmt
