// The format-string front end: format strings checked and compiled at
// compile time into static pieces and specifications.
//
//     core::fmt::write<"{} has {:>5} items ({:#x})">(sink, name, count, flags);
//     f.write_fmt(core::fmt::format_args<"({}, {})">(p.x, p.y));
//
// The string is a template argument, so each distinct format string becomes
// one set of constant tables (text pieces, ArgSpec records); at run time only
// the argument records (value pointer, rendering operation) are filled in.
//
// Placeholder grammar, between braces:
//     [index] [':' [[fill] align] [sign] ['#'] ['0'] [width] ['.' precision] [type]]
//   index      position of the argument; omitted: the next one in order
//   fill       any character, when followed by an alignment
//   align      '<' left, '^' center, '>' right
//   sign       '+' (always show a sign) or '-'
//   '#'        alternate form (radix prefixes, pretty Debug, full pointers)
//   '0'        pad numbers with zeros after the sign and prefix
//   width      N, or N$ for the value of argument N
//   precision  N, N$, or * for the value of the next argument
//   type       (none) Display, ? Debug, x? X? Debug in hex, x X o b e E p
// "{{" and "}}" stand for literal braces. Width and precision arguments may be
// of any integer type (negative values count as 0).
//
// Mistakes are compile errors: an unmatched brace, a bad specification, an
// index past the arguments, an argument the string never uses, or an
// argument whose type lacks the requested form.
//
// The object that format_args returns refers to the arguments and to itself:
// use it within the expression that creates it, as a function argument.
#pragma once

#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/float.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/num.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"

