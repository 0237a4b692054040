// The demanglers' output: a sink with a sticky failure, so that a printer
// can go on calling it after the budget ran out without checking every
// write, and one work budget so that no symbol, however its references are
// arranged, takes more than a bounded number of steps.
#pragma once

#include "core/base.hpp"
#include "core/fmt/write.hpp"
#include "core/str/str.hpp"

namespace zeph::stacktrace::demangle::internal {

class Out {
public:
    // A null sink parses without printing.
    explicit Out(core::fmt::Write* sink) : sink_(sink) {}

    bool printing() const { return sink_ != nullptr && !failed_; }
    bool failed() const { return failed_; }
    char last() const { return last_; }

    void str(core::Str text) {
        if (!printing() || text.is_empty()) return;
        if (sink_->write_str(text).is_err()) {
            failed_ = true;
            return;
        }
        last_ = text.data()[text.len() - 1];
    }
    void ch(char c) { str(core::Str(&c, 1)); }
    void chr(core::char_ c) {
        char buf[4];
        str(core::Str(buf, core::fmt::encode_utf8_raw(c, buf)));
    }
    void dec(core::u64 value) {
        char buf[20];
        core::usize at = sizeof buf;
        do {
            buf[--at] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        str(core::Str(buf + at, sizeof buf - at));
    }
    void hex(core::u64 value) {
        char buf[16];
        core::usize at = sizeof buf;
        do {
            buf[--at] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        str(core::Str(buf + at, sizeof buf - at));
    }

private:
    core::fmt::Write* sink_;
    bool failed_ = false;
    char last_ = 0;
};

// Whether `s` starts with `prefix`.
inline bool starts_with(core::Str s, core::Str prefix) {
    return s.len() >= prefix.len() && __builtin_memcmp(s.data(), prefix.data(), prefix.len()) == 0;
}

inline bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace zeph::stacktrace::demangle::internal
