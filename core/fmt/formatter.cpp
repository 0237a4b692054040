/*
 * Turns a prepared format request into text on a sink, and supplies the padding that renderers
 * call while doing so. The driver alternates literal pieces with arguments, handing each
 * argument's own formatter function one shared Formatter that holds the current settings and the
 * sink. Renderers come back through pad, pad_integral or pad_number_parts, which measure the
 * content, emit the leading fill, the content and then the trailing fill. Errors surface as a
 * Result and stop the work at once, so output already sent stays in the sink. The number parts at
 * the end can also be rendered straight into a byte buffer, without a sink or padding.
 */
#include "core/fmt/formatter.hpp"

#include "core/fmt/builtins.hpp"
#include "core/str/count.hpp"

namespace core::fmt {

// ------------------------------------------------------------------ sinks

Result Write::write_char(char_ c) {
    // Four bytes hold the longest UTF-8 encoding. The Str only borrows this array, so it is valid
    // just for the duration of the call.
    char scratch[4];
    return write_str(Str(scratch, encode_utf8_raw(c, scratch)));
}

Result Write::write_fmt(const Arguments& args) { return core::fmt::write(*this, args); }

__attribute__((weak)) Result USIZE_MARKER(const void*, Formatter&) { return Ok; }

// ------------------------------------------------------------------ driver

namespace {

// A Literal carries the count itself, while FromArgument carries an index: value 1 reads the width
// or precision from args[1]. That index is not bounds-checked, so the specs must match the
// argument list.
Option<usize> resolve_count(CountSpec count, Slice<const ArgumentV1> args) {
    switch (count.kind) {
        case CountSpec::Kind::Literal: return count.value;
        case CountSpec::Kind::FromArgument: return args.get_unchecked(count.value).as_usize();
        case CountSpec::Kind::Unset: return None;
    }
    return None;
}

}  // namespace

namespace {

// Expects pieces and placeholders to alternate, starting with a piece. An empty piece stands for
// no text, as between two adjacent placeholders, and is skipped without calling the sink.
ZEPH_NOINLINE Result write_general(Write& sink, const Arguments& args) {
    // The loop over one form of pieces, instantiated for each form so that
    // reading a piece asks nothing.
    auto run = [&sink, &args ](auto pieces) __attribute__((always_inline))->Result {
        // One Formatter serves the whole request. Without specs nothing resets it between
        // arguments, so a setting that a renderer leaves changed carries over to the next one.
        Formatter f(sink);
        Slice<const ArgumentV1> arguments = args.args();
        usize rendered = 0;

        if (Option<Slice<const ArgSpec>> specs = args.specs(); specs.is_none()) {
            for (const ArgumentV1& arg : arguments) {
                // The cursor must advance even when the piece turns out empty, or later pieces
                // would pair with the wrong arguments.
                Str piece = pieces.next();
                if (!piece.is_empty() && sink.write_str(piece).is_err()) return Error{};
                if (arg.formatter(arg.value, f).is_err()) return Error{};
                ++rendered;
            }
        } else {
            for (const ArgSpec& spec : specs.unwrap_unchecked()) {
                Str piece = pieces.next();
                if (!piece.is_empty() && sink.write_str(piece).is_err()) return Error{};
                // All five settings are overwritten for each spec, so nothing from the previous
                // placeholder survives.
                f.set_fill(spec.fill);
                f.set_align(spec.align);
                f.set_flags(spec.flags);
                f.set_width(resolve_count(spec.width, arguments));
                f.set_precision(resolve_count(spec.precision, arguments));
                // Arguments are picked by position, not by loop order, so one argument can be
                // rendered several times or out of sequence. The index is unchecked.
                const ArgumentV1& arg = arguments.get_unchecked(spec.position);
                if (arg.formatter(arg.value, f).is_err()) return Error{};
                ++rendered;
            }
        }

        // At most one piece may follow the last placeholder. With "a{}b{}c" there are 3 pieces and
        // 2 rendered arguments, so "c" is still due; with "a{}b{}" the counts are equal and the
        // cursor is not read past its end.
        if (rendered < args.piece_count() && sink.write_str(pieces.next()).is_err()) return Error{};
        return Ok;
    };
    if (args.is_packed()) return run(Arguments::PackedCursor(args));
    return run(Arguments::StrCursor(args));
}

}  // namespace

Result write(Write& sink, const Arguments& args) {
    if (internal::is_straight(args)) return internal::write_straight(sink, args);
    return write_general(sink, args);
}

// ------------------------------------------------------------------ padding

namespace {

// Characters of UTF-8 text: the bytes that are not continuation bytes. Short
// text is counted inline; from 32 bytes on the word-at-a-time counter wins.
usize count_chars(Str text) {
    if (text.len() >= 32) return str::count::do_count_chars(text);
    usize count = 0;
    // Continuation bytes have the form 10xxxxxx. For the bytes C3 A9, the first masks to C0 and
    // counts, the second masks to 80 and does not, giving one character.
    for (u8 byte : Slice<const u8>(text.bytes(), text.len())) count += (byte & 0xC0) != 0x80;
    return count;
}

// The byte length of the first `max_chars` characters of `text`.
usize prefix_len_in_chars(Str text, usize max_chars) {
    const u8* bytes = text.bytes();
    usize seen = 0;
    for (usize i = 0; i < text.len(); ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            // Stops on the first byte of the character after the last one kept, so a character is
            // never split. For bytes 68 C3 A9 6C and a limit of 2, the cut falls at index 3.
            if (seen == max_chars) return i;
            ++seen;
        }
    }
    return text.len();
}

}  // namespace

