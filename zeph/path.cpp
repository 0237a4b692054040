/*
 * Parses, compares and edits paths as bytes split at slashes. Components is the parser the rest
 * leans on: it holds the unread bytes as a view, cuts pieces off either end, and keeps one state
 * per end so that the two can meet without yielding a component twice. The Path queries take
 * components from such a parser and return a name or the unread rest, still as views of the
 * caller's bytes. PathBuf turns those views into cut positions in its own buffer, which is why
 * arguments pointing into that buffer are copied before it changes.
 */
#include "zeph/path.hpp"

#include "core/slice/memchr.hpp"
#include "zeph/sys/unix/env.hpp"

namespace zeph::path {

namespace {

using core::Option;
using core::Slice;
using core::u8;
using core::usize;

using Bytes = Slice<const u8>;

bool is_dot(Bytes b) { return b.len() == 1 && b.get_unchecked(0) == '.'; }
bool is_dot_dot(Bytes b) { return b.len() == 2 && b.get_unchecked(0) == '.' && b.get_unchecked(1) == '.'; }

// Empty pieces (repeated separators) and "." vanish; ".." stays.
Option<Component> parse_single_component(Bytes b) {
    if (b.is_empty() || is_dot(b)) return core::None;
    if (is_dot_dot(b)) return Component::ParentDir();
    return Component::Normal(OsStr::from_bytes(b));
}

// Orders by unsigned byte value and puts a proper prefix first, so "ab" comes before "abc". The
// result is reduced to -1, 0 or 1 because memcmp promises only a sign.
int compare_bytes(Bytes a, Bytes b) {
    const usize n = a.len() < b.len() ? a.len() : b.len();
    // memcmp wants valid pointers even for a length of zero, so it is not called when either side
    // is empty.
    const int c = n == 0 ? 0 : __builtin_memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.len() == b.len()) return 0;
    return a.len() < b.len() ? -1 : 1;
}

// rsplit_file_at_dot sets before in every case. In after, none means no extension, which is
// distinct from an empty one.
struct Split {
    Option<OsStr> before;
    Option<OsStr> after;
};

// The file name split at its last dot: ("..", none) for "..", (name, none)
// when there is no dot or only a leading one.
Split rsplit_file_at_dot(OsStr name) {
    const Bytes b = name.as_bytes();
    if (is_dot_dot(b)) return Split{name, core::None};
    Option<usize> dot = core::slice::memchr::memrchr('.', b);
    if (dot.is_none() || dot.unwrap_unchecked() == 0) return Split{name, core::None};
    // "a.tar.gz" has its last dot at 5 and splits into "a.tar" and "gz". "a." has it at 1, so the
    // second range is empty and after holds an empty string, not none.
    const usize at = dot.unwrap_unchecked();
    return Split{OsStr::from_bytes(b.sub_unchecked(0, at)), OsStr::from_bytes(b.sub_unchecked(at + 1, b.len()))};
}

}  // namespace

OsStr Component::as_os_str() const {
    switch (tag_) {
        case Tag::RootDir: return OsStr("/");
        case Tag::CurDir: return OsStr(".");
        case Tag::ParentDir: return OsStr("..");
        case Tag::Normal: return OsStr::from_bytes(bytes_);
        // Component's factory functions make no Prefix; that tag would give the empty string.
        case Tag::Prefix: break;
    }
    return OsStr();
}

int Component::compare(const Component& a, const Component& b) {
    // The order of the enumerators decides: RootDir, CurDir, ParentDir, then Normal. So "/a" sorts
    // before "../a", and both before "a".
    if (a.tag_ != b.tag_) return a.tag_ < b.tag_ ? -1 : 1;
    if (a.tag_ != Tag::Normal) return 0;
    return compare_bytes(a.bytes_, b.bytes_);
}

// ---------------------------------------------------------------- Components

// A leading "." survives only at the very start of a relative path, and
// only while the front has not parsed past the start.
bool Components::include_cur_dir() const {
    if (has_physical_root_ || front_ > State::StartDir) return false;
    const usize n = path_.len();
    if (n == 0 || path_.get_unchecked(0) != '.') return false;
    // A dot followed by anything else, as in ".git" or "..", belongs to an ordinary piece.
    return n == 1 || is_sep_byte(path_.get_unchecked(1));
}

