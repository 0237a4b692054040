// Symbolization: the loaded-object list, the cache of the four most
// recently used mappings, separate debug files (by build id, by debug link,
// and the supplementary file), compressed sections, and the lookup from an
// address to DWARF frames or a symbol-table name.
//
// Everything here runs under the backtrace lock and is never released: the
// object list is taken on the first resolution, mappings leave the cache
// only by eviction. Every failure (a missing or unreadable file, a foreign
// or corrupt object, a failed inflation or allocation) means fewer symbols,
// never an error or a panic.
#include "backtrace/symbolize/symbolize.hpp"

#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "alloc/boxed.hpp"
#include "alloc/vec/vec.hpp"
#include "backtrace/symbolize/dwarf.hpp"
#include "backtrace/symbolize/elf.hpp"
#include "backtrace/symbolize/inflate.hpp"
#include "core/bytes/reader.hpp"
#include "zeph/env.hpp"
#include "zeph/fs.hpp"
#include "zeph/path.hpp"

namespace zeph::stacktrace::symbolize {
namespace {

using ::alloc::vec::Vec;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using elf::ElfFile;
using elf::Section;

// ------------------------------------------------------------ memory maps

class Mmap {
public:
    Mmap() = default;
    // The source's pointer is cleared so that exactly one object unmaps the region. A moved
    // mapping keeps its address, so views taken from bytes() before the move still point at live
    // memory afterwards.
    Mmap(Mmap&& other) : ptr_(other.ptr_), len_(other.len_) { other.ptr_ = nullptr; }
    Mmap& operator=(Mmap&& other) {
        if (this != &other) {
            // The old region has to go before its pointer is overwritten, or it would stay mapped
            // with no owner. The self-assignment test above keeps this release from unmapping the
            // very region being moved in.
            release();
            ptr_ = other.ptr_;
            len_ = other.len_;
            other.ptr_ = nullptr;
        }
        return *this;
    }
    Mmap(const Mmap&) = delete;
    ~Mmap() { release(); }

    // The whole file, read-only and private; none on any failure.
    static core::Option<Mmap> open(path::Path p) {
        io::Result<fs::File> file = fs::File::open(p);
        if (file.is_err()) return core::None;
        io::Result<fs::Metadata> meta = file.unwrap_unchecked().metadata();
        if (meta.is_err()) return core::None;
        const u64 len = meta.unwrap_unchecked().len();
        // mmap refuses a length of zero, so an empty file ends here, as does a stated length above
        // 2^40 bytes (1 TiB).
        if (len == 0 || len > (u64(1) << 40)) return core::None;
        // The mapping holds its own reference to the file, so it stays usable after the File
        // closes its descriptor on return.
        void* ptr = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE, file.unwrap_unchecked().as_raw_fd(), 0);
        if (ptr == MAP_FAILED) return core::None;
        Mmap m;
        m.ptr_ = static_cast<const u8*>(ptr);
        m.len_ = len;
        return m;
    }

