// core::result::Result<T, E>: a success value or an error, never ignored.
//
//     core::Result<usize, ParseIntError> doubled(Str text) {
//         usize n = ZEPH_TRY(parse(text));   // an error returns from here (core/try.hpp)
//         return core::Ok(n * 2);
//     }
//
//     usize n = parse(text).expect("the header holds a number");
//
//     core::Result<usize, ParseIntError> r = parse(text);   // by hand, to turn
//     if (r.is_err()) return core::Err(Wrapped(r.unwrap_err_unchecked()));   // the error into another
//
// core::Ok(v) and core::Err(e) make values that convert to any Result with a
// matching side, so functions return them directly. Result<void, E> carries
// no success value. ZEPH_TRY propagates an error unchanged; it takes a
// call's result, not a named one (core::move(name) says so on purpose).
//
// The checked accessors panic at the caller's position through
// core::result::unwrap_failed, showing the other side's Debug form:
// `unwrap` with "called `Result::unwrap()` on an `Err` value: {error:?}",
// `unwrap_err` with "called `Result::unwrap_err()` on an `Ok` value: {value:?}",
// `expect(msg)` / `expect_err(msg)` with "{msg}: ..." instead. Using one of
// them needs a Debug form of that side's type (the library's own types and
// the integers have one).
//
// Constant-evaluable, and trivially copyable when both sides are.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#if __has_include("core/fmt/num.hpp")
#include "core/fmt/num.hpp"
#endif
#include "core/lang/compare.hpp"
#include "core/lang/placement_new.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"
#include "core/panicking.hpp"
#include "core/str/str.hpp"

