// The tagged scheme: "_R", a path, optionally the instantiating library
// unit's path. One recursive-descent printer serves both the recognition
// pass (no sink: back references are checked to point backwards but not
// followed, so the pass is linear) and printing (references followed, the
// depth bounded by 500 and the total work by a step budget).
#include "backtrace/demangle/internal/out.hpp"
#include "backtrace/demangle/internal/schemes.hpp"
#include "core/char/escape.hpp"

namespace zeph::stacktrace::demangle::internal::v0 {
namespace {

using core::char_;
using core::Str;
using core::u64;
using core::usize;

// Counted by enter(), which paths, types and consts pass on their way in.
constexpr usize MAX_DEPTH = 500;
// Printing steps (paths, types, consts entered) for one symbol. Output is
// bounded separately; this bounds references whose targets print nothing.
constexpr usize MAX_STEPS = 1000000;

// Recursion also stands for a spent step budget. Once the value is not None, enter() refuses
// further work.
enum class Fail : core::u8 { None, Invalid, Recursion };

// Both parts are views into the symbol. An empty punycode part marks a plain identifier, which is
// why ident() refuses an encoded one whose part is empty.
struct Ident {
    Str ascii;
    Str punycode;
};

// Decodes RFC 3492 Punycode (with the ASCII part first) into `out`; false
// when it is malformed or needs more than 128 characters.
bool decode_punycode(const Ident& id, char_* out, usize* count) {
    // The array behind out must hold this many characters; print_ident passes one of exactly 128.
    constexpr usize CAP = 128;
    usize len = 0;
    for (char c : id.ascii) {
        if (len == CAP) return false;
        out[len++] = static_cast<char_>(static_cast<unsigned char>(c));
    }
    // The parameters the RFC fixes for Punycode. n starts at 128, the first code point beyond
    // ASCII, since the ASCII characters were already copied.
    constexpr u64 BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
    u64 bias = 72, n = 128, i = 0;
    usize at = 0;
    const Str p = id.punycode;
    bool first = true;
    while (at < p.len()) {
        // Each round reads one variable-length number and adds it to i, which then encodes both
        // the next code point and its place. The old value is kept to measure how far i moved.
        const u64 old_i = i;
        u64 w = 1;
        for (u64 k = BASE;; k += BASE) {
            if (at >= p.len()) return false;
            const char c = p.data()[at++];
            u64 digit;
            if (c >= 'a' && c <= 'z') {
                digit = static_cast<u64>(c - 'a');
            } else if (c >= '0' && c <= '9') {
                digit = static_cast<u64>(c - '0') + 26;
            } else {
                return false;
            }
            u64 dw;
            if (__builtin_mul_overflow(digit, w, &dw) || __builtin_add_overflow(i, dw, &i)) return false;
            // The threshold is clamped to 1..26. With the initial bias of 72 it is 1 for k = 36
            // and 72, and 26 for k = 108. A digit below it is the last of its number.
            const u64 t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
            if (digit < t) break;
            if (__builtin_mul_overflow(w, BASE - t, &w)) return false;
        }
        // Adapt the bias.
        const u64 points = len + 1;
        // The first difference is divided by 700 and later ones by 2, because the first is usually
        // much larger, having to climb from 128 to the script in use.
        u64 delta = i - old_i;
        delta = first ? delta / DAMP : delta / 2;
        first = false;
        delta += delta / points;
        u64 k = 0;
        // The limit is 35 * 26 / 2 = 455; each division by 35 moves the bias up by one digit
        // position, 36.
        while (delta > ((BASE - TMIN) * TMAX) / 2) {
            delta /= BASE - TMIN;
            k += BASE;
        }
        bias = k + ((BASE - TMIN + 1) * delta) / (delta + SKEW);

        // The quotient raises the code point and the remainder is the place. For "bcher" with
        // "kva", i is 10 + 21 * 35 = 745 and points is 6: 745 / 6 = 124 gives 128 + 124 = 252,
        // 'ü', and the remainder 1 puts it after the 'b'.
        if (__builtin_add_overflow(n, i / points, &n)) return false;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        if (len == CAP) return false;
        // Opens a gap at i by moving the tail one place up, from the end so that nothing is
        // overwritten. i is at most len here, since it was reduced modulo len + 1.
        for (usize j = len; j > i; --j) out[j] = out[j - 1];
        out[i] = static_cast<char_>(n);
        ++len;
        // The next search starts behind the inserted character, so a zero difference repeats the
        // same code point right after it.
        ++i;
    }
    *count = len;
    return true;
}

// A cursor over the symbol that parses and prints in one go. The small readers return false on bad
// syntax and leave reporting to their caller; the print functions return nothing and record
// trouble in fail_. With a null sink the same code only moves the cursor, which is how recognize()
// finds the end of the name.
class Printer {
public:
    Printer(Str sym, Out& out, bool alternate) : sym_(sym), out_(out), alternate_(alternate) {}

