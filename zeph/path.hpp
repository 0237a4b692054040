// zeph::path: file-system paths as the operating system sees them.
//
//     zeph::path::Path p("/usr/lib//libc.so");
//     p.file_name();                       // Some("libc.so")
//     p.parent();                          // Some("/usr/lib")
//     zeph::path::PathBuf q = p.with_extension("a");
//     q.push("x");                         // "/usr/lib/libc.a/x"
//     for (Component c : p.components()) ...  // RootDir, "usr", "lib", "libc.so"
//     core::fmt::write<"{}">(out, p.display());   // lossy text
//
// A path is arbitrary bytes (not necessarily UTF-8) with `/` as the only
// separator. Path is a borrowed view of them, PathBuf an owned, growable
// buffer that converts to a Path. Every lexical operation rests on one
// parser, Components, which splits a path into RootDir, CurDir (only a
// leading "."), ParentDir and Normal components: repeated separators, an
// interior or trailing "." and a trailing separator vanish; ".." is never
// resolved against what precedes it. Equality, ordering and hashing are by
// components, with byte-level fast paths, so "a//b/" equals "a/b" and
// "./a" does not. Components iterates from both ends, and an interleaving
// of next and next_back yields each component exactly once.
//
// Nothing here touches the file system except `absolute` (which may read
// the current directory) and the queries is_file, is_dir, is_symlink and
// exists, which ask zeph::fs and swallow its errors.
//
// Traps: a Path borrows its bytes; one made from a temporary PathBuf is
// valid only until the end of the full expression. Views returned by
// parent, file_name, components and the like point into the same bytes.
#pragma once

#include "alloc/borrow/cow.hpp"
#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/io/error/error.hpp"

namespace zeph::path {

using ffi::OsStr;
using ffi::OsString;

inline constexpr char MAIN_SEP = '/';
inline constexpr core::Str MAIN_SEP_STR = "/";

constexpr bool is_sep_byte(core::u8 b) { return b == '/'; }
constexpr bool is_separator(core::char_ c) { return c == U'/'; }

class Path;
class PathBuf;
class Components;
class Iter;
class Ancestors;

// Parser states, in the order that iteration relies on: a side goes on
// while front <= back.
enum class State : core::u8 { Prefix = 0, StartDir = 1, Body = 2, Done = 3 };

// One piece of a path. The tags are in the order used when comparing.
class Component {
public:
    enum class Tag : core::u8 { Prefix, RootDir, CurDir, ParentDir, Normal };

    static constexpr Component RootDir() { return Component(Tag::RootDir, {}); }
    static constexpr Component CurDir() { return Component(Tag::CurDir, {}); }
    static constexpr Component ParentDir() { return Component(Tag::ParentDir, {}); }
    static constexpr Component Normal(OsStr name) { return Component(Tag::Normal, name.as_bytes()); }

    constexpr Tag tag() const { return tag_; }
    bool is_normal() const { return tag_ == Tag::Normal; }
    // "/", ".", ".." or the name's bytes.
    ZEPH_EXPORT OsStr as_os_str() const;
    inline Path as_path() const;

    friend bool operator==(const Component& a, const Component& b) {
        return a.tag_ == b.tag_ && (a.tag_ != Tag::Normal || a.bytes_ == b.bytes_);
    }
    // -1, 0 or 1: by tag, then Normal names by their bytes.
    ZEPH_EXPORT static int compare(const Component& a, const Component& b);
    friend bool operator<(const Component& a, const Component& b) { return compare(a, b) < 0; }

private:
    constexpr Component(Tag tag, core::Slice<const core::u8> bytes) : tag_(tag), bytes_(bytes) {}

    Tag tag_;
    core::Slice<const core::u8> bytes_;
};

namespace internal {

// A range-for adaptor over anything with next() -> Option<Item>.
struct End {};
template <class It, class Item> class Cursor {
public:
    explicit Cursor(It& it) : it_(&it), current_(it.next()) {}
    Item operator*() const { return current_.unwrap_unchecked(); }
    Cursor& operator++() {
        current_ = it_->next();
        return *this;
    }
    friend bool operator==(const Cursor& c, End) { return c.current_.is_none(); }

private:
    It* it_;
    core::Option<Item> current_;
};

}  // namespace internal

// The components of a path, from the front (next) and the back
// (next_back). A plain view with two states: copying it is free.
class Components {
public:
    explicit Components(core::Slice<const core::u8> path)
        : path_(path),
          has_physical_root_(!path.is_empty() && is_sep_byte(path.get_unchecked(0))),
          front_(State::Prefix),
          back_(State::Body) {}

