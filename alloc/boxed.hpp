// alloc::boxed: owning pointers to heap objects, in three shapes.
//
//   Box<T>        one value of T; one pointer.
//   Box<T[]>      a fixed-length array; (pointer, length). When empty it owns
//                 nothing and its pointer is alignof(T) used as an address.
//   BoxStr        owned UTF-8 text: a Box<u8[]> (pointer 1 when empty).
//   DynBox<V>     an object of a type known only through its operation table:
//                 (data pointer, table pointer). The table V begins with a
//                 VtableHeader (destructor, size, alignment) followed by the
//                 interface's own operations.
//
//     auto b = alloc::boxed::Box<Point>::new_(1, 2);
//     auto s = ::alloc::boxed::BoxStr::from("text");
//
// A type-erased interface declares its table and how to fill it for a type:
//
//     struct ShapeVtable : alloc::boxed::VtableHeader {
//         double (*area)(const void* self);
//         template <class T> static constexpr ShapeVtable for_type() {
//             return {alloc::boxed::VtableHeader::for_type<T>(),
//                     [](const void* self) { return static_cast<const T*>(self)->area(); }};
//         }
//     };
//     auto shape = alloc::boxed::DynBox<ShapeVtable>::new_(Circle{2.0});
//     double a = shape.vtable().area(shape.data());
//
// Dropping a DynBox runs the table's destructor on the data and then frees
// it with the table's size and alignment (nothing is freed when the size is
// 0). Panic payloads and custom I/O errors are held this way.
//
// Traps: all boxes are move-only (copy with clone() where the contents can be
// copied). A moved-from Box<T> or DynBox holds null and may only be assigned
// or destroyed; a moved-from Box<T[]> or BoxStr is empty.
#pragma once

#include "alloc/alloc.hpp"
#include "alloc/internal/relocate.hpp"
#include "alloc/internal/tracked_index.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/alloc/layout.hpp"
#include "core/base.hpp"
#include "core/fmt/builtins.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"
#include "core/panicking.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace alloc::boxed {

namespace internal {

// Frees a block from the shims if the object built in it does not complete.
struct AllocationGuard {
    void* block;
    core::alloc::Layout layout;
    ~AllocationGuard() {
        if (block != nullptr) __vesk_dealloc(block, layout.size(), layout.align());
    }
};

template <class T> void* allocate_for() {
    constexpr core::alloc::Layout layout = core::alloc::Layout::new_<T>();
    void* block = __vesk_alloc(layout.size(), layout.align());
    if (ZEPH_UNLIKELY(block == nullptr)) ::alloc::alloc::handle_alloc_error(layout);
    return block;
}

}  // namespace internal