namespace core::fmt {

// A string literal as a template argument.
template <usize N> struct FixedString {
    char chars[N];

    consteval FixedString(const char (&literal)[N]) {
        for (usize i = 0; i < N; ++i) chars[i] = literal[i];
    }
    static constexpr usize size() { return N - 1; }
};

namespace internal {

template <FixedString S> consteval auto append_newline() {
    char text[S.size() + 2] = {};
    for (usize i = 0; i < S.size(); ++i) text[i] = S.chars[i];
    text[S.size()] = '\n';
    return FixedString<S.size() + 2>(text);
}

}  // namespace internal

// S with "\n" appended: the format string of the printing functions that
// end a line (println, writeln).
template <FixedString S> inline constexpr auto WITH_NEWLINE = internal::append_newline<S>();

namespace rt {

// Which interface renders an argument; Count marks a width/precision argument.
enum class Kind : u8 { Display, Debug, LowerHex, UpperHex, Octal, Binary, LowerExp, UpperExp, Pointer, Count };

enum class ParseError : u8 {
    None,
    UnmatchedOpen,
    UnmatchedClose,
    BadSpec,
    UnknownType,
    CountTooLarge,
    IndexOutOfRange,
    UnusedArgument,
};

// One argument record of the request: argument `arg` rendered as `kind`.
struct Slot {
    usize arg;
    Kind kind;
};

struct Placeholder {
    usize slot;     // index into the slots
    ArgSpec spec;   // FromArgument values are slot indices
    bool defaults;  // no settings at all
};

// Parsed form of a format string of N bytes (including the terminator).
// Capacities are upper bounds: every placeholder takes at least two bytes,
// and each refers to at most three arguments.
template <usize N> struct Parsed {
    ParseError error = ParseError::None;
    char text[N] = {};  // the pieces' text, braces unescaped
    usize text_len = 0;
    usize piece_start[N / 2 + 2] = {};
    usize piece_len[N / 2 + 2] = {};
    usize piece_count = 0;
    Placeholder placeholders[N / 2 + 1] = {};
    usize placeholder_count = 0;
    Slot slots[3 * (N / 2 + 1)] = {};
    usize slot_count = 0;
    usize count_slot_count = 0;
    bool simple = true;  // no specifications needed
};

consteval bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next argument record for (arg, kind); records are shared by equal uses.
template <usize N> consteval usize intern_slot(Parsed<N>& p, usize arg, Kind kind) {
    for (usize i = 0; i < p.slot_count; ++i)
        if (p.slots[i].arg == arg && p.slots[i].kind == kind) return i;
    p.slots[p.slot_count] = Slot{arg, kind};
    if (kind == Kind::Count) ++p.count_slot_count;
    return p.slot_count++;
}

// Reads a decimal number at s[i]; false on overflow.
consteval bool parse_number(const char* s, usize& i, usize& out) {
    out = 0;
    while (is_digit(s[i])) {
        usize digit = static_cast<usize>(s[i] - '0');
        if (out > (USIZE_MAX - digit) / 10) return false;
        out = out * 10 + digit;
        ++i;
    }
    return true;
}

// Decodes the UTF-8 character at s[i] (a well-formed literal); returns its length.
consteval usize decode_char(const char* s, usize i, char_& out) {
    u8 b0 = static_cast<u8>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    usize len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    u32 code = b0 & (0x7F >> len);
    for (usize k = 1; k < len; ++k) code = (code << 6) | (static_cast<u8>(s[i + k]) & 0x3F);
    out = code;
    return len;
}

consteval bool is_align(char c) { return c == '<' || c == '^' || c == '>'; }

consteval Alignment to_align(char c) {
    return c == '<' ? Alignment::Left : c == '^' ? Alignment::Center : Alignment::Right;
}

// A width or precision at s[i]: N or N$. `count` receives the count (with the
// argument index in FromArgument, turned into a slot index later).
consteval ParseError parse_count(const char* s, usize& i, CountSpec& count, bool& from_argument) {
    usize n = 0;
    if (!parse_number(s, i, n)) return ParseError::CountTooLarge;
    if (s[i] == '$') {
        ++i;
        from_argument = true;
        count = CountSpec::FromArgument(n);
    } else {
        count = CountSpec::Literal(n);
    }
    return ParseError::None;
}

template <usize N, usize ArgCount> consteval Parsed<N> parse(const char* s) {
    constexpr usize arg_count = ArgCount;
    Parsed<N> p;
    usize next_arg = 0;
    bool used[ArgCount + 1] = {};
    usize i = 0;
    p.piece_start[0] = 0;

    auto fail = [&](ParseError e) {
        p.error = e;
        return p;
    };
    auto use_arg = [&](usize arg) {
        if (arg >= arg_count) return false;
        used[arg] = true;
        return true;
    };

    while (s[i] != '\0') {
        char c = s[i];
        if (c == '}') {
            if (s[i + 1] != '}') return fail(ParseError::UnmatchedClose);
            p.text[p.text_len++] = '}';
            i += 2;
            continue;
        }
        if (c != '{') {
            p.text[p.text_len++] = c;
            ++i;
            continue;
        }
        if (s[i + 1] == '{') {
            p.text[p.text_len++] = '{';
            i += 2;
            continue;
        }

        // A placeholder: close the piece before it.
        p.piece_len[p.piece_count] = p.text_len - p.piece_start[p.piece_count];
        ++p.piece_count;
        p.piece_start[p.piece_count] = p.text_len;
        ++i;

        bool explicit_index = false;
        usize arg = 0;
        if (is_digit(s[i])) {
            if (!parse_number(s, i, arg)) return fail(ParseError::IndexOutOfRange);
            explicit_index = true;
        }

        ArgSpec spec{0, U' ', None, 0, CountSpec::Unset(), CountSpec::Unset()};
        bool width_from_arg = false, precision_from_arg = false;
        Kind kind = Kind::Display;
        bool defaults = true;

        if (s[i] == ':') {
            ++i;
            // [[fill] align]
            char_ fill = 0;
            usize fill_len = s[i] == '\0' ? 0 : decode_char(s, i, fill);
            if (fill_len > 0 && s[i] != '}' && s[i] != '{' && is_align(s[i + fill_len])) {
                spec.fill = fill;
                spec.align = to_align(s[i + fill_len]);
                i += fill_len + 1;
                defaults = false;
            } else if (is_align(s[i])) {
                spec.align = to_align(s[i]);
                ++i;
                defaults = false;
            }
            // [sign] ['#'] ['0']
            if (s[i] == '+' || s[i] == '-') {
                spec.flags |= 1u << (s[i] == '+' ? FLAG_SIGN_PLUS : FLAG_SIGN_MINUS);
                ++i;
                defaults = false;
            }
            if (s[i] == '#') {
                spec.flags |= 1u << FLAG_ALTERNATE;
                ++i;
                defaults = false;
            }
            // '0' is the zero flag, unless it is the argument of a "0$" width.
            if (s[i] == '0' && s[i + 1] != '$') {
                spec.flags |= 1u << FLAG_SIGN_AWARE_ZERO_PAD;
                ++i;
                defaults = false;
            }
            // [width]
            if (is_digit(s[i])) {
                ParseError e = parse_count(s, i, spec.width, width_from_arg);
                if (e != ParseError::None) return fail(e);
                defaults = false;
            }
            // ['.' precision]
            if (s[i] == '.') {
                ++i;
                defaults = false;
                if (s[i] == '*') {
                    ++i;
                    spec.precision = CountSpec::FromArgument(next_arg++);
                    precision_from_arg = true;
                } else if (is_digit(s[i])) {
                    ParseError e = parse_count(s, i, spec.precision, precision_from_arg);
                    if (e != ParseError::None) return fail(e);
                } else {
                    return fail(ParseError::BadSpec);
                }
            }
            // [type]
            switch (s[i]) {
                case '}': break;
                case '?': kind = Kind::Debug, ++i; break;
                case 'x':
                case 'X':
                    if (s[i + 1] == '?') {
                        kind = Kind::Debug;
                        spec.flags |= 1u << (s[i] == 'x' ? FLAG_DEBUG_LOWER_HEX : FLAG_DEBUG_UPPER_HEX);
                        defaults = false;
                        i += 2;
                    } else {
                        kind = s[i] == 'x' ? Kind::LowerHex : Kind::UpperHex;
                        ++i;
                    }
                    break;
                case 'o': kind = Kind::Octal, ++i; break;
                case 'b': kind = Kind::Binary, ++i; break;
                case 'e': kind = Kind::LowerExp, ++i; break;
                case 'E': kind = Kind::UpperExp, ++i; break;
                case 'p': kind = Kind::Pointer, ++i; break;
                case '\0': return fail(ParseError::UnmatchedOpen);
                default:
                    if ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))
                        return fail(ParseError::UnknownType);
                    return fail(ParseError::BadSpec);
            }
        }
        if (s[i] == '\0') return fail(ParseError::UnmatchedOpen);
        if (s[i] != '}') return fail(ParseError::BadSpec);
        ++i;