    Bytes bytes() const { return Bytes(ptr_, len_); }

private:
    void release() {
        // A null pointer marks an object that owns nothing: default-made, moved from or already
        // released.
        if (ptr_ != nullptr) ::munmap(const_cast<u8*>(ptr_), len_);
        ptr_ = nullptr;
    }
    const u8* ptr_ = nullptr;
    usize len_ = 0;
};

// A failed metadata query counts as "not a regular file", so the search functions below simply go
// on to their next candidate.
bool is_regular_file(path::Path p) {
    io::Result<fs::Metadata> m = fs::metadata(p);
    return m.is_ok() && m.unwrap_unchecked().is_file();
}

// ------------------------------------------------------------ debug files

// 0 unknown, 1 exists, 2 absent; checked once per process.
u8 DEBUG_DIR_STATE = 0;
constexpr core::Str DEBUG_DIR = "/usr/lib/debug";

bool debug_dir_exists() {
    if (DEBUG_DIR_STATE == 0) {
        io::Result<fs::Metadata> m = fs::metadata(path::Path(DEBUG_DIR));
        // A failed query is stored as 2, just like a path that is not a directory, so later calls
        // answer without touching the file system.
        DEBUG_DIR_STATE = m.is_ok() && m.unwrap_unchecked().is_dir() ? 1 : 2;
    }
    return DEBUG_DIR_STATE == 1;
}

path::PathBuf path_of_bytes(Bytes b) { return path::PathBuf::from(path::Path(ffi::OsStr::from_bytes(b))); }

// "/usr/lib/debug/.build-id/ab/cdef….debug" for a build id of two or more
// bytes, when the debug directory exists.
core::Option<path::PathBuf> locate_build_id(Bytes id) {
    if (id.len() < 2 || !debug_dir_exists()) return core::None;
    static constexpr char HEX[] = "0123456789abcdef";
    Vec<u8> p;
    // The text needs 25 bytes of prefix, two digits per id byte, one '/' and 6 bytes of suffix: 32
    // + 2n in all. With n = 20 that is 72 of the 80 reserved, so none of the pushes below has to
    // allocate.
    if (p.try_reserve(32 + 2 * id.len() + 8).is_err()) return core::None;
    for (char c : core::Str("/usr/lib/debug/.build-id/")) p.push(static_cast<u8>(c));
    p.push(static_cast<u8>(HEX[id.data()[0] >> 4]));
    p.push(static_cast<u8>(HEX[id.data()[0] & 15]));
    p.push('/');
    for (usize i = 1; i < id.len(); ++i) {
        p.push(static_cast<u8>(HEX[id.data()[i] >> 4]));
        p.push(static_cast<u8>(HEX[id.data()[i] & 15]));
    }
    for (char c : core::Str(".debug")) p.push(static_cast<u8>(c));
    return path::PathBuf::from(path::Path(ffi::OsStr::from_bytes(Bytes(p.as_ptr(), p.len()))));
}

// The file a .gnu_debuglink names, searched beside the object, in its
// .debug directory and under the debug directory.
core::Option<path::PathBuf> locate_debuglink(path::Path object, Bytes name) {
    // Symbolic links are resolved first, because the neighbouring debug file is looked for beside
    // the real object, not beside a link to it.
    io::Result<path::PathBuf> canonical = fs::canonicalize(object);
    if (canonical.is_err()) return core::None;
    const path::PathBuf real = core::move(canonical).unwrap_unchecked();
    core::Option<path::Path> parent = real.as_path().parent();
    if (parent.is_none()) return core::None;
    const path::Path dir = parent.unwrap_unchecked();
    const path::Path file(ffi::OsStr::from_bytes(name));

    path::PathBuf beside = dir.join(file);
    // A link may name the object itself: for "/usr/bin/app" with the link name "app", this
    // candidate is the stripped object again. Equal paths are therefore passed over and the search
    // moves on to ".debug".
    if (!(beside.as_os_str().as_bytes().len() == real.as_os_str().as_bytes().len() &&
          __builtin_memcmp(beside.as_os_str().as_bytes().data(), real.as_os_str().as_bytes().data(),
                           real.as_os_str().as_bytes().len()) == 0) &&
        is_regular_file(beside.as_path()))
        return beside;
    path::PathBuf in_debug = dir.join(path::Path(".debug")).join(file);
    if (is_regular_file(in_debug.as_path())) return in_debug;
    if (debug_dir_exists()) {
        // "/usr/lib/debug" + the directory (without its leading '/') + name.
        path::PathBuf system = path::PathBuf::from(path::Path(DEBUG_DIR));
        const Bytes d = dir.as_os_str().as_bytes();
        // For an object in "/usr/bin" and the link name "app.debug" this builds
        // "/usr/lib/debug/usr/bin/app.debug". An object directly in "/" has a one-byte directory,
        // which adds nothing.
        if (d.len() > 1) system.push(path::Path(ffi::OsStr::from_bytes(Bytes(d.data() + 1, d.len() - 1))));
        system.push(file);
        if (is_regular_file(system.as_path())) return system;
    }
    return core::None;
}

// ------------------------------------------------------------ mappings

struct Mapping {
    // Members are destroyed in reverse order of declaration: the context and the parsed files go
    // before the stash and the two maps whose bytes they refer to. Keep the owners of bytes above
    // their users.
    Mmap map;
    Mmap sup_map;
    Vec<Vec<u8>> stash;  // inflated sections
    core::Option<ElfFile> elf;
    core::Option<ElfFile> sup;
    dwarf::Context ctx;
};

// A section's bytes by name: raw, or inflated into the stash (the standard
// compressed form, or the older ".zdebug_" one). None on any failure.
core::Option<Bytes> section_data(const ElfFile& f, core::Str name, Vec<Vec<u8>>& stash) {
    auto inflate_into = [&](Bytes compressed, u64 size) -> core::Option<Bytes> {
        // DEFLATE expands at most about 1032 times: a larger stated size is
        // corrupt, and allocating it would only waste memory.
        if (size > u64(compressed.len()) * 1032 + 64) return core::None;
        Vec<u8> buf;
        if (buf.try_reserve_exact(size).is_err()) return core::None;
        // Room in the stash is secured before the inflation, so the push at the end cannot fail
        // after the work is done.
        if (stash.try_reserve(1).is_err()) return core::None;
        buf.resize(size, 0);
        if (!inflate::zlib_decompress(compressed, buf.as_mut_slice())) return core::None;
        // The view refers to the heap block of buf, which passes to the stash with the move. When
        // the stash itself grows it relocates only the inner Vec objects, so views returned
        // earlier stay valid.
        const Bytes out(buf.as_ptr(), buf.len());
        stash.push(core::move(buf));
        return out;
    };
    core::Option<Section> s = f.section_by_name(name);
    // A section found under its plain name settles the result: if it is unreadable or fails to
    // inflate, the ".zdebug_" spelling is not tried.
    if (s.is_some()) {
        const Section sec = s.unwrap_unchecked();
        core::Option<Bytes> data = f.section_data(sec);
        if (data.is_none()) return core::None;
        if ((sec.flags & elf::FLAG_COMPRESSED) == 0) return data;
        // A compressed section starts with the 64-bit ELF compression header of 24 bytes: type,
        // reserved word, inflated size, alignment. Type 1 is zlib; a section compressed in another
        // way yields none. What remains in the reader is the zlib stream.
        core::bytes::Reader r(data.unwrap_unchecked());
        auto type = r.read_u32();
        auto reserved = r.read_u32();
        auto size = r.read_u64();
        auto align = r.read_u64();
        if (type.is_err() || reserved.is_err() || size.is_err() || align.is_err() || type.unwrap_unchecked() != 1)
            return core::None;
        return inflate_into(r.rest(), size.unwrap_unchecked());
    }
    if (name.len() > 7 && __builtin_memcmp(name.data(), ".debug_", 7) == 0) {
        char z[64];
        if (name.len() + 1 > sizeof z) return core::None;
        z[0] = '.';
        z[1] = 'z';
        // ".debug_info" (11 bytes) becomes ".zdebug_info" (12 bytes): two bytes are written by
        // hand, then the 10 after the dot are copied. The result has no terminating NUL, so its
        // length is passed explicitly.
        __builtin_memcpy(z + 2, name.data() + 1, name.len() - 1);
        s = f.section_by_name(core::Str(z, name.len() + 1));
        if (s.is_none()) return core::None;
        core::Option<Bytes> data = f.section_data(s.unwrap_unchecked());
        if (data.is_none() || data.unwrap_unchecked().len() < 12) return core::None;
        const u8* p = data.unwrap_unchecked().data();
        // The older form has a 12-byte header: "ZLIB" and a big-endian 64-bit size. Requiring the
        // upper four size bytes to be zero leaves a size of 32 bits, read below: the bytes 00 01
        // 00 00 give 65536.
        if (__builtin_memcmp(p, "ZLIB\0\0\0\0", 8) != 0) return core::None;
        const u64 size = (u64(p[8]) << 24) | (u64(p[9]) << 16) | (u64(p[10]) << 8) | u64(p[11]);
        return inflate_into(Bytes(p + 12, data.unwrap_unchecked().len() - 12), size);
    }
    return core::None;
}

dwarf::Sections sections_of(const ElfFile& f, Vec<Vec<u8>>& stash) {
    // A section that is absent or cannot be read becomes an empty view, so one bad section does
    // not stop the others from being collected.
    auto get = [&](core::Str name) { return section_data(f, name, stash).unwrap_or(Bytes()); };
    dwarf::Sections s;
    s.info = get(".debug_info");
    s.abbrev = get(".debug_abbrev");
    s.line = get(".debug_line");
    s.str = get(".debug_str");
    s.line_str = get(".debug_line_str");
    s.ranges = get(".debug_ranges");
    s.rnglists = get(".debug_rnglists");
    s.addr = get(".debug_addr");
    s.str_offsets = get(".debug_str_offsets");
    return s;
}

bool same_bytes(Bytes a, Bytes b) { return a.len() == b.len() && __builtin_memcmp(a.data(), b.data(), a.len()) == 0; }

// Maps and parses an ELF file into m.map / m.elf.
bool map_elf(path::Path p, Mapping& m) {
    // The parsed file refers to the mapped bytes, so the map is stored in m before parsing. On
    // failure m may hold a map without an ELF file; the callers then drop the whole Mapping.
    core::Option<Mmap> map = Mmap::open(p);
    if (map.is_none()) return false;
    m.map = core::move(map).unwrap_unchecked();
    m.elf = ElfFile::parse(m.map.bytes());
    return m.elf.is_some();
}

// The supplementary file of a debug file, from its .gnu_debugaltlink.
void load_supplementary(path::Path debug_path, Mapping& m) {
    // Each early return below leaves m.sup empty, and the debug file is then used without a
    // supplementary one.
    const ElfFile& f = m.elf.unwrap_unchecked();
    core::Option<Section> link = f.section_by_name(".gnu_debugaltlink");
    if (link.is_none()) return;
    core::Option<Bytes> data = f.section_data(link.unwrap_unchecked());
    if (data.is_none()) return;
    const Bytes d = data.unwrap_unchecked();
    usize nul = 0;
    while (nul < d.len() && d.data()[nul] != 0) ++nul;
    // The section holds a file name, a NUL and then the build id up to the section's end. Without
    // the NUL there is no id to compare with, so the link is ignored.
    if (nul >= d.len()) return;
    const Bytes name(d.data(), nul);
    const Bytes id(d.data() + nul + 1, d.len() - nul - 1);
    core::Option<path::PathBuf> found = core::None;
    if (name.len() > 0 && name.data()[0] == '/') {
        path::PathBuf n = path_of_bytes(name);
        if (is_regular_file(n.as_path())) found = core::move(n);
    } else {
        // A relative name counts from the directory of the real debug file. Entries under
        // .build-id are commonly symbolic links, so the path is resolved before its parent is
        // taken.
        io::Result<path::PathBuf> canonical = fs::canonicalize(debug_path);
        if (canonical.is_err()) return;
        core::Option<path::Path> parent = canonical.unwrap_unchecked().as_path().parent();
        if (parent.is_none()) return;
        path::PathBuf n = parent.unwrap_unchecked().join(path::Path(ffi::OsStr::from_bytes(name)));
        if (is_regular_file(n.as_path())) found = core::move(n);
    }
    // When the named path leads to no regular file, the id from the link is looked up in the
    // build-id directory instead.
    if (found.is_none()) found = locate_build_id(id);
    if (found.is_none()) return;
    core::Option<Mmap> map = Mmap::open(found.unwrap_unchecked().as_path());
    if (map.is_none()) return;
    core::Option<ElfFile> sup = ElfFile::parse(map.unwrap_unchecked().bytes());
    if (sup.is_none()) return;
    core::Option<Bytes> sup_id = sup.unwrap_unchecked().build_id();
    // The debug file refers into the supplementary file by offset, so a file with another id, or
    // with none, would supply unrelated data and is dropped.
    if (sup_id.is_none() || !same_bytes(sup_id.unwrap_unchecked(), id)) return;
    // Moving the map does not change its address, so the ELF file parsed from it above remains
    // valid.
    m.sup_map = core::move(map).unwrap_unchecked();
    m.sup = core::move(sup);
}

// A mapping of the separate debug file at p, used only when its build id
// matches the object's (a stale debug file would give wrong lines).
core::Option<alloc::boxed::Box<Mapping>> debug_mapping(path::Path p, core::Option<Bytes> object_id) {
    auto m = alloc::boxed::Box<Mapping>::new_();
    if (!map_elf(p, *m)) return core::None;
    core::Option<Bytes> id = m->elf.unwrap_unchecked().build_id();
    // When the object has an id, a debug file without one is refused just like one whose id
    // differs.
    if (object_id.is_some() && (id.is_none() || !same_bytes(id.unwrap_unchecked(), object_id.unwrap_unchecked())))
        return core::None;
    // This has to come before the context is built, since build() receives the supplementary
    // sections together with the debug file's own.
    load_supplementary(p, *m);
    const dwarf::Sections own = sections_of(m->elf.unwrap_unchecked(), m->stash);
    if (m->sup.is_some()) {
        const dwarf::Sections sup = sections_of(m->sup.unwrap_unchecked(), m->stash);
        if (!m->ctx.build(own, &sup)) return core::None;
    } else if (!m->ctx.build(own, nullptr)) {
        return core::None;
    }
    if (!m->elf.unwrap_unchecked().load_symbols()) return core::None;
    return m;
}

// Sources are tried in order: the debug file found by build id, the one named by the debug link,
// then the object's own sections. A debug file that succeeds is returned in place of the object's
// mapping, so the symbol table searched later is the debug file's too. A candidate that fails only
// leads to the next.
core::Option<alloc::boxed::Box<Mapping>> new_mapping(path::Path p) {
    auto m = alloc::boxed::Box<Mapping>::new_();
    if (!map_elf(p, *m)) return core::None;
    const ElfFile& f = m->elf.unwrap_unchecked();
    core::Option<Bytes> id = f.build_id();
    if (id.is_some()) {
        core::Option<path::PathBuf> debug = locate_build_id(id.unwrap_unchecked());
        if (debug.is_some()) {
            auto d = debug_mapping(debug.unwrap_unchecked().as_path(), id);
            if (d.is_some()) return d;
        }
    }
    core::Option<Section> link = f.section_by_name(".gnu_debuglink");
    // A NOBITS section occupies no bytes in the file, so there is no name to read from it.
    if (link.is_some() && link.unwrap_unchecked().type != elf::TYPE_NOBITS) {
        core::Option<Bytes> data = f.section_data(link.unwrap_unchecked());
        if (data.is_some()) {
            const Bytes d = data.unwrap_unchecked();
            usize nul = 0;
            while (nul < d.len() && d.data()[nul] != 0) ++nul;
            // The CRC follows at the next multiple of 4 (read, not checked).
            const usize crc_at = (nul + 4) & ~usize(3);
            if (nul < d.len() && crc_at + 4 <= d.len()) {
                core::Option<path::PathBuf> debug = locate_debuglink(p, Bytes(d.data(), nul));
                if (debug.is_some()) {
                    auto dm = debug_mapping(debug.unwrap_unchecked().as_path(), id);
                    if (dm.is_some()) return dm;
                }
            }
        }
    }
    const dwarf::Sections own = sections_of(f, m->stash);
    if (!m->ctx.build(own, nullptr)) return core::None;
    if (!m->elf.unwrap_unchecked().load_symbols()) return core::None;
    return m;
}

// ------------------------------------------------------------ objects

struct Segment {
    // The address as written in the file; the library's bias is added to get the address in
    // memory.
    u64 addr;
    u64 size;
};

struct Library {
    // Empty when no path is known. Such a library can still match an address, but mapping_for then
    // returns null.
    Vec<u8> name;
    Vec<Segment> segments;
    u64 bias;
};

// Entries name their library by its index in the list, so the list must not be reordered or
// shortened while mappings exist. It is filled once, by cache().
struct Cache {
    Vec<Library> libraries;
    struct Entry {
        usize library;
        // Boxed so that a Mapping keeps its address while entries shift within the vector;
        // mapping_for hands out plain pointers to it.
        alloc::boxed::Box<Mapping> mapping;
    };
    Vec<Entry> mappings;  // most recently used first, at most 4
};

constexpr usize MAPPINGS_CACHE_SIZE = 4;
Cache* CACHE = nullptr;

// Called by dl_iterate_phdr once per loaded object; returning 0 asks for the next one. Program
// headers of all types are recorded without a filter, and one with a memory size of 0 can never
// match an address.
int collect(dl_phdr_info* info, usize, void* data) {
    Vec<Library>& libs = *static_cast<Vec<Library>*>(data);
    Library lib;
    lib.bias = info->dlpi_addr;
    const char* name = info->dlpi_name;
    const bool unnamed = name == nullptr || name[0] == '\0';
    // The main program may be reported without a name, or with the relative
    // path it was started by: the running executable's path instead.
    if (libs.len() == 0 && (unnamed || name[0] != '/')) {
        io::Result<path::PathBuf> exe = env::current_exe();
        // If the executable's path cannot be found, the name stays empty and the program's
        // addresses get no symbols. The empty list identifies the main program, which is reported
        // first.
        if (exe.is_ok()) lib.name = Vec<u8>::from(exe.unwrap_unchecked().as_os_str().as_bytes());
    } else if (!unnamed) {
        lib.name = Vec<u8>::from(Bytes(reinterpret_cast<const u8*>(name), __builtin_strlen(name)));
    }
    for (usize i = 0; i < info->dlpi_phnum; ++i)
        lib.segments.push(Segment{info->dlpi_phdr[i].p_vaddr, info->dlpi_phdr[i].p_memsz});
    libs.push(core::move(lib));
    return 0;
}

Cache& cache() {
    if (CACHE == nullptr) {
        CACHE = new Cache();
        (void)::dl_iterate_phdr(&collect, &CACHE->libraries);
        // Room for all four entries is set aside here, and mapping_for evicts before it inserts,
        // so the vector never has to grow.
        CACHE->mappings.reserve(MAPPINGS_CACHE_SIZE);
    }
    return *CACHE;
}

// The mapping of library `index`, through the cache.
Mapping* mapping_for(Cache& c, usize index) {
    for (usize i = 0; i < c.mappings.len(); ++i) {
        if (c.mappings[i].library != index) continue;
        if (i != 0) {
            // To the front.
            Cache::Entry e = c.mappings.remove(i);
            // With libraries 7, 3, 9 cached, a request for 9 leaves 9, 7, 3. The order is what
            // makes the last entry the least recently used.
            c.mappings.insert(0, core::move(e));
        }
        return c.mappings[0].mapping.get();
    }
    const Library& lib = c.libraries[index];
    if (lib.name.len() == 0) return nullptr;
    core::Option<alloc::boxed::Box<Mapping>> m =
        new_mapping(path::Path(ffi::OsStr::from_bytes(Bytes(lib.name.as_ptr(), lib.name.len()))));
    // A failure is not remembered: the next address in this library tries its files again. The
    // cached mappings are untouched, since eviction happens only after the new mapping exists.
    if (m.is_none()) return nullptr;
    // The last entry is unmapped here, and pointers or symbol views taken from it become invalid.
    // With 9, 7, 3, 2 cached, a request for 5 drops 2 and leaves 5, 9, 7, 3.
    if (c.mappings.len() == MAPPINGS_CACHE_SIZE) (void)c.mappings.pop();
    c.mappings.insert(0, Cache::Entry{index, core::move(m).unwrap_unchecked()});
    return c.mappings[0].mapping.get();
}

}  // namespace