// Writes the leading fill right away and hands back the trailing part, which the caller must write
// after its content. Callers check failed before writing anything more. An alignment set on the
// Formatter overrides the default passed in.
Formatter::PostPadding Formatter::padding(usize count, Alignment default_align) {
    Alignment align = align_.is_some() ? align_.unwrap_unchecked() : default_align;
    usize before = 0, after = 0;
    switch (align) {
        case Alignment::Left: after = count; break;
        case Alignment::Right: before = count; break;
        case Alignment::Center:
            // An odd surplus puts the extra fill character after the content: 5 splits into 2
            // before and 3 after.
            before = count / 2;
            after = (count + 1) / 2;
            break;
    }
    for (usize i = 0; i < before; ++i)
        if (buf_->write_char(fill_).is_err()) return PostPadding{fill_, 0, true};
    return PostPadding{fill_, after, false};
}

Result Formatter::PostPadding::write(Formatter& f) const {
    for (usize i = 0; i < count; ++i)
        if (f.buf_->write_char(fill).is_err()) return Error{};
    return Ok;
}

Result Formatter::pad(Str text) {
    if (width_.is_none() && precision_.is_none()) return buf_->write_str(text);

    // Truncation comes before measuring, so the width applies to the shortened text: "abcdef" with
    // precision 3 and width 6 gives "abc" and three fill characters.
    if (precision_.is_some()) text = text.prefix_unchecked(prefix_len_in_chars(text, precision_.unwrap_unchecked()));
    if (width_.is_none()) return buf_->write_str(text);

    usize width = width_.unwrap_unchecked();
    usize chars = count_chars(text);
    // Also keeps the unsigned subtraction below from wrapping.
    if (chars >= width) return buf_->write_str(text);

    PostPadding post = padding(width - chars, Alignment::Left);
    if (post.failed || buf_->write_str(text).is_err()) return Error{};
    return post.write(*this);
}

Result Formatter::write_sign_and_prefix(char sign, Str prefix) {
    if (sign != 0 && buf_->write_char(static_cast<char_>(sign)).is_err()) return Error{};
    if (!prefix.is_empty() && buf_->write_str(prefix).is_err()) return Error{};
    return Ok;
}

