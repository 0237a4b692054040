// core::fmt::Write: the text-sink interface of the formatting engine.
//
// A sink implements write_str; write_char and write_fmt have defaults that a
// sink may override (a string appends a character without a scratch buffer).
// Slot order in the virtual table: write_str, write_char, write_fmt.
#pragma once

#include "core/base.hpp"
#include "core/fmt/error.hpp"
#include "core/meta.hpp"
#include "core/str/str.hpp"

namespace core::fmt {

class Arguments;

class ZEPH_EXPORT Write {
public:
    virtual Result write_str(Str text) = 0;
    // Encodes c as UTF-8 into a 4-byte scratch buffer and calls write_str.
    virtual Result write_char(char_ c);
    // Runs the driver core::fmt::write with this sink.
    virtual Result write_fmt(const Arguments& args);

protected:
    // Sinks are never destroyed through this interface.
    ~Write() = default;
};

// A type with `Result write_str(Str)` (and optionally `write_char`) is a sink
// without deriving from Write: a String, a buffer. The driver reaches it
// through a SinkAdapter on the stack, so the type itself carries no table
// pointer.
template <class W>
concept DirectSink = !__is_base_of(Write, W) && requires(W & w, Str text) {
    { w.write_str(text) } -> same_as<Result>;
};

template <DirectSink W> class SinkAdapter final : public Write {
public:
    explicit SinkAdapter(W& inner) : inner_(inner) {}
    Result write_str(Str text) override { return inner_.write_str(text); }
    Result write_char(char_ c) override {
        if constexpr (requires { inner_.write_char(c); })
            return inner_.write_char(c);
        else
            return Write::write_char(c);
    }

private:
    W& inner_;
};

// Encodes a scalar value as 1 to 4 UTF-8 bytes at `out`; returns the count.
constexpr usize encode_utf8_raw(char_ c, char* out) {
    u32 code = static_cast<u32>(c);
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace core::fmt