// Works only from the bytes given: no debug files are searched and nothing enters the cache.
// Addresses are used as they stand, without the step back by one that resolve_unsynchronized_raw
// makes.
usize internal::resolve_in_object(Bytes file, const u64* addrs, usize count) {
    core::Option<ElfFile> elf = ElfFile::parse(file);
    if (elf.is_none()) return 0;
    ElfFile& f = elf.unwrap_unchecked();
    (void)f.build_id();
    Vec<Vec<u8>> stash;
    dwarf::Context ctx;
    if (!ctx.build(sections_of(f, stash), nullptr) || !f.load_symbols()) return 0;
    usize found = 0;
    for (usize i = 0; i < count; ++i) {
        const usize frames = ctx.find_frames(
            addrs[i], [](void* n, const dwarf::Frame&) { ++*static_cast<usize*>(n); }, &found);
        // An address with debug frames has already been counted once per frame by the callback;
        // the symbol table adds one only when there were none.
        if (frames == 0 && f.search_symtab(addrs[i]).is_some()) ++found;
    }
    return found;
}

void resolve_unsynchronized_raw(usize addr, ResolveFn callback, void* context) {
    // A return address points just past its call, which may already be the next line or even the
    // next function. One byte back lies inside the call instruction. Zero is kept as it is,
    // because subtracting would wrap to the highest address.
    const u64 a = addr == 0 ? 0 : addr - 1;
    Cache& c = cache();
    core::Option<usize> found = core::None;
    for (usize i = 0; i < c.libraries.len() && found.is_none(); ++i) {
        const Library& lib = c.libraries[i];
        for (usize k = 0; k < lib.segments.len(); ++k) {
            const u64 start = lib.bias + lib.segments[k].addr;
            // The size is compared with a difference, so the segment's end is never computed and
            // cannot overflow.
            if (start <= a && a - start < lib.segments[k].size) {
                found = i;
                break;
            }
        }
    }
    if (found.is_none()) return;
    const u64 bias = c.libraries[found.unwrap_unchecked()].bias;
    Mapping* m = mapping_for(c, found.unwrap_unchecked());
    if (m == nullptr) return;
    // Back to the address as the file states it. With bias 0x7f0000000000 and addr 0x7f0000001235,
    // a ends in 1234 and s is 0x1234. A separate debug file uses the same addresses, so s serves
    // whichever file was mapped.
    const u64 s = a - bias;
    const ElfFile& f = m->elf.unwrap_unchecked();

    // find_frames takes a plain function and one pointer, so everything the callback needs travels
    // in this local struct. The frames are delivered before find_frames returns, while it is still
    // alive.
    struct Ctx {
        ResolveFn callback;
        void* context;
        const ElfFile* elf;
        u64 s;
        usize addr;
    } ctx{callback, context, &f, s, addr};
    const usize frames = m->ctx.find_frames(
        s,
        [](void* p, const dwarf::Frame& frame) {
            Ctx& k = *static_cast<Ctx*>(p);
            core::Option<Bytes> name = frame.name;
            if (name.is_none()) {
                // The debug information has a frame here but no name for it, so the symbol
                // covering the address supplies one, if there is any.
                name = k.elf->search_symtab(k.s);
            } else if (!frame.linkage && frame.outermost) {
                // A function without a linkage name (internal linkage, or
                // a C function): the symbol starting where it starts has
                // the qualified, mangled one.
                u64 start = 0;
                core::Option<Bytes> sym = k.elf->search_symtab(k.s, &start);
                // The starts must agree: for a function at 0x1200, a symbol that starts at 0x1100
                // belongs to something else, and the name from the debug information is kept.
                if (sym.is_some() && start == frame.low) name = sym;
            }
            core::Option<Bytes> file = core::None;
            core::Option<u32> line = core::None, column = core::None;
            if (frame.location.is_some()) {
                const dwarf::Location& loc = frame.location.unwrap_unchecked();
                file = loc.file;
                line = loc.line;
                // DWARF uses column 0 for "unknown", so it is reported as no column at all.
                if (loc.column != 0) column = loc.column;
            }
            // The caller gets back the address it passed in, not the one stepped back for the
            // lookup.
            k.callback(k.context, Symbol::frame(k.addr, name, file, line, column));
        },
        &ctx);
    // The symbol table is a fallback for addresses without debug frames; going on after frames
    // were delivered would report the same function twice.
    if (frames != 0) return;
    core::Option<Bytes> name = f.search_symtab(s);
    if (name.is_some()) callback(context, Symbol::symtab(addr, name.unwrap_unchecked()));
}

}  // namespace zeph::stacktrace::symbolize
