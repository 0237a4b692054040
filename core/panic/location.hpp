// core::panic::Location: a source position (file, line, column from 1).
#pragma once

#include "core/base.hpp"
#include "core/lang/source_location.hpp"
#include "core/str/str.hpp"

namespace core::panic {

class Location {
public:
    static constexpr Location internal_constructor(Str file, u32 line, u32 col) { return Location(file, line, col); }

    // The position of the expression that calls this function.
    static consteval Location caller(std::source_location here = std::source_location::current()) {
        return Location(Str::from_c_str(here.file_name()), here.line(), here.column());
    }

    constexpr Str file() const { return file_; }
    constexpr u32 line() const { return line_; }
    constexpr u32 column() const { return col_; }

private:
    constexpr Location(Str file, u32 line, u32 col) : file_(file), line_(line), col_(col) {}

    Str file_;
    u32 line_;
    u32 col_;
};

}  // namespace core::panic