// The bytes before the body that the back must not parse: the root or the
// leading ".". Once the front has taken them they are no longer in path_,
// so they count only while the front is still before the body; counting
// them afterwards would make the back drop the first byte of the body.
core::usize Components::len_before_body() const {
    if (front_ > State::StartDir) return 0;
    // include_cur_dir is false for a rooted path, so the sum is 0 or 1: 1 for "/a" and "./a", 0
    // for "a".
    return (has_physical_root_ ? 1 : 0) + (include_cur_dir() ? 1 : 0);
}

// Components are short: a plain scan beats a call into the general
// byte search.
Components::Piece Components::parse_next_component() const {
    const u8* p = path_.data();
    const usize n = path_.len();
    usize len = 0;
    while (len < n && p[len] != '/') ++len;
    // The size covers the separator too: "usr/lib" gives size 4 with "usr", and the last piece
    // "lib" gives 3. An empty piece before a separator still has size 1, so the loops that drop
    // pieces make progress on any non-empty path.
    const usize extra = len < n ? 1 : 0;
    return Piece{len + extra, parse_single_component(path_.sub_unchecked(0, len))};
}

// Mirror of parse_next_component, taking the separator in front of the piece. For "/a/b" the start
// is 1: "b" comes with size 2, leaving "/a". Then the scan stops at the start, so "a" has size 1
// and the root slash stays for next_back to yield as RootDir.
Components::Piece Components::parse_next_component_back() const {
    const usize start = len_before_body();
    const u8* p = path_.data();
    usize from = path_.len();
    while (from > start && p[from - 1] != '/') --from;
    const bool sep = from > start;
    const Bytes piece = path_.sub_unchecked(from, path_.len());
    return Piece{piece.len() + (sep ? 1 : 0), parse_single_component(piece)};
}

// Drops pieces that parse to nothing and stops in front of the first real component: "//./a"
// becomes "a". It treats the front as being in the body, so a root or leading "." would be lost
// here.
void Components::trim_left() {
    while (!path_.is_empty()) {
        Piece p = parse_next_component();
        if (p.component.is_some()) return;
        path_ = path_.sub_unchecked(p.size, path_.len());
    }
}

void Components::trim_right() {
    // The bound keeps an unread root or leading "." in place: "//" is trimmed to "/", not to
    // nothing.
    while (path_.len() > len_before_body()) {
        Piece p = parse_next_component_back();
        if (p.component.is_some()) return;
        path_ = path_.sub_unchecked(0, path_.len() - p.size);
    }
}

// Each turn either moves the front state on or consumes a piece; pieces that parse to nothing just
// cause another turn. The bytes are dropped before the component is returned, so path_ is always
// exactly what remains for both ends.
Option<Component> Components::next() {
    while (!finished()) {
        switch (front_) {
            // This step consumes no bytes. If the back has already yielded the root, back_ is
            // Prefix, and moving the front to StartDir makes finished() true, so the root is not
            // yielded again.
            case State::Prefix: front_ = State::StartDir; break;
            case State::StartDir:
                if (has_physical_root_) {
                    front_ = State::Body;
                    path_ = path_.sub_unchecked(1, path_.len());
                    return Component::RootDir();
                }
                if (include_cur_dir()) {
                    front_ = State::Body;
                    path_ = path_.sub_unchecked(1, path_.len());
                    return Component::CurDir();
                }
                front_ = State::Body;
                break;
            case State::Body:
                // The back may have taken the last bytes, so emptiness is tested here on every
                // turn.
                if (path_.is_empty()) {
                    front_ = State::Done;
                    break;
                }
                {
                    Piece p = parse_next_component();
                    path_ = path_.sub_unchecked(p.size, path_.len());
                    if (p.component.is_some()) return p.component;
                }
                break;
            case State::Done: return core::None;
        }
    }
    return core::None;
}

Option<Component> Components::next_back() {
    while (!finished()) {
        switch (back_) {
            case State::Body:
                if (path_.len() > len_before_body()) {
                    Piece p = parse_next_component_back();
                    path_ = path_.sub_unchecked(0, path_.len() - p.size);
                    if (p.component.is_some()) return p.component;
                } else {
                    // Only the root or the leading "." can be left now. If the front has already
                    // taken it, front_ is Body, which is past StartDir, and the loop ends.
                    back_ = State::StartDir;
                }
                break;
            case State::StartDir:
                back_ = State::Prefix;
                // Reached only while the front is before the body, so path_ holds just that one
                // byte and cutting the last byte empties it.
                if (has_physical_root_) {
                    path_ = path_.sub_unchecked(0, path_.len() - 1);
                    return Component::RootDir();
                }
                if (include_cur_dir()) {
                    path_ = path_.sub_unchecked(0, path_.len() - 1);
                    return Component::CurDir();
                }
                break;
            case State::Prefix: back_ = State::Done; return core::None;
            case State::Done: return core::None;
        }
    }
    return core::None;
}