// Takes the digits without a sign and counts them by bytes, so they must be ASCII. For a negative
// value with prefix "0x", digits "2a", the alternate flag and width 8, the length is 5 and the
// surplus 3: "   -0x2a" by default, "-0x0002a" with zero padding.
Result Formatter::pad_integral(bool is_nonnegative, Str prefix, Str digits) {
    usize length = digits.len();
    char sign = 0;
    if (!is_nonnegative) {
        sign = '-';
        ++length;
    } else if (sign_plus()) {
        sign = '+';
        ++length;
    }
    // Callers may pass the prefix unconditionally; without the alternate flag it is neither
    // counted nor written.
    if (alternate())
        length += count_chars(prefix);
    else
        prefix = Str();

    if (width_.is_none() || length >= width_.unwrap_unchecked()) {
        if (write_sign_and_prefix(sign, prefix).is_err()) return Error{};
        return buf_->write_str(digits);
    }

    usize surplus = width_.unwrap_unchecked() - length;
    if (sign_aware_zero_pad()) {
        // Zeros go between the sign/prefix and the digits, whatever the
        // requested alignment and fill.
        char_ old_fill = fill_;
        Option<Alignment> old_align = align_;
        fill_ = U'0';
        align_ = Alignment::Right;
        if (write_sign_and_prefix(sign, prefix).is_err()) return Error{};
        // With the alignment forced to Right, the whole surplus is written here and nothing is
        // left for after the digits.
        PostPadding post = padding(surplus, Alignment::Right);
        if (post.failed || buf_->write_str(digits).is_err() || post.write(*this).is_err()) return Error{};
        fill_ = old_fill;
        align_ = old_align;
        return Ok;
    }

    PostPadding post = padding(surplus, Alignment::Right);
    if (post.failed || write_sign_and_prefix(sign, prefix).is_err() || buf_->write_str(digits).is_err()) return Error{};
    return post.write(*this);
}

Result Formatter::pad_number_parts(const num::fmt::Formatted& formatted) {
    if (width_.is_none()) return write_number_parts(formatted);

    // Works on a copy because zero padding removes the sign from the number, and the caller's
    // value is const.
    num::fmt::Formatted copy = formatted;
    usize width = width_.unwrap_unchecked();
    char_ old_fill = fill_;
    Option<Alignment> old_align = align_;

    if (sign_aware_zero_pad()) {
        // The sign goes out ahead of the zeros and before any setting changes, so this early
        // return has nothing to restore. With sign "-", parts "1.50" and width 8, the remaining
        // width is 7 and the result is "-0001.50".
        if (buf_->write_str(copy.sign).is_err()) return Error{};
        width = width > copy.sign.len() ? width - copy.sign.len() : 0;
        // Cleared so that write_number_parts does not write the sign a second time.
        copy.sign = Str();
        fill_ = U'0';
        align_ = Alignment::Right;
    }

    usize len = copy.len();
    // Failures from here on are kept in result instead of returned, so that the fill and alignment
    // below are restored on either outcome.
    Result result = Ok;
    if (width <= len) {
        result = write_number_parts(copy);
    } else {
        PostPadding post = padding(width - len, Alignment::Right);
        if (post.failed || write_number_parts(copy).is_err() || post.write(*this).is_err()) result = Error{};
    }
    fill_ = old_fill;
    align_ = old_align;
    return result;
}

Result Formatter::write_number_parts(const num::fmt::Formatted& formatted) {
    static constexpr char ZEROES[] = "0000000000000000000000000000000000000000000000000000000000000000";
    static_assert(sizeof ZEROES - 1 == 64);

    if (!formatted.sign.is_empty() && buf_->write_str(formatted.sign).is_err()) return Error{};
    for (const num::fmt::Part& part : formatted.parts) {
        switch (part.kind()) {
            case num::fmt::Part::Kind::Zero: {
                usize n = part.zero_count();
                // Long zero runs go out in blocks of the constant: 150 zeros become 64, 64 and a
                // final 22. A run of exactly 64 is left to the last write.
                for (; n > 64; n -= 64)
                    if (buf_->write_str(Str(ZEROES, 64)).is_err()) return Error{};
                if (n > 0 && buf_->write_str(Str(ZEROES, n)).is_err()) return Error{};
                break;
            }
            case num::fmt::Part::Kind::Num: {
                // Five digits are enough for the largest u16, 65535.
                char scratch[5];
                u16 v = part.num_value();
                usize len = part.len();
                // Division yields the lowest digit first, so the array is filled from its end.
                for (usize i = len; i > 0; --i) {
                    scratch[i - 1] = static_cast<char>('0' + v % 10);
                    v /= 10;
                }
                if (buf_->write_str(Str(scratch, len)).is_err()) return Error{};
                break;
            }
            case num::fmt::Part::Kind::Copy: {
                if (buf_->write_str(part.copy_text()).is_err()) return Error{};
                break;
            }
        }
    }
    return Ok;
}

