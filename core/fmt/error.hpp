// core::fmt::Error and core::fmt::Result: the only failure of formatting.
//
// Error carries no data; it says that a sink refused text. Result is a tagged
// success-or-Error that fits in a register and must not be ignored.
#pragma once

#include "core/base.hpp"
#include "core/str/str.hpp"

namespace core::fmt {

struct Error {
    friend constexpr bool operator==(Error, Error) { return true; }

    // The fixed error description, also its Display text.
    static constexpr Str description() { return "an error occurred when formatting an argument"; }
};

class [[nodiscard]] Result {
public:
    constexpr Result() : is_err_(false) {}
    constexpr Result(Error) : is_err_(true) {}

    constexpr bool is_ok() const { return !is_err_; }
    constexpr bool is_err() const { return is_err_; }

    // Protocol of ZEPH_TRY.
    constexpr Result propagate_err() const { return *this; }
    constexpr void release_value() const {}

    friend constexpr bool operator==(Result a, Result b) { return a.is_err_ == b.is_err_; }

private:
    bool is_err_;
};

inline constexpr Result Ok{};

}  // namespace core::fmt