    Fail fail() const { return fail_; }
    usize pos() const { return next_; }
    bool at_end() const { return next_ >= sym_.len(); }
    // The end reads as a zero byte. The text could hold a real one, so eat() also asks at_end().
    char peek() const { return next_ < sym_.len() ? sym_.data()[next_] : '\0'; }

    void print_path(bool in_value);
    void print_type();
    void print_const(bool in_value);

private:
    bool eat(char c) {
        if (peek() == c && !at_end()) {
            ++next_;
            return true;
        }
        return false;
    }
    bool next(char* c) {
        if (at_end()) return false;
        *c = sym_.data()[next_++];
        return true;
    }

    // Errors print their marker once; afterwards paths, types and consts
    // print "?".
    void invalid() {
        if (fail_ == Fail::None) out_.str("{invalid syntax}");
        fail_ = Fail::Invalid;
    }
    // Gate of each path, type and const. After true the caller must call leave() exactly once;
    // after false it must not, as the depth has already been put back. A failed sink also returns
    // false, but without setting fail_, so the recursion unwinds quietly.
    bool enter() {
        if (fail_ != Fail::None) {
            out_.str("?");
            return false;
        }
        if (out_.failed()) return false;
        if (++depth_ > MAX_DEPTH) {
            out_.str("{recursion limit reached}");
            fail_ = Fail::Recursion;
            --depth_;
            return false;
        }
        if (++steps_ > MAX_STEPS) {
            // Reported like a runaway output.
            out_.str("{size limit reached}");
            fail_ = Fail::Recursion;
            --depth_;
            return false;
        }
        return true;
    }
    void leave() { --depth_; }
    // A value the grammar allows but that means nothing (a bool of 2, a
    // code point past U+10FFFF): an error of printing, not of recognition.
    void invalid_value() {
        if (out_.printing()) invalid();
    }
    // Loops must test this: after a failure the printers return without consuming input, so a loop
    // waiting for its end tag would never finish.
    bool ok() const { return fail_ == Fail::None && !out_.failed(); }

