// core::panic::BoxMeUp: how a panic's payload travels from the handler into
// the unwinding exception.
//
// A carrier lends the payload to the hook (`get`) and later gives it up as
// an owned value (`take_box`), once, when the exception object is made. The
// freestanding layer has no heap, so the owned value appears here only as
// its two raw words: the data pointer and the operation table of an owned,
// type-erased box. The operating-system layer's payload box
// (zeph::panicking::Payload) makes and takes these words; the unwinding glue
// stores them in the exception object unchanged.
//
// The carriers themselves (a static text, a lazily formatted message, a
// payload being re-raised) live with the panic handler.
#pragma once

#include "core/base.hpp"
#include "core/panic/panic_info.hpp"

namespace core::panic {

// The raw parts of an owned, type-erased payload. Both null: no payload.
struct RawPayload {
    void* data;
    const void* vtable;
};

class BoxMeUp {
public:
    // Moves the payload out; the carrier keeps an empty placeholder.
    virtual RawPayload take_box() = 0;
    // Lends the payload (the placeholder once it was taken).
    virtual PayloadRef get() = 0;

protected:
    // Carriers live on the handler's stack and are never destroyed through
    // this interface.
    ~BoxMeUp() = default;
};

}  // namespace core::panic