// Works on a copy, so the iterator itself does not move. Trimming the left matters after a partial
// read: once "." is taken from "./a" the rest is "/a", which would read as an absolute path if its
// slash stayed. An end that is not in the body is left untrimmed.
Path Components::as_path() const {
    Components c = *this;
    if (c.front_ == State::Body) c.trim_left();
    if (c.back_ == State::Body) c.trim_right();
    return Path::from_bytes(c.path_);
}

bool operator==(const Components& a, const Components& b) {
    // Equal bytes prove equality only if both parsers stand at the same point, hence the checks on
    // the states. Differing bytes prove nothing, since "a//b" equals "a/b"; those cases go on to
    // the loop.
    if (a.path_.len() == b.path_.len() && a.front_ == b.front_ && a.back_ == State::Body && b.back_ == State::Body &&
        a.path_ == b.path_)
        return true;
    // Paths that differ mostly share a long prefix: compare from the back.
    Components x = a;
    Components y = b;
    for (;;) {
        Option<Component> l = x.next_back();
        Option<Component> r = y.next_back();
        // Equal only if both run out in the same turn; one ending early means a different number
        // of components.
        if (l.is_none() || r.is_none()) return l.is_none() && r.is_none();
        if (!(l.unwrap_unchecked() == r.unwrap_unchecked())) return false;
    }
}

int Components::compare(Components left, Components right) {
    // Skip the bytes the two share, up to the start of the component in
    // which they first differ, so that neither "." nor ".." is misparsed.
    if (left.front_ == right.front_) {
        const usize n = left.path_.len() < right.path_.len() ? left.path_.len() : right.path_.len();
        usize d = 0;
        while (d < n && left.path_.get_unchecked(d) == right.path_.get_unchecked(d)) ++d;
        if (d == n && left.path_.len() == right.path_.len()) return 0;
        // "a/b/cd" and "a/b/ce" first differ at 5; the last shared separator is at 3, so parsing
        // resumes at 4 with "cd" against "ce". Without a shared separator nothing is skipped.
        Option<usize> sep = core::slice::memchr::memrchr('/', left.path_.sub_unchecked(0, d));
        if (sep.is_some()) {
            const usize start = sep.unwrap_unchecked() + 1;
            left.path_ = left.path_.sub_unchecked(start, left.path_.len());
            right.path_ = right.path_.sub_unchecked(start, right.path_.len());
            // The skipped bytes include any root or leading ".". Left before the body, next()
            // would report a RootDir from has_physical_root_ and eat a byte of the name.
            left.front_ = State::Body;
            right.front_ = State::Body;
        }
    }
    for (;;) {
        Option<Component> l = left.next();
        Option<Component> r = right.next();
        // A path that runs out first sorts first: "a" before "a/b".
        if (l.is_none()) return r.is_none() ? 0 : -1;
        if (r.is_none()) return 1;
        const int c = Component::compare(l.unwrap_unchecked(), r.unwrap_unchecked());
        if (c != 0) return c;
    }
}

// ---------------------------------------------------------------- Path

namespace {

// Advances `iter` past `prefix` while the two yield equal components; the
// rest of `iter` when `prefix` runs out, else none.
template <bool Back> Option<Components> iter_after(Components iter, Components prefix) {
    for (;;) {
        Components before = iter;
        Option<Component> p = Back ? prefix.next_back() : prefix.next();
        if (p.is_none()) return before;
        Option<Component> x = Back ? iter.next_back() : iter.next();
        if (x.is_none() || !(x.unwrap_unchecked() == p.unwrap_unchecked())) return core::None;
    }
}

}  // namespace

Option<Path> Path::parent() const {
    Components c = components();
    // What remains after removing the last component is the parent: "a" gives the empty path and
    // "/a" gives "/". The root itself, or no component at all, gives none.
    Option<Component> last = c.next_back();
    if (last.is_none()) return core::None;
    switch (last.unwrap_unchecked().tag()) {
        case Component::Tag::Normal:
        case Component::Tag::CurDir:
        case Component::Tag::ParentDir: return c.as_path();
        default: return core::None;
    }
}

