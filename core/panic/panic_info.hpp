// core::panic::PanicInfo: what the panic handler and the hook see of a panic.
//
// A PanicInfo borrows everything: the message (a format request, when the
// panic came from one), the location and the payload. The entry points of
// core::panicking build it on their stack with the empty placeholder payload;
// the handler fills in the real payload before the hook runs.
//
// Display: "panicked at 'MESSAGE', LOCATION". The quoted part is the message
// if there is one, else the payload if it is a Str; with neither it is left
// out ("panicked at LOCATION"). Its Debug form is in core/fmt/debug_impls.hpp.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/panic/location.hpp"

namespace core::fmt {
class Arguments;
class Formatter;
}  // namespace core::fmt

namespace core::panic {

namespace internal {

// A 64-bit identity of T: the FNV-1a hash of this function's signature,
// which names T. It is the same in the library and in programs, without any
// shared symbol; types of anonymous namespaces in different files collide.
template <class T> consteval u64 type_hash() {
    u64 hash = 0xcbf29ce484222325;
    for (const char* p = __PRETTY_FUNCTION__; *p != '\0'; ++p) {
        hash ^= static_cast<u8>(*p);
        hash *= 0x100000001b3;
    }
    return hash;
}

struct NoPayload {};

}  // namespace internal

// A borrowed value of any type together with the identity of that type.
class PayloadRef {
public:
    // The placeholder: no value.
    constexpr PayloadRef() : value_(nullptr), type_(internal::type_hash<internal::NoPayload>()) {}

    template <class T> static constexpr PayloadRef of(const T& value) {
        return PayloadRef(__builtin_addressof(value), internal::type_hash<T>());
    }

    // A value known only through its type's identity (internal::type_hash),
    // as an owned type-erased payload keeps it.
    static constexpr PayloadRef from_parts(const void* value, u64 type) { return PayloadRef(value, type); }

    constexpr bool is_placeholder() const { return type_ == internal::type_hash<internal::NoPayload>(); }
    template <class T> constexpr bool is() const { return type_ == internal::type_hash<T>(); }
    // The value, if it is a T.
    template <class T> const T* downcast_ref() const { return is<T>() ? static_cast<const T*>(value_) : nullptr; }

private:
    constexpr PayloadRef(const void* value, u64 type) : value_(value), type_(type) {}

    const void* value_;
    u64 type_;
};

class PanicInfo {
public:
    constexpr PanicInfo(PayloadRef payload, const fmt::Arguments* message, const Location& location, bool can_unwind)
        : payload_(payload), message_(message), location_(&location), can_unwind_(can_unwind) {}

    constexpr PayloadRef payload() const { return payload_; }
    // Absent (null) when the panic did not come from a format request.
    constexpr const fmt::Arguments* message() const { return message_; }
    constexpr const Location& location() const { return *location_; }
    // False when the panic was raised where unwinding must not happen.
    constexpr bool can_unwind() const { return can_unwind_; }

    // For the handler, which supplies the payload.
    constexpr void set_payload(PayloadRef payload) { payload_ = payload; }

private:
    PayloadRef payload_;
    const fmt::Arguments* message_;
    const Location* location_;
    bool can_unwind_;
};

ZEPH_EXPORT fmt::Result display_panic_info(const PanicInfo& info, fmt::Formatter& f);

}  // namespace core::panic

template <> struct core::fmt::Display<core::panic::PanicInfo> {
    static Result fmt(const panic::PanicInfo& info, Formatter& f) { return panic::display_panic_info(info, f); }
};