        if (!explicit_index) arg = next_arg++;
        if (!use_arg(arg)) return fail(ParseError::IndexOutOfRange);
        if (width_from_arg) {
            if (!use_arg(spec.width.value)) return fail(ParseError::IndexOutOfRange);
            spec.width.value = intern_slot(p, spec.width.value, Kind::Count);
        }
        if (precision_from_arg) {
            if (!use_arg(spec.precision.value)) return fail(ParseError::IndexOutOfRange);
            spec.precision.value = intern_slot(p, spec.precision.value, Kind::Count);
        }

        usize placeholder = p.placeholder_count++;
        // A request without specifications takes argument k for placeholder k.
        if (!defaults || width_from_arg || precision_from_arg || arg != placeholder) p.simple = false;
        usize slot = intern_slot(p, arg, kind);
        if (slot != placeholder) p.simple = false;
        spec.position = slot;
        p.placeholders[placeholder] = Placeholder{slot, spec, defaults};
    }

    // The trailing piece exists only when it has text.
    if (p.text_len > p.piece_start[p.piece_count]) {
        p.piece_len[p.piece_count] = p.text_len - p.piece_start[p.piece_count];
        ++p.piece_count;
    }
    for (usize a = 0; a < arg_count; ++a)
        if (!used[a]) return fail(ParseError::UnusedArgument);
    return p;
}

template <class T, usize N> struct Array { T items[N > 0 ? N : 1]; };

// The compiled tables of format string S used with `arg_count` arguments.
template <FixedString S, usize ArgCount> struct Compiled {
    static constexpr Parsed<sizeof(S.chars)> parsed = parse<sizeof(S.chars), ArgCount>(S.chars);

    static constexpr PackedPieces<parsed.piece_count, parsed.text_len> pieces = [] {
        PackedPieces<parsed.piece_count, parsed.text_len> out{};
        for (usize i = 0; i < parsed.piece_count; ++i) out.lens[i] = static_cast<u32>(parsed.piece_len[i]);
        for (usize i = 0; i < parsed.text_len; ++i) out.text[i] = parsed.text[i];
        return out;
    }();

    static constexpr Array<ArgSpec, parsed.placeholder_count> specs = [] {
        Array<ArgSpec, parsed.placeholder_count> out{};
        for (usize i = 0; i < parsed.placeholder_count; ++i) out.items[i] = parsed.placeholders[i].spec;
        return out;
    }();

    static constexpr usize piece_count = parsed.piece_count;
    static constexpr usize spec_count = parsed.placeholder_count;
    static constexpr usize slot_count = parsed.slot_count;
    static constexpr usize count_slot_count = parsed.count_slot_count;
    static constexpr bool simple = parsed.simple;
};