    // ---------------------------------------------------------- numbers
    bool hex_nibbles(Str* nibbles) {
        // Takes lowercase digits up to '_', which is consumed but not part of the result. No
        // digits at all is accepted and later reads as zero.
        const usize start = next_;
        while (true) {
            char c;
            if (!next(&c)) return false;
            if (c == '_') break;
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        *nibbles = Str(sym_.data() + start, next_ - 1 - start);
        return true;
    }
    static bool digit_62(char c, u64* d) {
        if (c >= '0' && c <= '9') {
            *d = static_cast<u64>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            *d = 10 + static_cast<u64>(c - 'a');
        } else if (c >= 'A' && c <= 'Z') {
            *d = 36 + static_cast<u64>(c - 'A');
        } else {
            return false;
        }
        return true;
    }
    // A bare "_" is 0 and digits mean their base-62 value plus one: "0_" is 1, and "10_" is 62 + 1
    // = 63. Overflow makes the number malformed.
    bool integer_62(u64* value) {
        if (eat('_')) {
            *value = 0;
            return true;
        }
        u64 x = 0;
        while (!eat('_')) {
            char c;
            u64 d;
            if (!next(&c) || !digit_62(c, &d)) return false;
            if (__builtin_mul_overflow(x, 62, &x) || __builtin_add_overflow(x, d, &x)) return false;
        }
        if (__builtin_add_overflow(x, 1, &x)) return false;
        *value = x;
        return true;
    }
    bool opt_integer_62(char tag, u64* value) {
        *value = 0;
        // A missing tag means 0, so a present one is shifted up by one more: "s_" gives 1 and
        // "s0_" gives 2.
        if (!eat(tag)) return true;
        if (!integer_62(value)) return false;
        return !__builtin_add_overflow(*value, 1, value);
    }
    bool disambiguator(u64* value) { return opt_integer_62('s', value); }
    bool decimal(u64* value) {
        char c = peek();
        if (c < '0' || c > '9') return false;
        ++next_;
        u64 x = static_cast<u64>(c - '0');
        // A leading zero is a complete number: "05" reads as 0 and leaves the '5' for whatever
        // comes next.
        if (x == 0) {
            *value = 0;
            return true;
        }
        while ((c = peek()) >= '0' && c <= '9' && !at_end()) {
            ++next_;
            if (__builtin_mul_overflow(x, 10, &x) || __builtin_add_overflow(x, static_cast<u64>(c - '0'), &x))
                return false;
        }
        *value = x;
        return true;
    }
    // An optional 'u' marks Punycode, then come the length, an optional '_' and the bytes. The '_'
    // keeps a name that itself starts with a digit or an underscore apart from the length.
    bool ident(Ident* id) {
        const bool puny = eat('u');
        u64 len;
        if (!decimal(&len)) return false;
        (void)eat('_');
        // next_ never passes the end, so the subtraction cannot wrap, and the length is checked
        // before the view is formed.
        if (len > sym_.len() - next_) return false;
        const Str text(sym_.data() + next_, len);
        next_ += len;
        if (!puny) {
            *id = Ident{text, Str()};
            return true;
        }
        // The last underscore divides the parts: "bcher_kva" stops with split at 6, giving "bcher"
        // and "kva". Without an underscore the whole text is the encoded part.
        usize split = text.len();
        while (split > 0 && text.data()[split - 1] != '_') --split;
        if (split == 0) {
            *id = Ident{Str(), text};
        } else {
            *id = Ident{text.prefix_unchecked(split - 1), text.suffix_from_unchecked(split)};
        }
        return !id->punycode.is_empty();
    }
    void print_ident(const Ident& id) {
        if (id.punycode.is_empty()) {
            out_.str(id.ascii);
            return;
        }
        char_ chars[128];
        usize count = 0;
        if (decode_punycode(id, chars, &count)) {
            for (usize i = 0; i < count; ++i) out_.chr(chars[i]);
            return;
        }
        // An undecodable name is still shown, its parts joined by '-', the delimiter of standard
        // Punycode.
        out_.str("punycode{");
        if (!id.ascii.is_empty()) {
            out_.str(id.ascii);
            out_.ch('-');
        }
        out_.str(id.punycode);
        out_.ch('}');
    }

    // A back reference: the position it names, which must lie before the
    // 'B' itself. When printing, the caller parses from there and comes
    // back; when only recognizing, nothing is followed.
    bool backref(usize* target) {
        // The caller has just consumed the 'B', so it lies one byte back. Pointing backwards does
        // not rule out cycles: a target that encloses this 'B' leads to it again, and the limits
        // in enter() end that.
        const usize tag = next_ - 1;
        u64 i;
        if (!integer_62(&i)) return false;
        if (i >= tag) return false;
        *target = static_cast<usize>(i);
        return true;
    }
    template <class F> void follow(F&& body) {
        usize target;
        if (!backref(&target)) return invalid();
        // Without a sink the target is not looked at, so a bad target in a recognized name shows
        // up only as a marker while printing.
        if (!out_.printing()) return;
        const usize saved = next_;
        next_ = target;
        body();
        // Parsing resumes behind the reference itself, wherever body stopped. A failure met at the
        // target stays set.
        next_ = saved;
    }

    // ---------------------------------------------------------- lifetimes
    void print_lifetime(u64 index) {
        // Index 0 is an erased lifetime. Others count outwards from the innermost binding: with
        // three bound, index 1 has depth 2 and prints 'c, and index 3 prints 'a. From depth 26 on
        // the number is printed, as '_26.
        if (index == 0) return out_.str("'_");
        if (index > bound_) return invalid_value();
        const u64 depth = bound_ - index;
        if (depth < 26) {
            out_.ch('\'');
            out_.ch(static_cast<char>('a' + depth));
        } else {
            out_.str("'_");
            out_.dec(depth);
        }
    }
    template <class F> void in_binder(F&& body) {
        u64 count;
        if (!opt_integer_62('G', &count)) return invalid();
        // Any count parses; printing them ends with the output budget, and
        // recognition only counts them.
        if (count > ~u64(0) - bound_) return invalid();
        const u64 before = bound_;
        if (count > 0 && out_.printing()) {
            out_.str("for<");
            for (u64 i = 0; i < count && out_.printing(); ++i) {
                if (i > 0) out_.str(", ");
                // Raised one at a time so that index 1 always names the newest lifetime: "G_" has
                // a count of 1 and prints "for<'a> ".
                ++bound_;
                print_lifetime(1);
            }
            out_.str("> ");
        }
        // Set outright because the loop does not run during recognition and may stop early when
        // the sink fails.
        bound_ = before + count;
        body();
        // Lifetimes of this binder are out of scope for whatever follows it.
        bound_ = before;
    }

    // Items until 'E', separated; returns the count.
    template <class F> usize sep_list(F&& item, Str sep) {
        usize count = 0;
        // The end tag is looked for before each item, so an empty list is fine and no separator
        // trails the last item.
        while (ok() && !eat('E')) {
            if (at_end()) {
                invalid();
                break;
            }
            if (count > 0) out_.str(sep);
            item();
            ++count;
        }
        return count;
    }

    void print_generic_arg() {
        if (eat('L')) {
            u64 lt;
            if (!integer_62(&lt)) return invalid();
            print_lifetime(lt);
        } else if (eat('K')) {
            // False makes print_const put braces around composite values, which stand directly
            // between the angle brackets here.
            print_const(false);
        } else {
            print_type();
        }
    }

    // A path that may end in generic arguments whose list a caller extends
    // (associated-type bindings of a dyn interface); true when left open.
    bool print_path_maybe_open_generics() {
        // The reference is followed here and not in print_path, because the caller must learn
        // whether the list at the target was left open.
        if (eat('B')) {
            bool open = false;
            follow([&] { open = print_path_maybe_open_generics(); });
            return open;
        }
        if (eat('I')) {
            print_path(false);
            out_.ch('<');
            // The list's 'E' is consumed but '>' is not printed; print_dyn_trait closes it after
            // adding its bindings.
            sep_list([&] { print_generic_arg(); }, ", ");
            return true;
        }
        print_path(false);
        return false;
    }

    void print_dyn_trait() {
        bool open = print_path_maybe_open_generics();
        while (ok() && eat('p')) {
            // A binding joins an open argument list or starts one: "p4Itemh" after a plain path
            // prints "<Item = u8>", after an open list ", Item = u8>".
            out_.str(open ? Str(", ") : Str("<"));
            open = true;
            Ident name;
            if (!ident(&name)) return invalid();
            print_ident(name);
            out_.str(" = ");
            print_type();
        }
        if (open) out_.ch('>');
    }

    // Reads in fixed order: 'U' for unsafe, 'K' with an ABI, parameter types up to 'E', then the
    // return type. The ABI is parsed before anything is printed, so a bad one leaves no
    // half-written signature.
    void print_fn_sig() {
        const bool is_unsafe = eat('U');
        Str abi;
        bool has_abi = false;
        if (eat('K')) {
            has_abi = true;
            if (eat('C')) {
                abi = "C";
            } else {
                Ident id;
                if (!ident(&id) || !id.punycode.is_empty()) return invalid();
                abi = id.ascii;
            }
        }
        if (is_unsafe) out_.str("unsafe ");
        if (has_abi) {
            out_.str("extern \"");
            // Identifiers cannot hold a hyphen, so "C_unwind" stands for the ABI "C-unwind".
            for (char c : abi) out_.ch(c == '_' ? '-' : c);
            out_.str("\" ");
        }
        out_.str("fn(");
        sep_list([&] { print_type(); }, ", ");
        out_.ch(')');
        // A unit return type is left out, as it is in source code.
        if (eat('u')) return;
        out_.str(" -> ");
        print_type();
    }

    // ---------------------------------------------------------- consts
    static Str basic_type(char tag) {
        // An empty result means the tag is no basic type; print_type relies on that to go on to
        // the compound types and paths.
        switch (tag) {
            case 'a': return "i8";
            case 'b': return "bool";
            case 'c': return "char";
            case 'd': return "f64";
            case 'e': return "str";
            case 'f': return "f32";
            case 'h': return "u8";
            case 'i': return "isize";
            case 'j': return "usize";
            case 'l': return "i32";
            case 'm': return "u32";
            case 'n': return "i128";
            case 'o': return "u128";
            case 's': return "i16";
            case 't': return "u16";
            case 'u': return "()";
            case 'v': return "...";
            case 'x': return "i64";
            case 'y': return "u64";
            case 'z': return "!";
            case 'p': return "_";
            default: return Str();
        }
    }
    // The value of up to 16 nibbles; false when there are more.
    static bool nibbles_u64(Str nibbles, u64* value) {
        while (!nibbles.is_empty() && nibbles.data()[0] == '0') nibbles = nibbles.suffix_from_unchecked(1);
        // Leading zeros are already gone, so the limit applies to significant digits and 16 of
        // them fill 64 bits exactly.
        if (nibbles.len() > 16) return false;
        u64 v = 0;
        for (char c : nibbles) v = v * 16 + static_cast<u64>(c <= '9' ? c - '0' : c - 'a' + 10);
        *value = v;
        return true;
    }
    // "7b_" with type 'j' prints 123usize, or 123 in the alternate form. A value too wide for 64
    // bits is printed in hexadecimal with its digits as they were spelled.
    void print_const_uint(char ty) {
        Str nibbles;
        if (!hex_nibbles(&nibbles)) return invalid();
        u64 value;
        if (nibbles_u64(nibbles, &value)) {
            out_.dec(value);
        } else {
            out_.str("0x");
            out_.str(nibbles);
        }
        if (!alternate_) out_.str(basic_type(ty));
    }
    // Decodes the UTF-8 bytes spelled by hex nibbles; calls emit per
    // character; false when they are not UTF-8.
    template <class F> static bool decode_str_nibbles(Str nibbles, F&& emit) {
        // Two nibbles make one byte, so an odd count cannot be text.
        if (nibbles.len() % 2 != 0) return false;
        auto byte = [&](usize i) {
            auto v = [](char c) { return static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10); };
            return v(nibbles.data()[2 * i]) * 16 + v(nibbles.data()[2 * i + 1]);
        };
        const usize n = nibbles.len() / 2;
        for (usize i = 0; i < n;) {
            const unsigned b0 = byte(i);
            // need is the number of continuation bytes, min the smallest code point that deserves
            // this length. For "c3a9" need is 1 and c starts at 3, then (3 << 6) | 0x29 = 0xE9,
            // 'é'.
            unsigned need;
            core::u32 c;
            core::u32 min;
            if (b0 < 0x80) {
                need = 0, c = b0, min = 0;
            } else if ((b0 & 0xE0) == 0xC0) {
                need = 1, c = b0 & 0x1F, min = 0x80;
            } else if ((b0 & 0xF0) == 0xE0) {
                need = 2, c = b0 & 0x0F, min = 0x800;
            } else if ((b0 & 0xF8) == 0xF0) {
                need = 3, c = b0 & 0x07, min = 0x10000;
            } else {
                return false;
            }
            // Checked before the continuation bytes are read, so a sequence cut off at the end is
            // refused and not read past.
            if (n - i - 1 < need) return false;
            for (unsigned k = 1; k <= need; ++k) {
                const unsigned b = byte(i + k);
                if ((b & 0xC0) != 0x80) return false;
                c = (c << 6) | (b & 0x3F);
            }
            // Refuses overlong spellings, such as C0 80 for zero, as well as surrogates and values
            // past U+10FFFF.
            if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            emit(static_cast<char_>(c));
            i += need + 1;
        }
        return true;
    }
    void print_escaped(char_ c, bool in_char, bool first) {
        const core::character::EscapeDebugExtArgs args{in_char || first, in_char, !in_char};
        for (char_ e : core::character::escape_debug_ext(c, args)) out_.chr(e);
    }
    void print_str_literal() {
        Str nibbles;
        if (!hex_nibbles(&nibbles)) return invalid();
        // A trial run without output: the decoder emits characters before it meets a bad byte, so
        // printing directly could leave half a literal before the error marker.
        if (!decode_str_nibbles(nibbles, [](char_) {})) return invalid_value();
        out_.ch('"');
        bool first = true;
        (void)decode_str_nibbles(nibbles, [&](char_ c) {
            print_escaped(c, false, first);
            first = false;
        });
        out_.ch('"');
    }

