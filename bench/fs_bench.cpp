// Files, directories and paths against the C library doing the same work in
// the same run, on tmpfs (/dev/shm, else $TMPDIR or /tmp):
// - fs::copy and io::copy of a 256 MiB file against a cp-style C loop
//   (open, fstat, open, copy_file_range until it returns 0);
// - read_dir of 100,000 entries (names and file types) against opendir and
//   readdir;
// - remove_dir_all of 100 directories of 1,000 files against a C walk with
//   openat, fdopendir, readdir and unlinkat (the tree is rebuilt before
//   every round, outside the timing);
// - Path::components and join on typical paths, in ns per call.
// Rounds alternate between the two sides and the median is reported.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bench/harness/bench.hpp"
#include "zeph/fs.hpp"
#include "zeph/io/copy.hpp"
#include "zeph/path.hpp"
#include "zeph/rt/entry.hpp"

using core::u64;
using core::usize;
using zeph::path::Path;
using zeph::path::PathBuf;

namespace {

constexpr int ROUNDS = 5;
// Prefix of each name in_base builds; zeph_main has mkdtemp finish it before the first benchmark
// runs.
char g_base[256];

// Keeps a path as NUL-terminated text, so the C calls and the zeph calls of a comparison work on
// the same name.
struct Name {
    char text[512];
    Path path() const { return Path(core::Str::from_c_str(text)); }
};
Name in_base(const char* relative) {
    // g_base holds at most 255 characters, so with the short names used here the joined path fits
    // in 512 bytes.
    Name n;
    ::snprintf(n.text, sizeof n.text, "%s/%s", g_base, relative);
    return n;
}

// ---------------------------------------------------------------- copy

void c_copy(const char* from, const char* to) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    struct stat st;
    ::fstat(in, &st);
    // The new file takes the source's mode, which is why fstat has to come before this open.
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode);
    // Null offsets make the kernel advance both file positions, so each call of up to 1 GiB
    // continues where the last one stopped.
    while (::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
    }
    ::close(in);
    ::close(out);
}

void bench_copy() {
    // 268,435,456 bytes, a whole multiple of the 1 MiB block below, so exactly 256 writes produce
    // it.
    const usize size = usize{256} << 20;
    Name src = in_base("src");
    {
        const int fd = ::open(src.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Static, to keep 1 MiB off the stack.
        static char block[1 << 20];
        for (usize i = 0; i < sizeof block; ++i) block[i] = static_cast<char>(i * 7);
        for (usize i = 0; i < size / sizeof block; ++i)
            if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) ::abort();
        ::close(fd);
    }
    Name a = in_base("dst_zeph");
    Name b = in_base("dst_c");
    double z[ROUNDS], c[ROUNDS], io[ROUNDS];
    // Both destinations are unlinked before the clock starts, so each copy creates a new file and
    // no round pays for truncating the previous one.
    for (int r = 0; r < ROUNDS; ++r) {
        ::unlink(a.text);
        ::unlink(b.text);
        double t = zb::wall_ns();
        if (zeph::fs::copy(src.path(), a.path()).unwrap() != size) ::abort();
        z[r] = zb::wall_ns() - t;
        t = zb::wall_ns();
        c_copy(src.text, b.text);
        c[r] = zb::wall_ns() - t;
        ::unlink(a.text);
        // Started only after the unlink above, so io::copy also begins without a destination.
        t = zb::wall_ns();
        {
            // The inner scope destroys both File objects before the clock is read, so their
            // teardown is timed, as the close calls in c_copy are.
            zeph::fs::File in = zeph::fs::File::open(src.path()).unwrap();
            zeph::fs::File out = zeph::fs::File::create(a.path()).unwrap();
            if (zeph::io::copy(in, out).unwrap() != size) ::abort();
        }
        io[r] = zb::wall_ns() - t;
    }
    // 256 units: a median round of 25.6 ms is reported as 100,000 ns per MiB.
    const double mib = static_cast<double>(size >> 20);
    zb::report_rounds("fs::copy 256 MiB (per MiB)", "fs::copy", zb::median(z, ROUNDS), "C copy_file_range",
                      zb::median(c, ROUNDS), mib);
    // The C times in c serve as the baseline for both reports; the C loop runs once per round.
    zb::report_rounds("io::copy File to File 256 MiB (per MiB)", "io::copy", zb::median(io, ROUNDS),
                      "C copy_file_range", zb::median(c, ROUNDS), mib);
    ::unlink(a.text);
    ::unlink(b.text);
    ::unlink(src.text);
}