// ------------------------------------------------------------------ builtins

Result display_bool(bool value, Formatter& f) { return f.pad(value ? Str("true") : Str("false")); }

Result display_str(Str text, Formatter& f) { return f.pad(text); }

Result display_char(char_ c, Formatter& f) {
    // Without width or precision there is nothing to pad or cut. Otherwise the character is
    // treated as a one-character text, so precision 0 drops it and leaves only the fill.
    if (f.width().is_none() && f.precision().is_none()) return f.write_char(c);
    char scratch[4];
    return f.pad(Str(scratch, encode_utf8_raw(c, scratch)));
}

Result pointer_fmt_inner(usize address, Formatter& f) {
    Option<usize> old_width = f.width();
    u32 old_flags = f.flags();
    // The caller's alternate flag must be read before it is forced on below. A width that is
    // already set is kept; otherwise it covers "0x" plus two digits per byte, 18 for an 8-byte
    // usize.
    if (f.alternate()) {
        f.set_flags(f.flags() | (1u << FLAG_SIGN_AWARE_ZERO_PAD));
        if (f.width().is_none()) f.set_width(usize{2 + 2 * sizeof(usize)});
    }
    // pad_integral drops the prefix without this flag, and a pointer shows "0x" in either form.
    f.set_flags(f.flags() | (1u << FLAG_ALTERNATE));

    char digits[128];
    usize start = sizeof digits;
    // Digits are built backwards from the end of the array. The body runs at least once, so
    // address 0 yields "0".
    do {
        u32 nibble = static_cast<u32>(address & 0xF);
        digits[--start] = static_cast<char>(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
        address >>= 4;
    } while (address != 0);
    Result result = f.pad_integral(true, "0x", Str(digits + start, sizeof digits - start));

    f.set_width(old_width);
    f.set_flags(old_flags);
    return result;
}

}  // namespace core::fmt

// ------------------------------------------------------------------ number parts

namespace core::num::fmt {

// Checks the space before touching the buffer, so None means this part wrote nothing; otherwise
// the result is the number of bytes written.
Option<usize> Part::write(Slice<u8> out) const {
    usize n = len();
    if (out.len() < n) return None;
    u8* dst = out.data();
    switch (kind_) {
        case Kind::Zero:
            for (usize i = 0; i < n; ++i) dst[i] = '0';
            break;
        case Kind::Num: {
            u16 v = num_value();
            for (usize i = n; i > 0; --i) {
                dst[i - 1] = static_cast<u8>('0' + v % 10);
                v /= 10;
            }
            break;
        }
        case Kind::Copy: __builtin_memcpy(dst, bytes_, n); break;
    }
    return n;
}

// Returns the total length, or None as soon as something does not fit; the sign and earlier parts
// may then already be in the buffer.
Option<usize> Formatted::write(Slice<u8> out) const {
    if (out.len() < sign.len()) return None;
    __builtin_memcpy(out.data(), sign.data(), sign.len());
    usize written = sign.len();
    for (const Part& part : parts) {
        // Each part has checked its own space, so written cannot exceed the buffer length and the
        // unchecked slice stays in range.
        Option<usize> n = part.write(out.sub_unchecked(written, out.len()));
        if (n.is_none()) return None;
        written += n.unwrap_unchecked();
    }
    return written;
}

}  // namespace core::num::fmt
