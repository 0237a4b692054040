// Both demanglers on arbitrary text: nothing but a demangled name, or the
// text itself when it is not recognized; output bounded by the size limit;
// the recognition pass and printing agree (a recognized name prints).
#include "backtrace/demangle/demangle.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/write.hpp"
#include "core/str/utf8.hpp"
#include "tests/fuzz/fuzz.hpp"

namespace {

using core::Str;
using core::usize;

// Counts what it is given, and keeps the start for comparison.
class Sink final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override {
        for (usize i = 0; i < s.len() && len_ + i < sizeof head_; ++i) head_[len_ + i] = s.data()[i];
        len_ += s.len();
        return core::fmt::Ok;
    }
    usize len() const { return len_; }
    const char* head() const { return head_; }

private:
    char head_[4096];
    usize len_ = 0;
};

void run(zfuzz::Bytes input) {
    auto text = core::str::from_utf8(input);
    if (text.is_err()) return;
    const Str s = text.unwrap_unchecked();
    const zeph::stacktrace::demangle::Demangle d = zeph::stacktrace::demangle::demangle(s);
    for (int alternate = 0; alternate < 2; ++alternate) {
        Sink sink;
        core::fmt::Formatter f(sink);
        f.set_flags(alternate != 0 ? 1u << core::fmt::FLAG_ALTERNATE : 0);
        FUZZ_CHECK(d.fmt(f).is_ok(), "printing failed");
        // The limit, its marker and the kept suffix.
        FUZZ_CHECK(sink.len() <= zeph::stacktrace::demangle::MAX_SIZE + 32 + s.len(), "output beyond the limit");
        if (d.style() == zeph::stacktrace::demangle::Style::None) {
            FUZZ_CHECK(sink.len() == d.as_str().len(), "an unrecognized name changed");
            const usize n = sink.len() < 4096 ? sink.len() : 4096;
            FUZZ_CHECK(__builtin_memcmp(sink.head(), d.as_str().data(), n) == 0, "an unrecognized name changed");
        }
    }
}

const char* const TOKENS[] = {"_Z", "_ZN", "_R", "N",  "E", "I",     "S_",     "S0_",  "T_",
                              "St", "Ul",  "Ut", "cv", "D", "Dp",    "DT",     "L",    "X",
                              "B",  "K",   "C",  "v",  "i", ".cold", ".llvm.", "$LT$", "h0123456789abcdef",
                              "u",  "G",   "F",  "Q",  "R", "p",     nullptr};

}  // namespace

const zfuzz::Target zfuzz::TARGET{"demangle", run, TOKENS, 1024};