Option<OsStr> Path::file_name() const {
    // "a/b/." still yields "b", because the trailing "." vanishes in parsing, while "a/.." and "/"
    // yield none.
    Option<Component> last = components().next_back();
    if (last.is_none() || !last.unwrap_unchecked().is_normal()) return core::None;
    return last.unwrap_unchecked().as_os_str();
}

Option<OsStr> Path::file_stem() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return core::None;
    return rsplit_file_at_dot(name.unwrap_unchecked()).before;
}

Option<OsStr> Path::extension() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return core::None;
    return rsplit_file_at_dot(name.unwrap_unchecked()).after;
}

Option<OsStr> Path::file_prefix() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return core::None;
    const Bytes b = name.unwrap_unchecked().as_bytes();
    if (is_dot_dot(b) || b.len() < 2) return name;
    // The search starts at the second byte, so the index found is one too small for the whole
    // name. In ".bashrc.bak" it is 6, and the result is the first 7 bytes, ".bashrc".
    Option<usize> dot = core::slice::memchr::memchr('.', b.sub_unchecked(1, b.len()));
    if (dot.is_none()) return name;
    return OsStr::from_bytes(b.sub_unchecked(0, dot.unwrap_unchecked() + 1));
}

bool Path::starts_with(Path base) const { return iter_after<false>(components(), base.components()).is_some(); }

bool Path::ends_with(Path child) const { return iter_after<true>(components(), child.components()).is_some(); }

core::Result<Path, StripPrefixError> Path::strip_prefix(Path base) const {
    // Both sides are matched by component, so "/usr//lib" without "/usr/" is "lib": as_path trims
    // the extra separator, and the result stays relative.
    Option<Components> rest = iter_after<false>(components(), base.components());
    if (rest.is_none()) return core::Err(StripPrefixError{});
    return core::Ok(rest.unwrap_unchecked().as_path());
}

// ---------------------------------------------------------------- PathBuf

namespace {

// Whether `bytes` lie in the buffer's own storage (a view taken from the
// same PathBuf, even of bytes past its end after a pop): growing or
// overwriting the buffer would change them, so they are copied out first.
bool aliases(const alloc::vec::Vec<u8>& buf, Bytes bytes) {
    // The addresses are compared as integers because the language leaves the order of pointers
    // into different objects unspecified.
    const __UINTPTR_TYPE__ at = reinterpret_cast<__UINTPTR_TYPE__>(bytes.data());
    const __UINTPTR_TYPE__ base = reinterpret_cast<__UINTPTR_TYPE__>(buf.as_slice().data());
    return !bytes.is_empty() && at >= base && at < base + buf.capacity();
}

}  // namespace

void PathBuf::push(Path p) {
    alloc::vec::Vec<u8>& buf = inner_.as_inner_mut().as_mut_vec();
    if (ZEPH_UNLIKELY(aliases(buf, p.as_bytes()))) {
        // The copy lives until the inner push returns. That call sees bytes outside the buffer, so
        // it does not recurse again.
        alloc::vec::Vec<u8> copy = alloc::vec::Vec<u8>::from(p.as_bytes());
        return push(Path::from_bytes(copy.as_slice()));
    }
    // Read before the buffer changes. An empty p is relative, so pushing it only adds a missing
    // trailing separator; absolute() depends on this.
    const bool need_sep = !buf.is_empty() && !is_sep_byte(buf.as_slice().get_unchecked(buf.len() - 1));
    if (p.is_absolute())
        buf.truncate(0);
    else if (need_sep)
        buf.push('/');
    buf.extend_from_slice(p.as_bytes());
}

bool PathBuf::pop() {
    Option<Path> parent = as_path().parent();
    if (parent.is_none()) return false;
    // A length is enough, because the parent starts at the buffer's first byte: next_back cuts
    // only from the end, and as_path leaves an unread front alone. "/usr/lib//libc.so" is cut to 8
    // bytes, "/usr/lib".
    inner_.as_inner_mut().as_mut_vec().truncate(parent.unwrap_unchecked().len());
    return true;
}

void PathBuf::set_file_name(OsStr name) {
    // After "a/.." there is no file name to remove, so setting "b" gives "a/../b". An absolute
    // name replaces the whole path through push.
    if (as_path().file_name().is_some()) pop();
    push(Path(name));
}

