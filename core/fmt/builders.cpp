/*
 * Renders structured values by writing names, brackets and separators around values that render
 * themselves. An entry point on Formatter writes the name or opening bracket and hands the outcome
 * to a builder; its calls add fields or entries, and finish writes the closing. The stored result
 * gates the work: once it is an error, later calls leave the sink alone and finish returns it.
 * With the alternate flag, fields and entries go through a PadAdapter layered on the formatter's
 * sink, so nested builders gain one indent per level, while the builder's own brackets go straight
 * to its formatter.
 */
#include "core/fmt/builders.hpp"

#include "core/fmt/num.hpp"
#include "core/panicking.hpp"
#include "core/slice/memchr.hpp"

namespace core::fmt {

namespace builders {

// ------------------------------------------------------------------ indenting

namespace {

constexpr Str INDENT = "    ";

// The index of the first line feed in text[from..], or text.len().
usize find_line_feed(Str text, usize from) {
    const u8* bytes = text.bytes();
    usize len = text.len();
    // `from` must not exceed len, or the unsigned difference wraps. Spans under 16 bytes are
    // scanned here; longer ones go to memchr, whose index counts from `from` and is shifted back
    // below.
    if (len - from < 16) {
        for (usize i = from; i < len; ++i)
            if (bytes[i] == '\n') return i;
        return len;
    }
    Option<usize> found = slice::memchr::memchr('\n', Slice<const u8>(bytes + from, len - from));
    return found.is_some() ? from + found.unwrap_unchecked() : len;
}

}  // namespace

// Cuts the text after each line feed and forwards the pieces one by one. At a line start, "a\nb"
// becomes indent, "a\n", indent, "b", and the state then says mid-line, so a following write
// continues that line without an indent.
Result PadAdapter::write_str(Str text) {
    usize start = 0;
    while (start < text.len()) {
        usize end = find_line_feed(text, start);
        bool ends_line = end < text.len();
        if (ends_line) ++end;  // the piece keeps its line feed
        // The indent waits until a byte of the new line arrives. Text ending in a line feed
        // therefore leaves no trailing spaces, and a closing bracket written to the outer sink
        // afterwards is not pushed in. An empty line does get the indent, since its line feed is a
        // piece too.
        if (state_->at_line_start && buf_->write_str(INDENT).is_err()) return Error{};
        state_->at_line_start = ends_line;
        if (buf_->write_str(Str(text.data() + start, end - start)).is_err()) return Error{};
        start = end;
    }
    return Ok;
}

// Shares the state with write_str, so the two can be mixed within one line.
Result PadAdapter::write_char(char_ c) {
    if (state_->at_line_start && buf_->write_str(INDENT).is_err()) return Error{};
    state_->at_line_start = c == U'\n';
    return buf_->write_char(c);
}

// ------------------------------------------------------------------ struct

// Each step runs only while the result so far is success, and remembers its
// own result; `finish` reports the first failure.

DebugStruct& DebugStruct::field(Str name, DebugValue value) {
    if (result_.is_ok()) {
        if (fmt_->alternate()) {
            // The opening brace waits for the first field, so a struct without fields prints its
            // name alone. It bypasses the adapter because it belongs on the name's line.
            if (!has_fields_ && fmt_->write_str(" {\n").is_err()) {
                result_ = Error{};
            } else {
                // A fresh state begins at a line start, which holds here: the output so far ends
                // with " {\n" or with the previous field's ",\n".
                PadAdapterState state;
                PadAdapter adapter(fmt_->buf(), state);
                // The wrapped formatter keeps the alternate flag, so a nested struct also breaks
                // its lines. Its own adapter then writes into this one, which puts fields two
                // levels down at eight spaces.
                Formatter writer = PadAdapter::wrap(*fmt_, adapter);
                if (writer.write_str(name).is_err() || writer.write_str(": ").is_err() || value.fmt(writer).is_err() ||
                    writer.write_str(",\n").is_err())
                    result_ = Error{};
            }
        } else {
            if (fmt_->write_str(has_fields_ ? Str(", ") : Str(" { ")).is_err() || fmt_->write_str(name).is_err() ||
                fmt_->write_str(": ").is_err() || value.fmt(*fmt_).is_err())
                result_ = Error{};
        }
    }
    has_fields_ = true;
    return *this;
}

Result DebugStruct::finish() {
    // In alternate form the last field has already ended its line, so the brace needs no space
    // before it and lands at the outer level's indent.
    if (has_fields_ && result_.is_ok()) result_ = fmt_->write_str(fmt_->alternate() ? Str("}") : Str(" }"));
    return result_;
}

Result DebugStruct::finish_non_exhaustive() {
    if (result_.is_err()) return result_;
    if (!has_fields_) {
        // Without fields no brace is open yet, so this writes the whole pair, on one line even in
        // alternate form.
        result_ = fmt_->write_str(" { .. }");
    } else if (fmt_->alternate()) {
        PadAdapterState state;
        PadAdapter adapter(fmt_->buf(), state);
        Formatter writer = PadAdapter::wrap(*fmt_, adapter);
        // The dots go through the adapter to line up with the fields, while the brace goes to the
        // outer formatter. If the dots fail, the brace is not attempted.
        result_ = writer.write_str("..\n").is_err() ? Result(Error{}) : fmt_->write_str("}");
    } else {
        result_ = fmt_->write_str(", .. }");
    }
    return result_;
}

// ------------------------------------------------------------------ tuple

DebugTuple& DebugTuple::field(DebugValue value) {
    if (result_.is_ok()) {
        if (fmt_->alternate()) {
            // As with structs, the opening parenthesis is left to the first field, so a tuple
            // without fields prints only its name.
            if (fields_ == 0 && fmt_->write_str("(\n").is_err()) {
                result_ = Error{};
            } else {
                PadAdapterState state;
                PadAdapter adapter(fmt_->buf(), state);
                Formatter writer = PadAdapter::wrap(*fmt_, adapter);
                if (value.fmt(writer).is_err() || writer.write_str(",\n").is_err()) result_ = Error{};
            }
        } else {
            if (fmt_->write_str(fields_ == 0 ? Str("(") : Str(", ")).is_err() || value.fmt(*fmt_).is_err())
                result_ = Error{};
        }
    }
    // A count rather than a flag, because finish must tell exactly one field from several.
    ++fields_;
    return *this;
}

Result DebugTuple::finish() {
    // The extra comma is for the one-line form only: in alternate form the field has already
    // written its own ",\n".
    if (fields_ > 0 && result_.is_ok()) {
        // (5,) is a one-element tuple; (5) would read as a parenthesized 5.
        if (fields_ == 1 && empty_name_ && !fmt_->alternate() && fmt_->write_str(",").is_err())
            result_ = Error{};
        else
            result_ = fmt_->write_str(")");
    }
    return result_;
}

// ------------------------------------------------------------------ list and set

void DebugInner::entry(DebugValue value) {
    if (result_.is_ok()) {
        if (fmt_->alternate()) {
            // The opening bracket was written when the builder was made, so only the line break is
            // missing before the first entry. An empty list thus stays "[]" in alternate form too.
            if (!has_fields_ && fmt_->write_str("\n").is_err()) {
                result_ = Error{};
            } else {
                PadAdapterState state;
                PadAdapter adapter(fmt_->buf(), state);
                Formatter writer = PadAdapter::wrap(*fmt_, adapter);
                if (value.fmt(writer).is_err() || writer.write_str(",\n").is_err()) result_ = Error{};
            }
        } else {
            if ((has_fields_ && fmt_->write_str(", ").is_err()) || value.fmt(*fmt_).is_err()) result_ = Error{};
        }
    }
    has_fields_ = true;
}

Result DebugList::finish() {
    // Unlike a struct or tuple, the bracket is closed even without entries, since debug_list has
    // already opened it.
    if (inner_.result_.is_ok()) inner_.result_ = inner_.fmt_->write_str("]");
    return inner_.result_;
}

Result DebugSet::finish() {
    if (inner_.result_.is_ok()) inner_.result_ = inner_.fmt_->write_str("}");
    return inner_.result_;
}

// ------------------------------------------------------------------ map

DebugMap& DebugMap::key(DebugValue k, std::source_location caller) {
    if (result_.is_ok()) {
        // Order is checked only while the result is success. After a sink error has_key_ may not
        // match the calls made, and testing it then could panic over a correct sequence.
        if (ZEPH_UNLIKELY(has_key_))
            panicking::panic("attempted to begin a new map entry without completing the previous one", caller);
        if (fmt_->alternate()) {
            if (!has_fields_ && fmt_->write_str("\n").is_err()) {
                result_ = Error{};
                return *this;
            }
            // The adapter ends with this call, but its state must last until value(), so it lives
            // in the builder and is reset for each new key.
            state_ = PadAdapterState::default_();
            PadAdapter adapter(fmt_->buf(), state_);
            Formatter writer = PadAdapter::wrap(*fmt_, adapter);
            if (k.fmt(writer).is_err() || writer.write_str(": ").is_err()) {
                result_ = Error{};
                return *this;
            }
        } else {
            if ((has_fields_ && fmt_->write_str(", ").is_err()) || k.fmt(*fmt_).is_err() ||
                fmt_->write_str(": ").is_err()) {
                result_ = Error{};
                return *this;
            }
        }
        // Set only once the key and ": " are out. If either failed, the stored error makes the
        // matching value() skip its check instead of panicking.
        has_key_ = true;
    }
    return *this;
}

DebugMap& DebugMap::value(DebugValue v, std::source_location caller) {
    if (result_.is_ok()) {
        if (ZEPH_UNLIKELY(!has_key_)) panicking::panic("attempted to format a map value before its key", caller);
        if (fmt_->alternate()) {
            // The key's adapter state continues: the value follows ": " on the
            // key's line.
            PadAdapter adapter(fmt_->buf(), state_);
            // After the key "a" the state is mid-line, so the value 1 gives `"a": 1,` on one line.
            // A fresh state would put an indent between the colon and the value.
            Formatter writer = PadAdapter::wrap(*fmt_, adapter);
            if (v.fmt(writer).is_err() || writer.write_str(",\n").is_err()) {
                result_ = Error{};
                return *this;
            }
        } else if (v.fmt(*fmt_).is_err()) {
            result_ = Error{};
            return *this;
        }
        has_key_ = false;
    }
    // Set here and not in key(), so the separator before the next key depends on a finished entry.
    has_fields_ = true;
    return *this;
}

Result DebugMap::finish(std::source_location caller) {
    if (result_.is_ok()) {
        // Without this check, a lone key would be closed as though its entry were complete.
        if (ZEPH_UNLIKELY(has_key_)) panicking::panic("attempted to finish a map with a partial entry", caller);
        result_ = fmt_->write_str("}");
    }
    return result_;
}

}  // namespace builders

// ------------------------------------------------------------------ entry points

namespace {

// Matches the FormatFn signature, so a usize can be passed as a type-erased argument to the
// assertion failure below.
Result debug_usize(const void* value, Formatter& f) { return Debug<usize>::fmt(*static_cast<const usize*>(value), f); }

}  // namespace

// The outcome of writing the name becomes the builder's first result, so if the name fails, no
// field is rendered.
builders::DebugStruct Formatter::debug_struct(Str name) { return builders::DebugStruct(*this, write_str(name)); }

builders::DebugTuple Formatter::debug_tuple(Str name) {
    // The builder does not keep the name, so whether it was empty is recorded now for the
    // one-element comma in finish.
    return builders::DebugTuple(*this, write_str(name), name.is_empty());
}

builders::DebugList Formatter::debug_list() { return builders::DebugList(*this, write_str("[")); }

builders::DebugSet Formatter::debug_set() { return builders::DebugSet(*this, write_str("{")); }

builders::DebugMap Formatter::debug_map() { return builders::DebugMap(*this, write_str("{")); }

// The fixed-count forms chain the builder within one expression, so the values that the DebugValue
// arguments refer to are still alive when rendered.
Result Formatter::debug_struct_field1_finish(Str name, Str name1, DebugValue value1) {
    return debug_struct(name).field(name1, value1).finish();
}

Result Formatter::debug_struct_field2_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2) {
    return debug_struct(name).field(name1, value1).field(name2, value2).finish();
}