namespace core::result {

// Panics with "{message}: {value:?}", `value` being the side that was not
// asked for, with its Debug renderer.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void unwrap_failed(Str message, fmt::ArgumentV1 value, panic::LocationRef caller);

// A success value on its way into a Result. It does not name the error type, so one Ok(v) can
// become a Result with whichever error type the function returns.
template <class T> struct OkValue { T value; };
// Success without a value, as made by Ok() and accepted by Result<void, E>.
template <> struct OkValue<void> {};

template <class E> struct ErrValue { E error; };

namespace internal {

// Pairs the value's address with the renderer for its type. The argument borrows the value, which
// must stay alive until the message has been written.
template <class T> constexpr fmt::ArgumentV1 debug_argument(const T& value) {
    // Checked when an accessor that can show T is instantiated, so a Result whose sides have no
    // Debug form still compiles as long as those accessors are not used.
    static_assert(fmt::implements<fmt::Debug, T>,
                  "a checked Result accessor shows the other side's Debug form: specialize core::fmt::Debug for it");
    return fmt::ArgumentV1{__builtin_addressof(value), &panicking::internal::debug_erased<T>};
}

// The failing path of the checked accessors: out of line, and given the value
// itself when it is small, so that the accessor's hot path stays short.
template <class T> [[noreturn]] ZEPH_COLD void fail_showing(panicking::internal::ShownValue<T> value, Str message,
                                                            std::source_location caller) {
    // T is given explicitly because it cannot be deduced through ShownValue. With 8-byte pointers
    // the limit is 16 bytes: a u32 error arrives as a copy in this frame, a 24-byte one by
    // reference. Either way the address taken here stays valid, since unwrap_failed does not
    // return.
    unwrap_failed(message, debug_argument<T>(value), caller);
}

// The Debug form of the missing value of Result<void, E>.
ZEPH_EXPORT fmt::Result debug_unit(const void* value, fmt::Formatter& f);

// These texts carry no trailing colon, because unwrap_failed puts ": " between the message and the
// value.
inline constexpr Str UNWRAP_ON_ERR = "called `Result::unwrap()` on an `Err` value";
inline constexpr Str UNWRAP_ERR_ON_OK = "called `Result::unwrap_err()` on an `Ok` value";

}  // namespace internal

// Declared ahead of its definition so that IsResult can name it.
template <class T, class E> class Result;

// Matches the exact type only: a reference to a Result or a const Result gives false, so and_then
// strips both before asking.
template <class R> struct IsResult { static constexpr bool value = false; };
// Also covers Result<void, E>, with T being void.
template <class T, class E> struct IsResult<Result<T, E>> { static constexpr bool value = true; };

// A tagged union: is_ok_ tells which of value_ and error_ is alive, and reading the other one is
// undefined behaviour. Members test the flag before touching the union, except the unchecked
// accessors and the ZEPH_TRY protocol, which rely on the caller having done so.
template <class T, class E> class [[nodiscard]] Result {
    static constexpr bool trivial = is_trivially_copyable_v<T> && is_trivially_copyable_v<E>;

public:
    using value_type = T;
    using error_type = E;

    // Implicit, so that a function can return core::Ok(v) directly. U may differ from T: Ok(7)
    // makes an OkValue<int>, and Result<usize, E> builds its value_ from that int. The constraint
    // takes this constructor out of overload resolution when T cannot be built from U.
    template <class U>
    requires is_constructible_v<T, U&&>
    constexpr Result(OkValue<U>&& ok) : value_(core::forward<U>(ok.value)), is_ok_(true) {}
    // The same for the error side. OkValue and ErrValue are distinct types, so the side stays
    // unambiguous even when T and E are the same type.
    template <class F>
    requires is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : error_(core::forward<F>(err.error)), is_ok_(false) {}

    // When both sides are trivially copyable, this more constrained overload wins over the one
    // below and keeps the whole Result trivially copyable.
    constexpr Result(const Result&) requires trivial = default;
    // Neither union member is alive when the body starts, so the chosen side is constructed in
    // place with placement new; assigning to it would use an object that does not exist yet.
    constexpr Result(const Result& other) : is_ok_(other.is_ok_) {
        if (is_ok_)
            new (&value_) T(other.value_);
        else
            new (&error_) E(other.error_);
    }
    constexpr Result(Result&&) requires trivial = default;
    // The source keeps its flag and holds a moved-from value or error, which its own destructor
    // still destroys.
    constexpr Result(Result&& other) : is_ok_(other.is_ok_) {
        if (is_ok_)
            new (&value_) T(core::move(other.value_));
        else
            new (&error_) E(core::move(other.error_));
    }
    constexpr Result& operator=(const Result&) requires trivial = default;
    // The order matters: destroy() reads the old is_ok_ to pick the member to end, so the flag may
    // change only afterwards. Assigning an error over a success ends value_, sets the flag to
    // false, then constructs error_. Without the self-assignment test, destroy() would end the
    // very object about to be copied.
    constexpr Result& operator=(const Result& other) {
        if (this != &other) {
            destroy();
            is_ok_ = other.is_ok_;
            if (is_ok_)
                new (&value_) T(other.value_);
            else
                new (&error_) E(other.error_);
        }
        return *this;
    }
    constexpr Result& operator=(Result&&) requires trivial = default;
    // Follows the same order as copy assignment; the source stays on its side with a moved-from
    // content.
    constexpr Result& operator=(Result&& other) {
        if (this != &other) {
            destroy();
            is_ok_ = other.is_ok_;
            if (is_ok_)
                new (&value_) T(core::move(other.value_));
            else
                new (&error_) E(core::move(other.error_));
        }
        return *this;
    }

    // Chosen when neither side needs destruction, so that the Result is trivially destructible
    // too. Otherwise the destructor below ends the live member.
    constexpr ~Result() requires(is_trivially_destructible_v<T>&& is_trivially_destructible_v<E>) = default;
    constexpr ~Result() { destroy(); }

    constexpr bool is_ok() const { return is_ok_; }
    constexpr bool is_err() const { return !is_ok_; }
    // On an error the predicate is not called and the answer is false. It sees the value as const,
    // even for a temporary Result.
    template <class F> constexpr bool is_ok_and(F&& pred) const {
        return is_ok_ && static_cast<bool>(core::forward<F>(pred)(value_));
    }
    // On a success the predicate is not called and the answer is false.
    template <class F> constexpr bool is_err_and(F&& pred) const {
        return !is_ok_ && static_cast<bool>(core::forward<F>(pred)(error_));
    }

    // The success value; panics on an error.
    constexpr T& unwrap(std::source_location caller = std::source_location::current()) & {
        // The default argument was evaluated at the call, so `caller` is the position of the
        // user's expression and has to be handed on. fail_with_error is not constexpr: a constant
        // evaluation that takes this branch fails to compile instead of panicking.
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(internal::UNWRAP_ON_ERR, caller);
        return value_;
    }
    constexpr const T& unwrap(std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(internal::UNWRAP_ON_ERR, caller);
        return value_;
    }
    // Returns by value, so what is taken from a temporary Result stays usable after the temporary
    // is gone.
    constexpr T unwrap(std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(internal::UNWRAP_ON_ERR, caller);
        return core::move(value_);
    }
    constexpr T& expect(Str message, std::source_location caller = std::source_location::current()) & {
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(message, caller);
        return value_;
    }
    constexpr const T& expect(Str message, std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(message, caller);
        return value_;
    }
    // Moves the value out as unwrap does on a temporary; the flag still says success afterwards.
    constexpr T expect(Str message, std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(message, caller);
        return core::move(value_);
    }

    // The error; panics on a success value.
    constexpr E& unwrap_err(std::source_location caller = std::source_location::current()) & {
        // The test is reversed here: the success value is the unexpected side, so it is T that
        // needs a Debug form.
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_value(internal::UNWRAP_ERR_ON_OK, caller);
        return error_;
    }
    constexpr const E& unwrap_err(std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_value(internal::UNWRAP_ERR_ON_OK, caller);
        return error_;
    }
    constexpr E unwrap_err(std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_value(internal::UNWRAP_ERR_ON_OK, caller);
        return core::move(error_);
    }
    // Serves every lvalue, const or not, so the error it returns cannot be modified through it,
    // unlike that of unwrap_err.
    constexpr const E& expect_err(Str message, std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_value(message, caller);
        return error_;
    }
    constexpr E expect_err(Str message, std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_value(message, caller);
        return core::move(error_);
    }

    // Callers must have checked is_ok() / is_err().
    constexpr T& unwrap_unchecked() & { return value_; }
    constexpr const T& unwrap_unchecked() const& { return value_; }
    // Returns a reference into this Result, not a new object as unwrap does. Binding it to a
    // reference beyond the life of a temporary Result leaves that reference dangling.
    constexpr T&& unwrap_unchecked() && { return core::move(value_); }
    constexpr E& unwrap_err_unchecked() & { return error_; }
    constexpr const E& unwrap_err_unchecked() const& { return error_; }
    constexpr E&& unwrap_err_unchecked() && { return core::move(error_); }

    // The success value, or `fallback` / `make(error)`.
    constexpr T unwrap_or(T fallback) const& { return is_ok_ ? value_ : fallback; }
    // The caller builds the fallback before the call even when it goes unused; unwrap_or_else
    // defers that work to the failing case.
    constexpr T unwrap_or(T fallback) && { return is_ok_ ? core::move(value_) : fallback; }
    template <class F> constexpr T unwrap_or_else(F&& make) const& {
        return is_ok_ ? value_ : core::forward<F>(make)(error_);
    }
    // `make` receives the error as an rvalue and may take it over; on a success it is not called.
    template <class F> constexpr T unwrap_or_else(F&& make) && {
        return is_ok_ ? core::move(value_) : core::forward<F>(make)(core::move(error_));
    }

    // Either side as an Option.
    constexpr Option<T> ok() const& { return is_ok_ ? Option<T>(value_) : Option<T>(); }
    // The value moves into the Option, yet this Result still counts as a success holding a
    // moved-from value.
    constexpr Option<T> ok() && { return is_ok_ ? Option<T>(core::move(value_)) : Option<T>(); }
    // A success gives an empty Option, and its value is not copied.
    constexpr Option<E> err() const& { return is_ok_ ? Option<E>() : Option<E>(error_); }
    constexpr Option<E> err() && { return is_ok_ ? Option<E>() : Option<E>(core::move(error_)); }

    // Ok(f(value)) or the same error.
    template <class F> constexpr auto map(F&& f) const& {
        using U = remove_cvref_t<decltype(core::forward<F>(f)(value_))>;
        // make_ok also handles a function that returns void, giving a Result<void, E>. U has
        // references and const removed, so a function returning a reference has its referent
        // copied into the new Result.
        if (is_ok_) return make_ok<U>(core::forward<F>(f), value_);
        // Both returns must have the type Result<U, E> for the deduced return type, so the error
        // is wrapped again although it does not change.
        return Result<U, E>(ErrValue<E>{error_});
    }
    template <class F> constexpr auto map(F&& f) && {
        using U = remove_cvref_t<decltype(core::forward<F>(f)(core::move(value_)))>;
        if (is_ok_) return make_ok<U>(core::forward<F>(f), core::move(value_));
        // The function is not called on this path; the error is moved along, so it need not be
        // copyable.
        return Result<U, E>(ErrValue<E>{core::move(error_)});
    }
    // The same value or Err(f(error)).
    template <class F> constexpr auto map_err(F&& f) const& {
        using G = remove_cvref_t<decltype(core::forward<F>(f)(error_))>;
        // The success type stays the same but the Result type changes with G, so the value is
        // copied into a new object.
        if (is_ok_) return Result<T, G>(OkValue<T>{value_});
        return Result<T, G>(ErrValue<G>{core::forward<F>(f)(error_)});
    }
    template <class F> constexpr auto map_err(F&& f) && {
        using G = remove_cvref_t<decltype(core::forward<F>(f)(core::move(error_)))>;
        if (is_ok_) return Result<T, G>(OkValue<T>{core::move(value_)});
        // The function takes the error as an rvalue, and its result is stored without references
        // or const, as G.
        return Result<T, G>(ErrValue<G>{core::forward<F>(f)(core::move(error_))});
    }
    // f(value), itself a Result with the same error type, or the same error.
    template <class F> constexpr auto and_then(F&& f) const& {
        using R = remove_cvref_t<decltype(core::forward<F>(f)(value_))>;
        // Gives a readable message when a function returning a plain value is passed by mistake;
        // map is the one for that.
        static_assert(IsResult<R>::value, "and_then: the function must return a Result");
        // The function's own Result is returned as it is, without a second layer: a function
        // giving Result<U, E> yields that type, where map would yield Result<Result<U, E>, E>.
        if (is_ok_) return core::forward<F>(f)(value_);
        return R(ErrValue<E>{error_});
    }
    template <class F> constexpr auto and_then(F&& f) && {
        using R = remove_cvref_t<decltype(core::forward<F>(f)(core::move(value_)))>;
        static_assert(IsResult<R>::value, "and_then: the function must return a Result");
        // Both the value and the function are forwarded once; the error path below leaves the
        // function uncalled.
        if (is_ok_) return core::forward<F>(f)(core::move(value_));
        return R(ErrValue<E>{core::move(error_)});
    }

    // Protocol of ZEPH_TRY.
    constexpr ErrValue<E> propagate_err() && { return ErrValue<E>{core::move(error_)}; }
    // Requires a success, just as propagate_err requires an error: neither looks at is_ok_. Both
    // leave a moved-from object behind for the destructor.
    constexpr T release_value() && { return core::move(value_); }

    friend constexpr bool operator==(const Result& a, const Result& b) {
        // Results on different sides are unequal. Once this has passed, both objects have the same
        // member alive and it can be read from each.
        if (a.is_ok_ != b.is_ok_) return false;
        return a.is_ok_ ? a.value_ == b.value_ : a.error_ == b.error_;
    }
    // Every Ok is less than every Err; two of a kind compare as T or E does.
    friend constexpr auto operator<=>(const Result& a, const Result& b) requires cmp::Ordered<T> && cmp::Ordered<E> {
        using R = cmp::CommonOrdering<cmp::SynthThreeWay<T>, cmp::SynthThreeWay<E>>;
        if (a.is_ok_ != b.is_ok_) return static_cast<R>(b.is_ok_ <=> a.is_ok_);
        return a.is_ok_ ? static_cast<R>(cmp::synth_three_way(a.value_, b.value_))
                        : static_cast<R>(cmp::synth_three_way(a.error_, b.error_));
    }

private:
    // Calls the function on the value and wraps what it returns as a success; shared by both
    // overloads of map.
    template <class U, class F, class V> static constexpr Result<U, E> make_ok(F&& f, V&& value) {
        // A void result cannot be stored in an OkValue, so the call is made for its effects and
        // the empty success is returned separately.
        if constexpr (is_same_v<U, void>) {
            core::forward<F>(f)(core::forward<V>(value));
            return Result<void, E>(OkValue<void>{});
        } else {
            return Result<U, E>(OkValue<U>{core::forward<F>(f)(core::forward<V>(value))});
        }
    }

    // Requires an error to be present, since it reads error_ without testing. Together with
    // fail_with_value it keeps the building of the message out of the accessors.
    [[noreturn]] void fail_with_error(Str message, std::source_location caller) const {
        internal::fail_showing<E>(error_, message, caller);
    }
    [[noreturn]] void fail_with_value(Str message, std::source_location caller) const {
        internal::fail_showing<T>(value_, message, caller);
    }

    // Ends the live member and leaves the flag as it was. Afterwards no member is alive, so the
    // caller must either construct a new one at once, as the assignments do, or be the destructor.
    constexpr void destroy() {
        if (is_ok_) {
            if constexpr (!is_trivially_destructible_v<T>) value_.~T();
        } else {
            if constexpr (!is_trivially_destructible_v<E>) error_.~E();
        }
    }

    // The language neither constructs nor destroys the members of a union on its own, which is why
    // the special members above do both by hand.
    union {
        T value_;
        E error_;
    };
    // Must change together with the live union member; destroy() and the accessors rely on it.
    bool is_ok_;
};

// Success carries no value here, so only the error needs constructing, copying and destroying. The
// error side follows the same rules as in the general template.
template <class E> class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // Makes none_ the active member, so the union is initialized without an E being built; E needs
    // no default constructor.
    constexpr Result(OkValue<void>) : none_(), is_ok_(true) {}
    template <class F>
    requires is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : error_(core::forward<F>(err.error)), is_ok_(false) {}