template <usize I, class... Ts> struct TypeAt;
template <class T, class... Ts> struct TypeAt<0, T, Ts...> { using type = T; };
template <usize I, class T, class... Ts> struct TypeAt<I, T, Ts...> : TypeAt<I - 1, Ts...> {};

template <class T> constexpr bool is_integer_v = false;
#define ZEPH_FMT_INTEGER(T) template <> constexpr bool is_integer_v<T> = true;
ZEPH_FMT_INTEGER(signed char)
ZEPH_FMT_INTEGER(unsigned char)
ZEPH_FMT_INTEGER(short)
ZEPH_FMT_INTEGER(unsigned short)
ZEPH_FMT_INTEGER(int)
ZEPH_FMT_INTEGER(unsigned)
ZEPH_FMT_INTEGER(long)
ZEPH_FMT_INTEGER(unsigned long)
ZEPH_FMT_INTEGER(long long)
ZEPH_FMT_INTEGER(unsigned long long)
#undef ZEPH_FMT_INTEGER

template <class T> constexpr usize to_count(const T& value) {
    if constexpr (T(-1) < T(0)) {
        if (value < 0) return 0;
    }
    return static_cast<usize>(value);
}

// The rendering operation stored in an argument record.
template <Kind K, class T> Result render(const void* value, Formatter& f) {
    const T& v = *static_cast<const T*>(value);
    if constexpr (K == Kind::Display)
        return Display<T>::fmt(v, f);
    else if constexpr (K == Kind::Debug)
        return Debug<T>::fmt(v, f);
    else if constexpr (K == Kind::LowerHex)
        return LowerHex<T>::fmt(v, f);
    else if constexpr (K == Kind::UpperHex)
        return UpperHex<T>::fmt(v, f);
    else if constexpr (K == Kind::Octal)
        return Octal<T>::fmt(v, f);
    else if constexpr (K == Kind::Binary)
        return Binary<T>::fmt(v, f);
    else if constexpr (K == Kind::LowerExp)
        return LowerExp<T>::fmt(v, f);
    else if constexpr (K == Kind::UpperExp)
        return UpperExp<T>::fmt(v, f);
    else
        return Pointer<T>::fmt(v, f);
}

template <class> constexpr bool always_false = false;

// Compile-time checks of a format string against its argument types. Each
// failure is a static_assert with its own message; the instantiation context
// the compiler prints names the format string and the types.
template <class C> consteval bool check_syntax() {
    constexpr ParseError e = C::parsed.error;
    static_assert(e != ParseError::UnmatchedOpen,
                  "invalid format string: '{' without a matching '}' (write '{{' for a literal brace)");
    static_assert(e != ParseError::UnmatchedClose,
                  "invalid format string: '}' without a matching '{' (write '}}' for a literal brace)");
    static_assert(e != ParseError::BadSpec, "invalid format string: malformed format specification");
    static_assert(e != ParseError::UnknownType,
                  "invalid format string: unknown format type (expected one of ? x? X? x X o b e E p)");
    static_assert(e != ParseError::CountTooLarge, "invalid format string: width, precision or index too large");
    static_assert(e != ParseError::IndexOutOfRange, "format string refers to an argument that was not passed");
    static_assert(e != ParseError::UnusedArgument, "format argument is never used by the format string");
    return e == ParseError::None;
}

template <Kind K, class T> consteval bool check_slot() {
    if constexpr (K == Kind::Count)
        static_assert(is_integer_v<T>, "a width or precision argument ('N$' or '.*') must be an integer");
    else if constexpr (K == Kind::Display)
        static_assert(implements<Display, T>,
                      "format argument has no Display form ('{}'): specialize core::fmt::Display for its type");
    else if constexpr (K == Kind::Debug)
        static_assert(implements<Debug, T>,
                      "format argument has no Debug form ('{:?}'): specialize core::fmt::Debug for its type");
    else if constexpr (K == Kind::LowerHex)
        static_assert(implements<LowerHex, T>, "format argument has no LowerHex form ('{:x}')");
    else if constexpr (K == Kind::UpperHex)
        static_assert(implements<UpperHex, T>, "format argument has no UpperHex form ('{:X}')");
    else if constexpr (K == Kind::Octal)
        static_assert(implements<Octal, T>, "format argument has no Octal form ('{:o}')");
    else if constexpr (K == Kind::Binary)
        static_assert(implements<Binary, T>, "format argument has no Binary form ('{:b}')");
    else if constexpr (K == Kind::LowerExp)
        static_assert(implements<LowerExp, T>, "format argument has no LowerExp form ('{:e}')");
    else if constexpr (K == Kind::UpperExp)
        static_assert(implements<UpperExp, T>, "format argument has no UpperExp form ('{:E}')");
    else
        static_assert(implements<Pointer, T>, "format argument has no pointer form ('{:p}'): pass a pointer");
    return true;
}

