// A fixed-buffer sink for formatting tests: records the text and the number
// of write_str calls, and can be told to fail after some calls.
#pragma once

#include "core/fmt/format_string.hpp"

namespace zt {

class TestSink final : public core::fmt::Write {
public:
    core::fmt::Result write_str(core::Str text) override {
        ++calls;
        if (fail_after >= 0 && calls > fail_after) return core::fmt::Error{};
        for (char c : text) {
            if (len + 1 >= sizeof buf) return core::fmt::Error{};
            buf[len++] = c;
        }
        buf[len] = '\0';
        return core::fmt::Ok;
    }
    core::Str str() const { return core::Str(buf, len); }
    void clear() { len = 0, calls = 0, buf[0] = '\0'; }

    char buf[1024] = {};
    core::usize len = 0;
    int calls = 0;
    int fail_after = -1;  // fail every write_str after this many; -1: never
};

// Renders format string S with `args` and returns the text (valid until the
// next call).
template <core::fmt::FixedString S, class... Args> core::Str render(const Args&... args) {
    static TestSink sink;
    sink.clear();
    if (core::fmt::write<S>(sink, args...).is_err()) return "<error>";
    return sink.str();
}

}  // namespace zt