    constexpr Result(const Result&) requires is_trivially_copyable_v<E>
    = default;
    // Starts with the empty member active and replaces it by an error only if the source holds
    // one.
    constexpr Result(const Result& other) : none_(), is_ok_(other.is_ok_) {
        if (!is_ok_) new (&error_) E(other.error_);
    }
    constexpr Result(Result&&) requires is_trivially_copyable_v<E>
    = default;
    constexpr Result(Result&& other) : none_(), is_ok_(other.is_ok_) {
        if (!is_ok_) new (&error_) E(core::move(other.error_));
    }
    constexpr Result& operator=(const Result&) requires is_trivially_copyable_v<E>
    = default;
    // destroy() must see the old flag, as in the general template. Changing from error to success
    // constructs nothing: none_ is not made active again, and no member reads it.
    constexpr Result& operator=(const Result& other) {
        if (this != &other) {
            destroy();
            is_ok_ = other.is_ok_;
            if (!is_ok_) new (&error_) E(other.error_);
        }
        return *this;
    }
    constexpr Result& operator=(Result&&) requires is_trivially_copyable_v<E>
    = default;
    constexpr Result& operator=(Result&& other) {
        if (this != &other) {
            destroy();
            is_ok_ = other.is_ok_;
            if (!is_ok_) new (&error_) E(core::move(other.error_));
        }
        return *this;
    }