    ZEPH_EXPORT core::Option<Component> next();
    ZEPH_EXPORT core::Option<Component> next_back();
    // What has not been parsed yet, with separators and "." pieces that
    // would parse to nothing trimmed off where a side is in the body.
    ZEPH_EXPORT Path as_path() const;

    internal::Cursor<Components, Component> begin() { return internal::Cursor<Components, Component>(*this); }
    internal::End end() const { return {}; }

    core::Slice<const core::u8> remaining_bytes() const { return path_; }
    State front_state() const { return front_; }
    State back_state() const { return back_; }

    // Element-wise, from the back, after a byte-level fast path.
    ZEPH_EXPORT friend bool operator==(const Components& a, const Components& b);
    // -1, 0 or 1, lexicographically by components, after a byte-level fast
    // path that skips the common leading components.
    ZEPH_EXPORT static int compare(Components a, Components b);

private:
    struct Piece {
        core::usize size;  // bytes to drop, the separator included
        core::Option<Component> component;
    };

    bool include_cur_dir() const;
    core::usize len_before_body() const;
    Piece parse_next_component() const;
    Piece parse_next_component_back() const;
    void trim_left();
    void trim_right();
    // Either side at its end, or the two sides crossed.
    bool finished() const {
        return front_ == State::Done || back_ == State::Done ||
               static_cast<core::u8>(front_) > static_cast<core::u8>(back_);
    }

    core::Slice<const core::u8> path_;
    bool has_physical_root_;
    State front_;
    State back_;
};

// The components' bytes as OS strings.
class Iter {
public:
    explicit Iter(Components inner) : inner_(inner) {}
    core::Option<OsStr> next() {
        core::Option<Component> c = inner_.next();
        if (c.is_none()) return core::None;
        return c.unwrap_unchecked().as_os_str();
    }
    core::Option<OsStr> next_back() {
        core::Option<Component> c = inner_.next_back();
        if (c.is_none()) return core::None;
        return c.unwrap_unchecked().as_os_str();
    }
    inline Path as_path() const;
    const Components& components() const { return inner_; }

    internal::Cursor<Iter, OsStr> begin() { return internal::Cursor<Iter, OsStr>(*this); }
    internal::End end() const { return {}; }

    friend bool operator==(const Iter& a, const Iter& b) { return a.inner_ == b.inner_; }

private:
    Components inner_;
};

// strip_prefix's error: displays "prefix not found".
struct StripPrefixError {
    static constexpr core::Str description() { return "prefix not found"; }
    friend bool operator==(StripPrefixError, StripPrefixError) { return true; }
};

class Display;

// A borrowed path: a view of bytes.
class Path {
public:
    constexpr Path() : inner_() {}
    constexpr Path(OsStr s) : inner_(s) {}
    Path(core::Str s) : inner_(s) {}
    template <core::usize N> Path(const char (&literal)[N]) : inner_(core::Str(literal)) {}
    Path(const OsString& s) : inner_(s.as_os_str()) {}
    Path(const ::alloc::string::String& s) : inner_(s.as_str()) {}
    inline Path(const PathBuf& p);
    static Path new_(OsStr s) { return Path(s); }
    static constexpr Path from_bytes(core::Slice<const core::u8> bytes) { return Path(OsStr::from_bytes(bytes)); }

    constexpr OsStr as_os_str() const { return inner_; }
    constexpr core::Slice<const core::u8> as_bytes() const { return inner_.as_bytes(); }
    constexpr core::usize len() const { return inner_.len(); }
    constexpr bool is_empty() const { return inner_.is_empty(); }
    core::Option<core::Str> to_str() const { return inner_.to_str(); }
    ::alloc::borrow::Cow<core::Str> to_string_lossy() const { return inner_.to_string_lossy(); }
    inline PathBuf to_path_buf() const;