Result Formatter::debug_struct_field3_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2,
                                             Str name3, DebugValue value3) {
    return debug_struct(name).field(name1, value1).field(name2, value2).field(name3, value3).finish();
}

Result Formatter::debug_struct_field4_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2,
                                             Str name3, DebugValue value3, Str name4, DebugValue value4) {
    return debug_struct(name)
        .field(name1, value1)
        .field(name2, value2)
        .field(name3, value3)
        .field(name4, value4)
        .finish();
}

Result Formatter::debug_struct_field5_finish(Str name, Str name1, DebugValue value1, Str name2, DebugValue value2,
                                             Str name3, DebugValue value3, Str name4, DebugValue value4, Str name5,
                                             DebugValue value5) {
    return debug_struct(name)
        .field(name1, value1)
        .field(name2, value2)
        .field(name3, value3)
        .field(name4, value4)
        .field(name5, value5)
        .finish();
}

Result Formatter::debug_struct_fields_finish(Str name, Slice<const Str> names, Slice<const DebugValue> values,
                                             std::source_location caller) {
    // The loop below indexes both views unchecked up to names.len(), so the lengths must agree.
    // Two names with three values panic before the struct's name is written.
    if (ZEPH_UNLIKELY(names.len() != values.len())) {
        usize left = names.len(), right = values.len();
        panicking::assert_failed_inner(panicking::AssertKind::Eq, ArgumentV1{&left, &debug_usize},
                                       ArgumentV1{&right, &debug_usize}, nullptr, caller);
    }
    builders::DebugStruct builder = debug_struct(name);
    // The loop needs no error test: after a failure the remaining field calls write nothing, and
    // finish returns the stored error.
    for (usize i = 0; i < names.len(); ++i) builder.field(names.get_unchecked(i), values.get_unchecked(i));
    return builder.finish();
}