    // Only E decides here, as there is no value to destroy.
    constexpr ~Result() requires is_trivially_destructible_v<E>
    = default;
    constexpr ~Result() { destroy(); }

    constexpr bool is_ok() const { return is_ok_; }
    constexpr bool is_err() const { return !is_ok_; }

    // Panics on an error.
    constexpr void unwrap(std::source_location caller = std::source_location::current()) const {
        // Returning normally is the whole result: the call serves to turn an error into a panic at
        // the caller's position.
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(internal::UNWRAP_ON_ERR, caller);
    }
    constexpr void expect(Str message, std::source_location caller = std::source_location::current()) const {
        if (ZEPH_UNLIKELY(!is_ok_)) fail_with_error(message, caller);
    }
    // The error; panics on success, showing the missing value as "()".
    constexpr E& unwrap_err(std::source_location caller = std::source_location::current()) & {
        // There is no value to show, so the message ends in "()": "called `Result::unwrap_err()`
        // on an `Ok` value: ()".
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_unit(internal::UNWRAP_ERR_ON_OK, caller);
        return error_;
    }
    constexpr const E& unwrap_err(std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_unit(internal::UNWRAP_ERR_ON_OK, caller);
        return error_;
    }
    constexpr E unwrap_err(std::source_location caller = std::source_location::current()) && {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_unit(internal::UNWRAP_ERR_ON_OK, caller);
        return core::move(error_);
    }
    constexpr const E& expect_err(Str message, std::source_location caller = std::source_location::current()) const& {
        if (ZEPH_UNLIKELY(is_ok_)) fail_with_unit(message, caller);
        return error_;
    }