    bool is_absolute() const { return !is_empty() && is_sep_byte(as_bytes().get_unchecked(0)); }
    bool is_relative() const { return !is_absolute(); }
    bool has_root() const { return is_absolute(); }

    Components components() const { return Components(as_bytes()); }
    Iter iter() const { return Iter(components()); }
    inline Ancestors ancestors() const;

    // The path without its last component; none for "/" and "".
    ZEPH_EXPORT core::Option<Path> parent() const;
    // The last component when it is Normal.
    ZEPH_EXPORT core::Option<OsStr> file_name() const;
    // The file name before its last "." (a leading dot does not count;
    // ".." is all stem).
    ZEPH_EXPORT core::Option<OsStr> file_stem() const;
    // The file name before its first "." from the second byte on.
    ZEPH_EXPORT core::Option<OsStr> file_prefix() const;
    // The file name after its last "." (possibly empty), if the stem leaves
    // one.
    ZEPH_EXPORT core::Option<OsStr> extension() const;

    // Whole components: "/a/bc" does not start with "/a/b".
    ZEPH_EXPORT bool starts_with(Path base) const;
    ZEPH_EXPORT bool ends_with(Path child) const;
    ZEPH_EXPORT core::Result<Path, StripPrefixError> strip_prefix(Path base) const;

    inline PathBuf join(Path p) const;
    inline PathBuf with_file_name(OsStr name) const;
    inline PathBuf with_extension(OsStr ext) const;

    inline Display display() const;

    // The file-system queries (zeph/fs.hpp): true when the metadata query
    // succeeds and shows that type (is_symlink does not follow links); any
    // error gives false.
    ZEPH_EXPORT bool is_file() const;
    ZEPH_EXPORT bool is_dir() const;
    ZEPH_EXPORT bool is_symlink() const;
    ZEPH_EXPORT bool exists() const;

    // Feeds the bytes of every component and their total count to `state`
    // (write(Slice<const u8>), write_usize(usize)) in one pass; consistent
    // with ==, so "a//b", "a/./b" and "a/b/" hash alike.
    template <class H> void hash(H& state) const;

    friend bool operator==(Path a, Path b) { return a.components() == b.components(); }
    static int compare(Path a, Path b) { return Components::compare(a.components(), b.components()); }
    friend bool operator<(Path a, Path b) { return compare(a, b) < 0; }
    friend bool operator<=(Path a, Path b) { return compare(a, b) <= 0; }
    friend bool operator>(Path a, Path b) { return compare(a, b) > 0; }
    friend bool operator>=(Path a, Path b) { return compare(a, b) >= 0; }

private:
    OsStr inner_;
};

// An owned path.
class PathBuf {
public:
    PathBuf() = default;
    static PathBuf new_() { return PathBuf(); }
    static PathBuf with_capacity(core::usize capacity) { return PathBuf(OsString::with_capacity(capacity)); }
    // The buffer, moved.
    static PathBuf from(OsString&& s) { return PathBuf(core::move(s)); }
    static PathBuf from(::alloc::string::String&& s) { return PathBuf(OsString::from(core::move(s))); }
    // A copy of the view's bytes.
    static PathBuf from(Path p) { return PathBuf(OsString::from(p.as_os_str())); }
    // Pushes each item (components, OS strings or paths) in turn.
    template <class Range> static PathBuf from_iter(Range&& items) {
        PathBuf out;
        out.extend(core::forward<Range>(items));
        return out;
    }

    PathBuf(PathBuf&&) = default;
    PathBuf& operator=(PathBuf&&) = default;
    PathBuf(const PathBuf&) = delete;
    PathBuf& operator=(const PathBuf&) = delete;
    PathBuf clone() const { return PathBuf(inner_.clone()); }

    Path as_path() const { return Path(inner_.as_os_str()); }
    OsStr as_os_str() const { return inner_.as_os_str(); }
    const OsString& as_inner() const { return inner_; }
    OsString into_os_string() { return core::move(inner_); }
    // The bytes in a box, the spare capacity given back.
    ffi::BoxOsStr into_boxed_path() { return inner_.into_boxed_os_str(); }