template <class T> class Box {
public:
    // A new heap value of T built from `args`.
    template <class... Args> static Box new_(Args&&... args) {
        internal::AllocationGuard guard{internal::allocate_for<T>(), core::alloc::Layout::new_<T>()};
        T* value = new (guard.block) T(core::forward<Args>(args)...);
        guard.block = nullptr;
        return Box(value);
    }

    // Takes ownership of a value made by into_raw (or built in a block of
    // Layout::new_<T>() from the shims).
    static Box from_raw(T* ptr) { return Box(ptr); }
    // Gives up the value without destroying or freeing it.
    T* into_raw() { return core::exchange(ptr_, nullptr); }

    Box(Box&& other) : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    Box& operator=(Box&& other) {
        if (this != &other) {
            destroy();
            ptr_ = other.ptr_;
            other.ptr_ = nullptr;
        }
        return *this;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() { destroy(); }

    Box clone() const { return new_(::alloc::internal::clone_value(*ptr_)); }

    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    T* get() const { return ptr_; }

private:
    explicit Box(T* ptr) : ptr_(ptr) {}

    void destroy() {
        if (ptr_ == nullptr) return;
        ptr_->~T();
        __vesk_dealloc(ptr_, sizeof(T), alignof(T));
        ptr_ = nullptr;
    }

    T* ptr_;
};

template <class T> class Box<T[]> {
public:
    Box() : ptr_(dangling()), len_(0) {}

    // Copies of `items` in a block of exactly their count.
    static Box from(core::Slice<const T> items) { return from(vec::Vec<T>::from(items)); }
    // The elements of `v`; its spare capacity is given back first.
    static Box from(vec::Vec<T>&& v) {
        v.shrink_to_fit();
        typename vec::Vec<T>::RawParts parts = v.into_raw_parts();
        return Box(parts.ptr, parts.len);
    }
    // The elements as a Vec whose capacity is the length; this box becomes
    // empty.
    vec::Vec<T> into_vec() {
        vec::Vec<T> out = vec::Vec<T>::from_raw_parts(ptr_, len_, len_);
        ptr_ = dangling();
        len_ = 0;
        return out;
    }

    Box(Box&& other) : ptr_(other.ptr_), len_(other.len_) { other.reset(); }
    Box& operator=(Box&& other) {
        if (this != &other) {
            destroy();
            ptr_ = other.ptr_;
            len_ = other.len_;
            other.reset();
        }
        return *this;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() { destroy(); }

    Box clone() const { return from(as_slice()); }

    core::usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    T* as_mut_ptr() { return ptr_; }
    const T* as_ptr() const { return ptr_; }
    core::Slice<T> as_mut_slice() { return core::Slice<T>(ptr_, len_); }
    core::Slice<const T> as_slice() const { return core::Slice<const T>(ptr_, len_); }
    T* begin() { return ptr_; }
    T* end() { return ptr_ + len_; }
    const T* begin() const { return ptr_; }
    const T* end() const { return ptr_ + len_; }

    T& operator[](::alloc::internal::TrackedIndex i) {
        if (ZEPH_UNLIKELY(i.index >= len_)) core::panicking::panic_bounds_check(i.index, len_, i.caller);
        return ptr_[i.index];
    }
    const T& operator[](::alloc::internal::TrackedIndex i) const {
        if (ZEPH_UNLIKELY(i.index >= len_)) core::panicking::panic_bounds_check(i.index, len_, i.caller);
        return ptr_[i.index];
    }

private:
    Box(T* ptr, core::usize len) : ptr_(ptr), len_(len) {}

    static T* dangling() { return reinterpret_cast<T*>(alignof(T)); }
    void reset() {
        ptr_ = dangling();
        len_ = 0;
    }
    void destroy() {
        if (len_ == 0) return;
        ::alloc::internal::destroy_range(ptr_, len_);
        __vesk_dealloc(ptr_, len_ * sizeof(T), alignof(T));
        reset();
    }

    T* ptr_;
    core::usize len_;
};

// Owned, immutable-length UTF-8 text.
class BoxStr {
public:
    BoxStr() = default;

    // A copy of `text` in a block of exactly its length (none when empty).
    static BoxStr from(core::Str text) {
        return BoxStr(Box<core::u8[]>::from(core::Slice<const core::u8>(text.bytes(), text.len())));
    }
    // The text of `s`; its spare capacity is given back first.
    static BoxStr from(string::String&& s) { return BoxStr(Box<core::u8[]>::from(s.into_bytes())); }
    // Takes over bytes that the caller knows to be valid UTF-8.
    static BoxStr from_utf8_unchecked(Box<core::u8[]>&& bytes) { return BoxStr(core::move(bytes)); }

    BoxStr clone() const { return BoxStr(bytes_.clone()); }

    string::String into_string() { return string::String::from_utf8_unchecked(bytes_.into_vec()); }
    Box<core::u8[]> into_boxed_bytes() { return core::move(bytes_); }

    core::Str as_str() const { return core::Str(reinterpret_cast<const char*>(bytes_.as_ptr()), bytes_.len()); }
    core::Slice<const core::u8> as_bytes() const { return bytes_.as_slice(); }
    core::usize len() const { return bytes_.len(); }
    bool is_empty() const { return bytes_.is_empty(); }

    friend bool operator==(const BoxStr& a, const BoxStr& b) { return a.as_str() == b.as_str(); }
    friend bool operator==(const BoxStr& a, core::Str b) { return a.as_str() == b; }

private:
    explicit BoxStr(Box<core::u8[]>&& bytes) : bytes_(core::move(bytes)) {}

    Box<core::u8[]> bytes_;
};

// The three entries every operation table of a DynBox starts with.
struct VtableHeader {
    void (*drop_in_place)(void* self);
    core::usize size;
    core::usize align;

    template <class T> static constexpr VtableHeader for_type() {
        return VtableHeader{[](void* self) { static_cast<T*>(self)->~T(); }, sizeof(T), alignof(T)};
    }
};

namespace internal {

// One constant table per (interface, type), made by V::for_type<T>().
template <class V, class T> struct VtableFor { static constexpr V value = V::template for_type<T>(); };

}  // namespace internal

template <class V> class DynBox {
    static_assert(__is_same(V, VtableHeader) || __is_base_of(VtableHeader, V),
                  "a DynBox operation table must begin with alloc::boxed::VtableHeader");

public:
    // Boxes `value` with the table V::for_type<T>().
    template <class T> static DynBox new_(T&& value) {
        using U = core::remove_cvref_t<T>;
        return from_box(Box<U>::new_(core::forward<T>(value)), &internal::VtableFor<V, U>::value);
    }
    // Takes over a box with a table made for its type.
    template <class T> static DynBox from_box(Box<T>&& box, const V* vtable) { return DynBox(box.into_raw(), vtable); }
    // Takes over data made by into_raw, or an object of vtable->size bytes
    // allocated from the shims (any pointer when the size is 0).
    static DynBox from_raw(void* data, const V* vtable) { return DynBox(data, vtable); }

    struct RawParts {
        void* data;
        const V* vtable;
    };
    // Gives up the object without destroying or freeing it.
    RawParts into_raw() {
        RawParts parts{data_, vtable_};
        data_ = nullptr;
        vtable_ = nullptr;
        return parts;
    }

    DynBox(DynBox&& other) : data_(other.data_), vtable_(other.vtable_) {
        other.data_ = nullptr;
        other.vtable_ = nullptr;
    }
    DynBox& operator=(DynBox&& other) {
        if (this != &other) {
            destroy();
            data_ = other.data_;
            vtable_ = other.vtable_;
            other.data_ = nullptr;
            other.vtable_ = nullptr;
        }
        return *this;
    }
    DynBox(const DynBox&) = delete;
    DynBox& operator=(const DynBox&) = delete;
    ~DynBox() { destroy(); }

    void* data() const { return data_; }
    const V& vtable() const { return *vtable_; }

private:
    DynBox(void* data, const V* vtable) : data_(data), vtable_(vtable) {}

    void destroy() {
        if (vtable_ == nullptr) return;
        const VtableHeader& header = *vtable_;
        header.drop_in_place(data_);
        if (header.size != 0) __vesk_dealloc(data_, header.size, header.align);
        vtable_ = nullptr;
        data_ = nullptr;
    }

    void* data_;
    const V* vtable_;
};

}  // namespace alloc::boxed

// A box shows its value's Debug form, as if it were not boxed.
template <class T>
requires ::core::fmt::implements<::core::fmt::Debug, T>
struct core::fmt::Debug<::alloc::boxed::Box<T>> {
    static Result fmt(const ::alloc::boxed::Box<T>& b, Formatter& f) { return Debug<T>::fmt(*b, f); }
};

template <> struct core::fmt::Display<::alloc::boxed::BoxStr> {
    static Result fmt(const ::alloc::boxed::BoxStr& s, Formatter& f) { return f.pad(s.as_str()); }
};

template <> struct core::fmt::Debug<::alloc::boxed::BoxStr> {
    static Result fmt(const ::alloc::boxed::BoxStr& s, Formatter& f) { return Debug<core::Str>::fmt(s.as_str(), f); }
};