    constexpr E& unwrap_err_unchecked() & { return error_; }
    constexpr const E& unwrap_err_unchecked() const& { return error_; }
    constexpr E&& unwrap_err_unchecked() && { return core::move(error_); }

    constexpr Option<E> err() const& { return is_ok_ ? Option<E>() : Option<E>(error_); }
    // The function is called on an error only; a success becomes an empty success of the new
    // Result type.
    template <class F> constexpr auto map_err(F&& f) const& {
        using G = remove_cvref_t<decltype(core::forward<F>(f)(error_))>;
        if (is_ok_) return Result<void, G>(OkValue<void>{});
        return Result<void, G>(ErrValue<G>{core::forward<F>(f)(error_)});
    }

    constexpr ErrValue<E> propagate_err() && { return ErrValue<E>{core::move(error_)}; }
    // Gives this specialization the same protocol as the general one, with nothing to hand over.
    constexpr void release_value() && {}

    friend constexpr bool operator==(const Result& a, const Result& b) {
        if (a.is_ok_ != b.is_ok_) return false;
        // The flags are equal at this point, so two successes compare equal at once and error_ is
        // read only when both sides hold an error.
        return a.is_ok_ || a.error_ == b.error_;
    }
    // Comparing the flags with b first puts a success before an error: with a a success and b an
    // error, false <=> true gives less. Two successes are equal, and two errors compare as E does.
    // R is the common category, so that each branch returns the same type.
    friend constexpr auto operator<=>(const Result& a, const Result& b) requires cmp::Ordered<E> {
        using R = cmp::CommonOrdering<std::strong_ordering, cmp::SynthThreeWay<E>>;
        if (a.is_ok_ != b.is_ok_) return static_cast<R>(b.is_ok_ <=> a.is_ok_);
        return a.is_ok_ ? static_cast<R>(std::strong_ordering::equal)
                        : static_cast<R>(cmp::synth_three_way(a.error_, b.error_));
    }

private:
    [[noreturn]] void fail_with_error(Str message, std::source_location caller) const {
        internal::fail_showing<E>(error_, message, caller);
    }
    [[noreturn]] ZEPH_COLD void fail_with_unit(Str message, std::source_location caller) const {
        // The null pointer is fine because debug_unit ignores its value argument and just writes
        // "()".
        unwrap_failed(message, fmt::ArgumentV1{nullptr, &internal::debug_unit}, caller);
    }

    // Reads is_ok_, so it has to run before the flag is changed. For a trivially destructible E it
    // compiles to nothing.
    constexpr void destroy() {
        if constexpr (!is_trivially_destructible_v<E>) {
            if (!is_ok_) error_.~E();
        }
    }

    // Gives the union a trivial alternative to hold while there is no error.
    struct Empty {};
    union {
        Empty none_;
        E error_;
    };
    bool is_ok_;
};

}  // namespace core::result

namespace core {

using result::Result;

// Removing references and const makes the wrapper own its value: an lvalue is copied in and an
// rvalue is moved in, so the wrapper does not refer back to the argument.
template <class T> constexpr result::OkValue<remove_cvref_t<T>> Ok(T&& value) {
    return result::OkValue<remove_cvref_t<T>>{core::forward<T>(value)};
}
constexpr result::OkValue<void> Ok() { return {}; }
// Owns the error in the same way as Ok owns its value. With no success type fixed yet, the same
// expression can be returned as Result<T, E> or Result<void, E>.
template <class E> constexpr result::ErrValue<remove_cvref_t<E>> Err(E&& error) {
    return result::ErrValue<remove_cvref_t<E>>{core::forward<E>(error)};
}

}  // namespace core