    // The text after the prefix. Back references count from its start, so recognition and printing
    // must be given the same view.
    Str sym_;
    Out& out_;
    bool alternate_;
    usize next_ = 0;
    usize depth_ = 0;
    // Only ever grows, unlike depth_, so targets printed again through references are counted each
    // time.
    usize steps_ = 0;
    // Number of lifetimes bound by the enclosing binders; print_lifetime turns indices into names
    // with it.
    u64 bound_ = 0;
    Fail fail_ = Fail::None;
};

// Consumes one path, chosen by its first byte. in_value says that the path stands in an
// expression, where generic arguments need "::" before '<'. The cases leave the switch with break
// so that leave() at the end balances enter().
void Printer::print_path(bool in_value) {
    if (!enter()) return;
    char tag;
    if (!next(&tag)) {
        invalid();
        return leave();
    }
    switch (tag) {
        case 'C': {
            u64 dis;
            Ident name;
            if (!disambiguator(&dis) || !ident(&name)) {
                invalid();
                break;
            }
            print_ident(name);
            // The disambiguator tells apart libraries of the same name: "C3foo" prints foo[0], and
            // just foo in the alternate form.
            if (!alternate_) {
                out_.ch('[');
                out_.hex(dis);
                out_.ch(']');
            }
            break;
        }
        case 'N': {
            char ns;
            if (!next(&ns) || !((ns >= 'A' && ns <= 'Z') || (ns >= 'a' && ns <= 'z'))) {
                invalid();
                break;
            }
            print_path(in_value);
            // After a failure in the parent path the cursor need not stand at a name, so reading
            // on would make no sense.
            if (!ok()) break;
            u64 dis;
            Ident name;
            if (!disambiguator(&dis) || !ident(&name)) {
                invalid();
                break;
            }
            // Uppercase namespaces are special items and show their number: "NCNvC3foo3bar0"
            // prints foo[0]::bar::{closure#0}, and with "s_" before the final 0 it ends in #1.
            // Lowercase ones are ordinary names, whose namespace letter and disambiguator are not
            // shown.
            if (ns >= 'A' && ns <= 'Z') {
                out_.str("::{");
                if (ns == 'C') {
                    out_.str("closure");
                } else if (ns == 'S') {
                    out_.str("shim");
                } else {
                    out_.ch(ns);
                }
                if (!name.ascii.is_empty() || !name.punycode.is_empty()) {
                    out_.ch(':');
                    print_ident(name);
                }
                out_.ch('#');
                out_.dec(dis);
                out_.ch('}');
            } else if (!name.ascii.is_empty() || !name.punycode.is_empty()) {
                out_.str("::");
                print_ident(name);
            }
            break;
        }
        case 'M':
        case 'X':
        case 'Y': {
            if (tag != 'Y') {
                // The impl path is parsed but not shown.
                u64 dis;
                if (!disambiguator(&dis)) {
                    invalid();
                    break;
                }
                // A second printer without a sink finds where the path ends. It takes over the
                // position and also the depth, so nested impl paths cannot start again from zero.
                Out silent(nullptr);
                Printer skip(sym_, silent, alternate_);
                skip.next_ = next_;
                skip.depth_ = depth_;
                skip.print_path(false);
                // Markers written by the silent printer went nowhere, so its failure is reported
                // again on the real output.
                if (skip.fail_ != Fail::None) {
                    if (skip.fail_ == Fail::Recursion) {
                        out_.str("{recursion limit reached}");
                        fail_ = Fail::Recursion;
                    } else {
                        invalid();
                    }
                    break;
                }
                next_ = skip.next_;
            }
            out_.ch('<');
            print_type();
            if (tag != 'M') {
                out_.str(" as ");
                print_path(false);
            }
            out_.ch('>');
            break;
        }
        case 'I': {
            print_path(in_value);
            // Gives foo::<u8> in an expression and foo<u8> in a type.
            if (in_value) out_.str("::");
            out_.ch('<');
            sep_list([&] { print_generic_arg(); }, ", ");
            out_.ch('>');
            break;
        }
        case 'B': follow([&] { print_path(in_value); }); break;
        default: invalid(); break;
    }
    leave();
}

// Consumes one type: a basic one-letter type, a compound one, or a path when the letter is
// neither.
void Printer::print_type() {
    if (!enter()) return;
    char tag;
    if (!next(&tag)) {
        invalid();
        return leave();
    }
    const Str basic = basic_type(tag);
    if (!basic.is_empty()) {
        out_.str(basic);
        return leave();
    }
    switch (tag) {
        case 'R':
        case 'Q': {
            out_.ch('&');
            if (eat('L')) {
                u64 lt;
                if (!integer_62(&lt)) {
                    invalid();
                    break;
                }
                // An erased lifetime is not shown: "RL_e" prints &str, while "RL0_e" inside a
                // binder of one lifetime prints &'a str.
                if (lt != 0) {
                    print_lifetime(lt);
                    out_.ch(' ');
                }
            }
            if (tag == 'Q') out_.str("mut ");
            print_type();
            break;
        }
        case 'P':
            out_.str("*const ");
            print_type();
            break;
        case 'O':
            out_.str("*mut ");
            print_type();
            break;
        case 'A':
        case 'S':
            out_.ch('[');
            print_type();
            // Only an array has a length: "Ahj3_" prints [u8; 3usize] and "Sh" prints [u8]. The
            // length is printed as a value in an expression, so it gets no braces.
            if (tag == 'A') {
                out_.str("; ");
                print_const(true);
            }
            out_.ch(']');
            break;
        case 'T': {
            out_.ch('(');
            const usize count = sep_list([&] { print_type(); }, ", ");
            // A tuple of one needs its comma, (u8,), to differ from a parenthesized type.
            if (count == 1) out_.ch(',');
            out_.ch(')');
            break;
        }
        case 'F': in_binder([&] { print_fn_sig(); }); break;
        case 'D': {
            out_.str("dyn ");
            in_binder([&] { sep_list([&] { print_dyn_trait(); }, " + "); });
            if (!ok()) break;
            u64 lt;
            // The lifetime bound is mandatory in the encoding even when erased. It is read after
            // in_binder has returned, so it cannot refer to the lifetimes of this type's own
            // binder.
            if (!eat('L') || !integer_62(&lt)) {
                invalid();
                break;
            }
            if (lt != 0) {
                out_.str(" + ");
                print_lifetime(lt);
            }
            break;
        }
        case 'B': follow([&] { print_type(); }); break;
        default:
            // Any other tag starts a path.
            --next_;
            // print_path reads the tag again and makes its own enter(), so this level is given
            // back first; otherwise each named type would count twice towards the depth. The
            // direct return avoids a second leave().
            leave();
            print_path(false);
            return;
    }
    leave();
}

void Printer::print_const(bool in_value) {
    if (!enter()) return;
    char tag;
    if (!next(&tag)) {
        invalid();
        return leave();
    }
    // Composite values standing directly as generic arguments are braced.
    const bool braced = !in_value &&
                        (tag == 'e' || tag == 'R' || tag == 'Q' || tag == 'A' || tag == 'T' || tag == 'V') &&
                        !(tag == 'R' && peek() == 'e');
    // As a generic argument an array prints as {[1usize, 2usize]}. A string reference, "Re", is a
    // plain literal and needs no braces.
    if (braced) out_.ch('{');
    switch (tag) {
        case 'p': out_.ch('_'); break;
        case 'h':
        case 't':
        case 'm':
        case 'y':
        case 'o':
        case 'j': print_const_uint(tag); break;
        case 'a':
        case 's':
        case 'l':
        case 'x':
        case 'n':
        case 'i':
            // The sign stands between the type and the digits: "ln5_" prints -5i32.
            if (eat('n')) out_.ch('-');
            print_const_uint(tag);
            break;
        case 'b': {
            Str nibbles;
            u64 v;
            if (!hex_nibbles(&nibbles)) {
                invalid();
                break;
            }
            // Only 0 and 1 are booleans. The digits are already consumed, so recognition can carry
            // on behind a meaningless value.
            if (!nibbles_u64(nibbles, &v) || v > 1) {
                invalid_value();
                break;
            }
            out_.str(v == 0 ? Str("false") : Str("true"));
            break;
        }
        case 'c': {
            Str nibbles;
            u64 v;
            if (!hex_nibbles(&nibbles)) {
                invalid();
                break;
            }
            if (!nibbles_u64(nibbles, &v) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
                invalid_value();
                break;
            }
            out_.ch('\'');
            print_escaped(static_cast<char_>(v), true, true);
            out_.ch('\'');
            break;
        }
        case 'e':
            // The value is the string itself and not a reference to it, hence the dereferenced
            // literal.
            out_.ch('*');
            print_str_literal();
            break;
        case 'R':
            // The '&' of the reference and the '*' of the string would cancel out, so the literal
            // is printed alone.
            if (eat('e')) {
                print_str_literal();
                break;
            }
            out_.ch('&');
            print_const(true);
            break;
        case 'Q':
            out_.str("&mut ");
            print_const(true);
            break;
        case 'A':
            out_.ch('[');
            sep_list([&] { print_const(true); }, ", ");
            out_.ch(']');
            break;
        case 'T': {
            out_.ch('(');
            const usize count = sep_list([&] { print_const(true); }, ", ");
            if (count == 1) out_.ch(',');
            out_.ch(')');
            break;
        }
        case 'V': {
            // The constructor's path comes first, then one letter for the shape of its fields: 'U'
            // none, 'T' positional, 'S' named.
            print_path(true);
            if (!ok()) break;
            char kind;
            if (!next(&kind)) {
                invalid();
                break;
            }
            if (kind == 'U') break;
            if (kind == 'T') {
                out_.ch('(');
                sep_list([&] { print_const(true); }, ", ");
                out_.ch(')');
            } else if (kind == 'S') {
                out_.str(" { ");
                sep_list(
                    [&] {
                        u64 dis;
                        Ident name;
                        // The return leaves only this lambda; sep_list then stops because ok() has
                        // become false. The disambiguator must be read to reach the name but is
                        // not shown.
                        if (!disambiguator(&dis) || !ident(&name)) return invalid();
                        print_ident(name);
                        out_.str(": ");
                        print_const(true);
                    },
                    ", ");
                out_.str(" }");
            } else {
                invalid();
            }
            break;
        }
        // in_value is handed on, so the const at the target decides about braces and they are not
        // printed twice.
        case 'B': follow([&] { print_const(in_value); }); break;
        default: invalid(); break;
    }
    if (braced) out_.ch('}');
    leave();
}

// The text after the prefix, or empty when there is no prefix.
bool strip_prefix(Str text, Str* inner) {
    if (starts_with(text, "_R")) {
        *inner = text.suffix_from_unchecked(2);
    } else if (starts_with(text, "R")) {
        *inner = text.suffix_from_unchecked(1);
    } else if (starts_with(text, "__R")) {
        *inner = text.suffix_from_unchecked(3);
    } else {
        return false;
    }
    return true;
}

}  // namespace

Recognized recognize(Str text) {
    const Recognized none{false, Str(), 0, Str()};
    Str inner;
    if (!strip_prefix(text, &inner)) return none;
    // Paths start with an uppercase tag. This turns away ordinary words that the bare "R" prefix
    // lets in, such as "Read".
    if (inner.is_empty() || inner.data()[0] < 'A' || inner.data()[0] > 'Z') return none;
    // Covers the suffix too. With ASCII alone, any byte position is a character boundary, so the
    // text can be cut anywhere.
    for (char c : inner)
        if (static_cast<unsigned char>(c) >= 0x80) return none;

    Out silent(nullptr);
    Printer p(inner, silent, false);
    p.print_path(false);
    if (p.fail() != Fail::None) return none;
    // An uppercase letter behind the path starts the instantiating path. It is parsed only to find
    // where the name ends; any other character is left over as the rest.
    if (p.peek() >= 'A' && p.peek() <= 'Z' && !p.at_end()) {
        p.print_path(false);
        if (p.fail() != Fail::None) return none;
    }
    // inner keeps everything after the prefix, including the rest: print() stops by itself at the
    // end of the first path. The element count has no meaning in this scheme.
    return Recognized{true, inner, 0, inner.suffix_from_unchecked(p.pos())};
}

void print(Str inner, bool alternate, Out& out) {
    Printer p(inner, out, alternate);
    // True, so generic arguments at the top level print as foo::<u8>. Syntax errors appear as
    // markers within the text, while a sink failure stays recorded in out for the caller.
    p.print_path(true);
}

}  // namespace zeph::stacktrace::demangle::internal::v0