Result Formatter::debug_tuple_field1_finish(Str name, DebugValue value1) {
    return debug_tuple(name).field(value1).finish();
}

Result Formatter::debug_tuple_field2_finish(Str name, DebugValue value1, DebugValue value2) {
    return debug_tuple(name).field(value1).field(value2).finish();
}

Result Formatter::debug_tuple_field3_finish(Str name, DebugValue value1, DebugValue value2, DebugValue value3) {
    return debug_tuple(name).field(value1).field(value2).field(value3).finish();
}

Result Formatter::debug_tuple_field4_finish(Str name, DebugValue value1, DebugValue value2, DebugValue value3,
                                            DebugValue value4) {
    return debug_tuple(name).field(value1).field(value2).field(value3).field(value4).finish();
}

Result Formatter::debug_tuple_field5_finish(Str name, DebugValue value1, DebugValue value2, DebugValue value3,
                                            DebugValue value4, DebugValue value5) {
    return debug_tuple(name).field(value1).field(value2).field(value3).field(value4).field(value5).finish();
}

Result Formatter::debug_tuple_fields_finish(Str name, Slice<const DebugValue> values) {
    builders::DebugTuple builder = debug_tuple(name);
    // An empty view adds no field, so the output is the bare name without parentheses.
    for (const DebugValue& value : values) builder.field(value);
    return builder.finish();
}

}  // namespace core::fmt
