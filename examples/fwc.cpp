// fwc: counts lines, words and bytes of files, as wc does, and of every
// regular file under the directories it is given (in name order, symbolic
// links not followed).
//
//     fwc FILE|DIR...      one line per file: lines words bytes path, then
//                          a total when more than one file was counted
//
// A path that cannot be read is reported on standard error and the others
// are still counted; the exit status is then 1.
#include "alloc/slice.hpp"
#include "alloc/vec/vec.hpp"
#include "zeph/env.hpp"
#include "zeph/fs.hpp"
#include "zeph/io/buffered/buf_reader.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/path.hpp"
#include "zeph/rt/entry.hpp"

using alloc::vec::Vec;
using core::u64;
using zeph::path::Path;
using zeph::path::PathBuf;
namespace fs = zeph::fs;
namespace io = zeph::io;

namespace {

struct Counts {
    u64 lines = 0;
    u64 words = 0;
    u64 bytes = 0;

    void add(const Counts& o) {
        lines += o.lines;
        words += o.words;
        bytes += o.bytes;
    }
};

bool is_space(core::u8 b) { return b == ' ' || b == '\n' || b == '\t' || b == '\r' || b == '\v' || b == '\f'; }

// One pass over the file through the reader's block.
io::Result<Counts> count(Path path) {
    io::BufReader<fs::File> in(ZEPH_TRY(fs::File::open(path)));
    Counts c;
    bool in_word = false;
    for (;;) {
        core::Slice<const core::u8> block = ZEPH_TRY(in.fill_buf());
        if (block.is_empty()) return core::Ok(c);
        for (core::u8 b : block) {
            c.lines += b == '\n';
            const bool space = is_space(b);
            c.words += !space && !in_word;
            in_word = !space;
        }
        c.bytes += block.len();
        in.consume(block.len());
    }
}

struct Walk {
    Counts total;
    u64 files = 0;
    bool failed = false;

    void fail(Path path, const io::Error& e) {
        io::eprintln<"fwc: {}: {}">(path.display(), e);
        failed = true;
    }

    void file(Path path) {
        io::Result<Counts> c = count(path);
        if (c.is_err()) return fail(path, c.unwrap_err_unchecked());
        const Counts& n = c.unwrap_unchecked();
        io::println<"{:>7} {:>7} {:>8} {}">(n.lines, n.words, n.bytes, path.display());
        total.add(n);
        ++files;
    }

    // Directories are walked with a stack of paths, each one's entries in
    // name order.
    void tree(Path root) {
        Vec<PathBuf> pending;
        pending.push(root.to_path_buf());
        while (!pending.is_empty()) {
            PathBuf dir = pending.pop().unwrap_unchecked();
            io::Result<fs::ReadDir> listing = fs::read_dir(dir);
            if (listing.is_err()) {
                fail(dir, listing.unwrap_err_unchecked());
                continue;
            }
            Vec<PathBuf> files_here;
            Vec<PathBuf> dirs_here;
            for (auto& item : listing.unwrap_unchecked()) {
                if (item.is_err()) {
                    fail(dir, item.unwrap_err_unchecked());
                    break;
                }
                const fs::DirEntry& entry = item.unwrap_unchecked();
                io::Result<fs::FileType> type = entry.file_type();  // no stat when the kernel says
                if (type.is_err()) {
                    fail(entry.path(), type.unwrap_err_unchecked());
                    continue;
                }
                if (type.unwrap_unchecked().is_dir())
                    dirs_here.push(entry.path());
                else if (type.unwrap_unchecked().is_file())
                    files_here.push(entry.path());
            }
            alloc::slice::sort(files_here);
            for (const PathBuf& f : files_here) file(f);
            // Popped from the end: push in reverse to visit in name order.
            alloc::slice::sort_by(dirs_here, [](const PathBuf& a, const PathBuf& b) { return b < a; });
            for (PathBuf& d : dirs_here.as_mut_slice()) pending.push(core::move(d));
        }
    }
};

}  // namespace

int zeph_main() {
    Walk walk;
    zeph::env::ArgsOs args = zeph::env::args_os();
    (void)args.next();  // the program's name
    for (zeph::ffi::OsString arg = zeph::ffi::OsString(); true;) {
        core::Option<zeph::ffi::OsString> next = args.next();
        if (next.is_none()) break;
        arg = core::move(next).unwrap_unchecked();
        const Path path(arg);
        io::Result<fs::Metadata> meta = fs::metadata(path);
        if (meta.is_err())
            walk.fail(path, meta.unwrap_err_unchecked());
        else if (meta.unwrap_unchecked().is_dir())
            walk.tree(path);
        else
            walk.file(path);
    }
    if (walk.files > 1) io::println<"{:>7} {:>7} {:>8} total">(walk.total.lines, walk.total.words, walk.total.bytes);
    return walk.failed ? 1 : 0;
}