bool PathBuf::set_extension(OsStr ext) {
    Option<OsStr> stem = as_path().file_stem();
    if (stem.is_none()) return false;
    alloc::vec::Vec<u8>& buf = inner_.as_inner_mut().as_mut_vec();
    if (ZEPH_UNLIKELY(aliases(buf, ext.as_bytes()))) {
        alloc::vec::Vec<u8> copy = alloc::vec::Vec<u8>::from(ext.as_bytes());
        return set_extension(OsStr::from_bytes(copy.as_slice()));
    }
    // The stem points into the buffer: cut right after it.
    const usize end = static_cast<usize>(stem.unwrap_unchecked().as_bytes().end() - buf.as_slice().data());
    // The cut also removes separators after the name: for "/a/b.txt/" the stem ends at 4, leaving
    // "/a/b". The offset was taken first because reserving may move the storage and leave stem
    // dangling. An empty ext stops here, without adding a dot.
    buf.truncate(end);
    if (!ext.is_empty()) {
        buf.reserve_exact(ext.len() + 1);
        buf.push('.');
        buf.extend_from_slice(ext.as_bytes());
    }
    return true;
}

// ---------------------------------------------------------------- absolute

io::Result<PathBuf> absolute(Path path) {
    if (path.is_empty())
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "cannot make an empty path absolute"));
    // Removes a leading "." so that it is not pushed after the current directory: "./a" continues
    // as "a". Where there is none, the path is used unchanged.
    core::Result<Path, StripPrefixError> stripped = path.strip_prefix(".");
    Components comps = (stripped.is_ok() ? stripped.unwrap_unchecked() : path).components();
    PathBuf out;
    const Bytes b = path.as_bytes();
    if (path.is_absolute()) {
        if (b.len() > 1 && b.get_unchecked(1) == '/' && (b.len() == 2 || b.get_unchecked(2) != '/')) {
            // POSIX leaves the meaning of exactly two leading slashes open:
            // keep them.
            comps.next();
            out = PathBuf::from(Path("//"));
        }
    } else {
        out = PathBuf::from(ZEPH_TRY(sys::unix_::os::getcwd()));
    }
    for (Component c : comps) out.push(c);
    // Components drops a trailing separator, so it is put back here. The early return for an empty
    // path keeps the index in range.
    if (is_sep_byte(b.get_unchecked(b.len() - 1))) out.push(Path());
    return core::Ok(core::move(out));
}

}  // namespace zeph::path

namespace core::fmt {

using ::zeph::path::Component;

Result Debug<Component>::fmt(const Component& c, Formatter& f) {
    switch (c.tag()) {
        case Component::Tag::Prefix: return f.write_str("Prefix");
        case Component::Tag::RootDir: return f.write_str("RootDir");
        case Component::Tag::CurDir: return f.write_str("CurDir");
        case Component::Tag::ParentDir: return f.write_str("ParentDir");
        case Component::Tag::Normal: {
            ::zeph::ffi::OsStr name = c.as_os_str();
            return f.debug_tuple_field1_finish("Normal", name);
        }
    }
    return Ok;
}

Result Debug<::zeph::path::State>::fmt(::zeph::path::State s, Formatter& f) {
    switch (s) {
        case ::zeph::path::State::Prefix: return f.write_str("Prefix");
        case ::zeph::path::State::StartDir: return f.write_str("StartDir");
        case ::zeph::path::State::Body: return f.write_str("Body");
        case ::zeph::path::State::Done: return f.write_str("Done");
    }
    return Ok;
}

namespace {

// Prints the items still to come without consuming them from the caller's iterator, since it and
// the list are passed by value.
template <class It> Result debug_remaining(Str name, It it, Formatter& f) {
    builders::DebugTuple t = f.debug_tuple(name);
    struct List {
        It it;
    } list{it};
    // The callback captures nothing and gets its data through self, which points to list; list
    // stays alive past t.finish(). Iterating calls the non-const next(), so the callback works on
    // its own copy.
    t.field(DebugValue(&list, [](const void* self, Formatter& g) -> Result {
        It copy = static_cast<const List*>(self)->it;
        builders::DebugList l = g.debug_list();
        for (auto item : copy) l.entry(item);
        return l.finish();
    }));
    return t.finish();
}

}  // namespace

Result Debug<::zeph::path::Components>::fmt(const ::zeph::path::Components& c, Formatter& f) {
    return debug_remaining("Components", c, f);
}

Result Debug<::zeph::path::Iter>::fmt(const ::zeph::path::Iter& it, Formatter& f) {
    return debug_remaining("Iter", it, f);
}

}  // namespace core::fmt