// ---------------------------------------------------------------- read_dir

void bench_read_dir() {
    const usize n = 100000;
    Name dir = in_base("many");
    ::mkdir(dir.text, 0700);
    // With the directory open, openat resolves only the entry's own name instead of the whole path
    // 100,000 times.
    const int dfd = ::open(dir.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (usize i = 0; i < n; ++i) {
        char name[32];
        ::snprintf(name, sizeof name, "entry_%06zu.txt", i);
        ::close(::openat(dfd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
    ::close(dfd);
    double z[ROUNDS], c[ROUNDS];
    for (int r = 0; r < ROUNDS; ++r) {
        double t = zb::wall_ns();
        usize files = 0;
        // Summing name lengths forces both sides to produce the names, and gives a total to
        // compare: "entry_000000.txt" has 16 characters, so 1,600,000 bytes.
        usize bytes = 0;
        for (auto& e : zeph::fs::read_dir(dir.path()).unwrap()) {
            zeph::fs::DirEntry& entry = e.unwrap();
            files += entry.file_type().unwrap().is_file() ? 1 : 0;
            bytes += entry.file_name_ref().len();
        }
        z[r] = zb::wall_ns() - t;
        if (files != n) ::abort();
        t = zb::wall_ns();
        usize c_files = 0;
        usize c_bytes = 0;
        DIR* d = ::opendir(dir.text);
        while (struct dirent* e = ::readdir(d)) {
            // Skips "." and ".." only; other names starting with a dot pass. Counting these two
            // would make c_bytes 3 larger than the read_dir total and abort the run.
            if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
            // d_type arrives with the entry, so no stat is needed. The check against n relies on a
            // filesystem that fills it in, as tmpfs does.
            c_files += e->d_type == DT_REG ? 1 : 0;
            c_bytes += ::strlen(e->d_name);
        }
        ::closedir(d);
        c[r] = zb::wall_ns() - t;
        // Compared after the clock is read, so the check costs neither side time.
        if (c_files != n || c_bytes != bytes) ::abort();
    }
    zb::report_rounds("read_dir of 100,000 entries (per entry)", "read_dir", zb::median(z, ROUNDS), "readdir",
                      zb::median(c, ROUNDS), static_cast<double>(n));
}

// ---------------------------------------------------------------- remove_dir_all

void make_tree(const char* root) {
    ::mkdir(root, 0700);
    const int rfd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int d = 0; d < 100; ++d) {
        char name[32];
        ::snprintf(name, sizeof name, "dir%03d", d);
        ::mkdirat(rfd, name, 0700);
        const int dfd = ::openat(rfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int f = 0; f < 1000; ++f) {
            char file[32];
            ::snprintf(file, sizeof file, "file%04d", f);
            ::close(::openat(dfd, file, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        }
        ::close(dfd);
    }
    ::close(rfd);
}

// The C walk: what a careful rm -r does, recursively.
int c_remove_at(int parent, const char* name) {
    // O_DIRECTORY with O_NOFOLLOW lets this succeed only for a real directory, so a symbolic link
    // is never walked into.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // ENOTDIR or ELOOP means the name is a file or a link, which is unlinked itself; other errors
    // give up with -1.
    if (fd < 0) return (errno == ENOTDIR || errno == ELOOP) ? ::unlinkat(parent, name, 0) : -1;
    // The stream takes over fd: closedir closes it, and a separate close would be a second one.
    DIR* d = ::fdopendir(fd);
    while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        // An unknown type also recurses, because the open at the top of the call finds out whether
        // it is a directory and unlinks it if not.
        if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
            if (c_remove_at(::dirfd(d), e->d_name) != 0) return -1;
        } else if (::unlinkat(::dirfd(d), e->d_name, 0) != 0) {
            return -1;
        }
    }
    ::closedir(d);
    // AT_REMOVEDIR works only on an empty directory, so this has to follow the loop.
    return ::unlinkat(parent, name, AT_REMOVEDIR);
}

void bench_remove() {
    Name root = in_base("tree");
    double z[ROUNDS], c[ROUNDS];
    // A removal consumes its tree, so each side gets a newly built one, made before its clock
    // starts.
    for (int r = 0; r < ROUNDS; ++r) {
        make_tree(root.text);
        double t = zb::wall_ns();
        if (zeph::fs::remove_dir_all(root.path()).is_err()) ::abort();
        z[r] = zb::wall_ns() - t;
        make_tree(root.text);
        t = zb::wall_ns();
        // AT_FDCWD makes the calls treat root.text as an ordinary path; deeper levels pass a
        // directory descriptor and a bare name.
        if (c_remove_at(AT_FDCWD, root.text) != 0) ::abort();
        c[r] = zb::wall_ns() - t;
    }
    // 100 x 1,000 files plus the 100 directories holding them give 100,100 removals; the root
    // itself is not counted.
    zb::report_rounds("remove_dir_all of 100 x 1,000 files (per file)", "remove_dir_all", zb::median(z, ROUNDS),
                      "C walk", zb::median(c, ROUNDS), 100100.0);
}

// ---------------------------------------------------------------- paths

void bench_paths() {
    static const char* const paths[] = {"/usr/lib/x86_64-linux-musl/libc.so", "src/zeph/fs.cpp", "./a/../b//c/",
                                        "/home/user/projects/zeph/build/tests/zeph_fs_test"};
    Path views[4];
    for (usize k = 0; k < 4; ++k) views[k] = Path(core::Str::from_c_str(paths[k]));
    // Shared by the next two bodies, which cycle through the views; the mask 3 works because there
    // are four, a power of two.
    usize i = 0;
    zb::run("Path::components, 4-7 components (ns per path)", [&] {
        usize n = 0;
        // Adding up the lengths makes the result depend on each component, so the iteration can't
        // be dropped.
        for (zeph::path::Component c : views[i++ & 3].components()) n += c.as_os_str().len();
        zb::do_not_optimize(n);
    });
    zb::run("Path::file_name (ns per path)", [&] { zb::do_not_optimize(views[i++ & 3].file_name()); });
    zb::run("Path equality a//b/ vs a/b, 6 components (ns)", [&] {
        zb::do_not_optimize(Path("/usr/lib//x86_64-linux-musl/libc.so/") ==
                            Path("/usr/lib/x86_64-linux-musl/./libc.so"));
    });
    // Built once outside the body, so only the join and the destruction of its result are timed.
    PathBuf base = PathBuf::from(Path("/home/user/projects"));
    zb::run("Path::join (one allocation; ns)", [&] {
        PathBuf joined = base.join("zeph/build");
        zb::do_not_optimize(joined.as_os_str().as_bytes().data());
    });
}

}  // namespace

int zeph_main() {
    struct stat st;
    const char* tmp = ::getenv("TMPDIR");
    // /dev/shm wins whenever it exists; TMPDIR is only consulted without it.
    const char* root = ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : (tmp != nullptr ? tmp : "/tmp");
    ::snprintf(g_base, sizeof g_base, "%s/zeph_fs_bench.XXXXXX", root);
    // mkdtemp replaces the XXXXXX inside g_base, so from here on it names the new directory.
    if (::mkdtemp(g_base) == nullptr) return 1;
    ::printf("working in %s\n", g_base);
    bench_paths();
    bench_read_dir();
    bench_remove();
    bench_copy();
    // bench_read_dir leaves its directory behind, while the other benchmarks delete what they
    // create. It has to go first, since remove_dir needs g_base empty.
    Name many = in_base("many");
    (void)zeph::fs::remove_dir_all(many.path());
    (void)zeph::fs::remove_dir(Path(core::Str::from_c_str(g_base)));
    return 0;
}