    core::usize capacity() const { return inner_.capacity(); }
    void clear() { inner_.clear(); }
    void reserve(core::usize additional) { inner_.reserve(additional); }
    void reserve_exact(core::usize additional) { inner_.reserve_exact(additional); }
    void shrink_to_fit() { inner_.shrink_to_fit(); }

    // Appends `p` after a separator (none when the buffer is empty or ends
    // in one); an absolute `p` replaces the whole buffer.
    ZEPH_EXPORT void push(Path p);
    void push(Component c) { push(Path(c.as_os_str())); }
    // Truncates to the parent; false (unchanged) when there is none.
    ZEPH_EXPORT bool pop();
    // pop() if there is a file name, then push(name).
    ZEPH_EXPORT void set_file_name(OsStr name);
    // Replaces the extension (and anything after the stem); false when
    // there is no file stem.
    ZEPH_EXPORT bool set_extension(OsStr ext);
    template <class Range> void extend(Range&& items) {
        for (auto&& item : items) push(item);
    }

    // The queries of the view.
    core::usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    core::Option<core::Str> to_str() const { return as_path().to_str(); }
    ::alloc::borrow::Cow<core::Str> to_string_lossy() const { return as_path().to_string_lossy(); }
    bool is_absolute() const { return as_path().is_absolute(); }
    bool is_relative() const { return as_path().is_relative(); }
    bool has_root() const { return as_path().has_root(); }
    Components components() const { return as_path().components(); }
    Iter iter() const { return as_path().iter(); }
    inline Ancestors ancestors() const;
    core::Option<Path> parent() const { return as_path().parent(); }
    core::Option<OsStr> file_name() const { return as_path().file_name(); }
    core::Option<OsStr> file_stem() const { return as_path().file_stem(); }
    core::Option<OsStr> file_prefix() const { return as_path().file_prefix(); }
    core::Option<OsStr> extension() const { return as_path().extension(); }
    bool starts_with(Path base) const { return as_path().starts_with(base); }
    bool ends_with(Path child) const { return as_path().ends_with(child); }
    core::Result<Path, StripPrefixError> strip_prefix(Path base) const { return as_path().strip_prefix(base); }
    PathBuf join(Path p) const { return as_path().join(p); }
    PathBuf with_file_name(OsStr name) const { return as_path().with_file_name(name); }
    PathBuf with_extension(OsStr ext) const { return as_path().with_extension(ext); }
    inline Display display() const;
    bool is_file() const { return as_path().is_file(); }
    bool is_dir() const { return as_path().is_dir(); }
    bool is_symlink() const { return as_path().is_symlink(); }
    bool exists() const { return as_path().exists(); }
    template <class H> void hash(H& state) const { as_path().hash(state); }

    friend bool operator==(const PathBuf& a, const PathBuf& b) { return a.as_path() == b.as_path(); }
    friend bool operator==(const PathBuf& a, Path b) { return a.as_path() == b; }
    friend bool operator<(const PathBuf& a, const PathBuf& b) { return a.as_path() < b.as_path(); }

private:
    explicit PathBuf(OsString&& inner) : inner_(core::move(inner)) {}

