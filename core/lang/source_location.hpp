// std::source_location: g++ fills in call-site positions only for a function
// named exactly std::source_location::current, through
// __builtin_source_location(), whose record layout is fixed by the compiler.
#pragma once

namespace std {

struct source_location {
    struct __impl {
        const char* _M_file_name;
        const char* _M_function_name;
        unsigned _M_line;
        unsigned _M_column;
    };

    static consteval source_location current(const void* position = __builtin_source_location()) noexcept {
        source_location location;
        location.impl_ = static_cast<const __impl*>(position);
        return location;
    }

    constexpr source_location() noexcept : impl_(nullptr) {}
    constexpr const char* file_name() const noexcept { return impl_ ? impl_->_M_file_name : ""; }
    constexpr const char* function_name() const noexcept { return impl_ ? impl_->_M_function_name : ""; }
    constexpr unsigned line() const noexcept { return impl_ ? impl_->_M_line : 0; }
    constexpr unsigned column() const noexcept { return impl_ ? impl_->_M_column : 0; }

private:
    const __impl* impl_;
};

}  // namespace std