template <class T, T... I> struct IntegerSequence {};
template <usize N> using MakeIndexSequence = IntegerSequence<usize, __integer_pack(N)...>;

// The argument records of one request. It points at the arguments and, for
// width and precision arguments, at its own converted counts, so it is never
// copied: it lives in the expression that creates it.
template <class C, class... Args> class FormatArgs {
public:
    FormatArgs(const FormatArgs&) = delete;
    FormatArgs& operator=(const FormatArgs&) = delete;

    explicit FormatArgs(const Args&... args) {
        const void* values[sizeof...(Args) > 0 ? sizeof...(Args) : 1] = {
            static_cast<const void*>(__builtin_addressof(args))...};
        if constexpr (sizeof...(Args) == 0) values[0] = nullptr;
        fill(MakeIndexSequence<C::slot_count>{}, values);
    }

    operator Arguments() const {
        Slice<const ArgumentV1> args(slots_.items, C::slot_count);
        if constexpr (C::simple)
            return Arguments::packed(C::pieces, args, Slice<const ArgSpec>());
        else
            return Arguments::packed(C::pieces, args, Slice<const ArgSpec>(C::specs.items, C::spec_count));
    }

private:
    template <usize... J> void fill(IntegerSequence<usize, J...>, [[maybe_unused]] const void* const* values) {
        [[maybe_unused]] usize counts_used = 0;
        ((slots_.items[J] = make_slot<J>(values, counts_used)), ...);
    }

    template <usize J> ArgumentV1 make_slot(const void* const* values, usize& counts_used) {
        constexpr Slot slot = C::parsed.slots[J];
        using T = typename TypeAt<slot.arg, Args...>::type;
        if constexpr (slot.kind == Kind::Count) {
            usize& count = counts_.items[counts_used++];
            count = to_count(*static_cast<const T*>(values[slot.arg]));
            return ArgumentV1::from_usize(count);
        } else {
            return ArgumentV1{values[slot.arg], &render<slot.kind, T>};
        }
    }

    Array<ArgumentV1, C::slot_count> slots_;
    Array<usize, C::count_slot_count> counts_;
};

template <class C, class... Args, usize... J> consteval bool check_all(IntegerSequence<usize, J...>) {
    return (check_slot<C::parsed.slots[J].kind, typename TypeAt<C::parsed.slots[J].arg, Args...>::type>() && ... &&
            true);
}

template <FixedString S, class... Args> consteval bool check() {
    using C = Compiled<S, sizeof...(Args)>;
    if constexpr (check_syntax<C>())
        return check_all<C, Args...>(MakeIndexSequence<C::slot_count>{});
    else
        return false;
}

}  // namespace rt

// A request formats like the Arguments it stands for.
template <class C, class... Args> struct Display<rt::FormatArgs<C, Args...>> {
    static Result fmt(const rt::FormatArgs<C, Args...>& args, Formatter& f) { return Display<Arguments>::fmt(args, f); }
};
template <class C, class... Args> struct Debug<rt::FormatArgs<C, Args...>> : Display<rt::FormatArgs<C, Args...>> {};

// A request for format string S over `args`, to pass on as an Arguments.
template <FixedString S, class... Args>
[[nodiscard]] rt::FormatArgs<rt::Compiled<S, sizeof...(Args)>, remove_cvref_t<Args>...> format_args(
    const Args&... args) {
    // The checks report their own errors; the result itself is not asserted
    // again so that each mistake gives one message.
    [[maybe_unused]] constexpr bool checked = rt::check<S, remove_cvref_t<Args>...>();
    return rt::FormatArgs<rt::Compiled<S, sizeof...(Args)>, remove_cvref_t<Args>...>(args...);
}

// Renders format string S over `args` into `sink`: a Write, or any type with
// a write_str operation.
template <FixedString S, class Sink, class... Args>
requires(__is_base_of(Write, Sink) || DirectSink<Sink>) Result write(Sink& sink, const Args&... args) {
    return core::fmt::write(sink, format_args<S>(args...));
}

}  // namespace core::fmt