    OsString inner_;
};

// A path and each of its parents in turn: "/a/b", "/a", "/".
class Ancestors {
public:
    explicit Ancestors(Path start) : next_(start) {}
    core::Option<Path> next() {
        core::Option<Path> out = next_;
        if (next_.is_some()) next_ = next_.unwrap_unchecked().parent();
        return out;
    }
    internal::Cursor<Ancestors, Path> begin() { return internal::Cursor<Ancestors, Path>(*this); }
    internal::End end() const { return {}; }
    const core::Option<Path>& next_value() const { return next_; }

private:
    core::Option<Path> next_;
};

// The text form of a path: the bytes with ill-formed UTF-8 replaced.
class Display {
public:
    explicit Display(Path path) : path_(path) {}
    Path path() const { return path_; }

private:
    Path path_;
};

// The path made absolute without touching the file system beyond reading
// the current directory: "." pieces and repeated separators go, ".." stays,
// a leading "//" and a trailing separator are kept. An empty path is
// InvalidInput "cannot make an empty path absolute".
ZEPH_EXPORT io::Result<PathBuf> absolute(Path path);

inline Path::Path(const PathBuf& p) : inner_(p.as_os_str()) {}
inline PathBuf Path::to_path_buf() const { return PathBuf::from(*this); }
inline PathBuf Path::join(Path p) const {
    PathBuf out = to_path_buf();
    out.push(p);
    return out;
}
inline PathBuf Path::with_file_name(OsStr name) const {
    PathBuf out = to_path_buf();
    out.set_file_name(name);
    return out;
}
inline PathBuf Path::with_extension(OsStr ext) const {
    PathBuf out = to_path_buf();
    out.set_extension(ext);
    return out;
}
inline Ancestors Path::ancestors() const { return Ancestors(*this); }
inline Ancestors PathBuf::ancestors() const { return Ancestors(as_path()); }
inline Display Path::display() const { return Display(*this); }
inline Display PathBuf::display() const { return Display(as_path()); }
inline Path Component::as_path() const { return Path(as_os_str()); }
inline Path Iter::as_path() const { return inner_.as_path(); }

template <class H> void Path::hash(H& state) const {
    const core::Slice<const core::u8> bytes = as_bytes();
    const core::usize n = bytes.len();
    core::usize start = 0;
    core::usize hashed = 0;
    for (core::usize i = 0; i < n; ++i) {
        if (!is_sep_byte(bytes.get_unchecked(i))) continue;
        if (i > start) {
            state.write(bytes.sub_unchecked(start, i));
            hashed += i - start;
        }
        // Skip the separator and a "." right after it, which components()
        // would drop too.
        start = i + 1;
        if (start < n && bytes.get_unchecked(start) == '.' &&
            (start + 1 == n || is_sep_byte(bytes.get_unchecked(start + 1))))
            start += 1;
    }
    if (start < n) {
        state.write(bytes.sub_unchecked(start, n));
        hashed += n - start;
    }
    state.write_usize(hashed);
}

}  // namespace zeph::path

namespace core::fmt {

template <> struct Debug<::zeph::path::Component> {
    ZEPH_EXPORT static Result fmt(const ::zeph::path::Component& c, Formatter& f);
};
template <> struct Debug<::zeph::path::State> { ZEPH_EXPORT static Result fmt(::zeph::path::State s, Formatter& f); };
template <> struct Debug<::zeph::path::Components> {
    ZEPH_EXPORT static Result fmt(const ::zeph::path::Components& c, Formatter& f);
};
template <> struct Debug<::zeph::path::Iter> {
    ZEPH_EXPORT static Result fmt(const ::zeph::path::Iter& it, Formatter& f);
};
template <> struct Debug<::zeph::path::Ancestors> {
    static Result fmt(const ::zeph::path::Ancestors& a, Formatter& f) {
        return f.debug_struct_field1_finish("Ancestors", "next", a.next_value());
    }
};
template <> struct Debug<::zeph::path::Path> {
    static Result fmt(::zeph::path::Path p, Formatter& f) { return Debug<::zeph::ffi::OsStr>::fmt(p.as_os_str(), f); }
};
template <> struct Debug<::zeph::path::PathBuf> {
    static Result fmt(const ::zeph::path::PathBuf& p, Formatter& f) {
        return Debug<::zeph::ffi::OsStr>::fmt(p.as_os_str(), f);
    }
};
template <> struct Display<::zeph::path::Display> {
    static Result fmt(const ::zeph::path::Display& d, Formatter& f) {
        return Display<::zeph::ffi::OsStr>::fmt(d.path().as_os_str(), f);
    }
};
template <> struct Debug<::zeph::path::Display> {
    static Result fmt(const ::zeph::path::Display& d, Formatter& f) {
        return Debug<::zeph::path::Path>::fmt(d.path(), f);
    }
};
template <> struct Display<::zeph::path::StripPrefixError> {
    static Result fmt(::zeph::path::StripPrefixError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct Debug<::zeph::path::StripPrefixError> {
    static Result fmt(::zeph::path::StripPrefixError, Formatter& f) { return f.write_str("StripPrefixError(())"); }
};

}  // namespace core::fmt
