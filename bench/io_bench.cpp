// Buffered formatted output: BufWriter::write_fmt over a descriptor against
// musl's fully buffered fprintf, writing the same 2 million short lines
// ("{} {}\n": an int and a short word) to the same kind of file in the same
// run. Both get an 8 KiB buffer. Each round writes the whole file from
// scratch (open, write, flush, close); rounds alternate between the two and
// the median round is reported per line. A second pair of rounds writes to
// /dev/null, which leaves out the kernel's copying into the page cache.
//
// Also: BufReader line reading against fgets over the file just written,
// and read_to_end of it into an exactly reserved buffer against fread.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "bench/harness/bench.hpp"
#include "core/fmt/format_string.hpp"
#include "zeph/io/buffered/buf_reader.hpp"
#include "zeph/io/buffered/buf_writer.hpp"
#include "zeph/io/file_desc.hpp"
#include "zeph/rt/entry.hpp"

using core::u64;
using core::u8;
using core::usize;
using zeph::sys::unix_::fd::FileDesc;

namespace {

// Must stay in step with the "2M" in the report titles, and is the divisor for the per-line
// figures.
constexpr int LINES = 2'000'000;
constexpr usize BUF = 8192;
constexpr int ROUNDS = 7;

const char* const NAMES[8] = {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta"};
// The same words as Str values, filled once at the start of zeph_main so that the conversion stays
// out of the timed loops.
core::Str g_names[8];

// O_TRUNC makes each round start from an empty file instead of overwriting the previous round's
// bytes.
int open_out(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

double zeph_lines(const char* path) {
    double start = zb::wall_ns();
    FileDesc fd = FileDesc::from_raw_fd(open_out(path));
    {
        zeph::io::BufWriter<zeph::io::FdRef> out(BUF, zeph::io::FdRef(fd));
        for (int i = 0; i < LINES; ++i) {
            zeph::io::Result<void> r = out.write_fmt(core::fmt::format_args<"{} {}\n">(i, g_names[i & 7]));
            if (ZEPH_UNLIKELY(r.is_err())) ::abort();
        }
        // The tail of the output may still sit in the buffer. Flushing explicitly puts that write
        // inside the timing and lets a failure abort the run.
        if (out.flush().is_err()) ::abort();
    }
    return zb::wall_ns() - start;  // includes the close
}

double musl_lines(const char* path) {
    // Static because the stream goes on using the buffer given to setvbuf until fclose. That call
    // must also come before any output on the stream.
    static char buf[BUF];
    double start = zb::wall_ns();
    FILE* f = ::fopen(path, "w");
    ::setvbuf(f, buf, _IOFBF, BUF);
    for (int i = 0; i < LINES; ++i) ::fprintf(f, "%d %s\n", i, NAMES[i & 7]);
    ::fclose(f);
    return zb::wall_ns() - start;
}

void lines_to(const char* name, const char* zeph_path, const char* musl_path) {
    double z[ROUNDS], m[ROUNDS];
    // Alternating the writers spreads slow drifts of the machine over both sets of times.
    for (int r = 0; r < ROUNDS; ++r) {
        z[r] = zeph_lines(zeph_path);
        m[r] = musl_lines(musl_path);
    }
    zb::report_rounds(name, "BufWriter", zb::median(z, ROUNDS), "fprintf", zb::median(m, ROUNDS), LINES);
}

// Compares the files in 64 KiB chunks. If either cannot be opened the answer is false, and the
// loop is skipped. The chunk buffers are static to keep 128 KiB off the stack.
bool same_file(const char* a, const char* b) {
    FILE* fa = ::fopen(a, "r");
    FILE* fb = ::fopen(b, "r");
    bool same = fa != nullptr && fb != nullptr;
    static char ba[1 << 16], bb[1 << 16];
    while (same) {
        size_t na = ::fread(ba, 1, sizeof ba, fa), nb = ::fread(bb, 1, sizeof bb, fb);
        // Unequal counts mean unequal lengths, and testing them first keeps memcmp within the
        // bytes just read. Files of 65536 and 65537 bytes match on the first chunk, then differ as
        // 0 against 1.
        if (na != nb || ::memcmp(ba, bb, na) != 0) same = false;
        if (na == 0) break;
    }
    if (fa) ::fclose(fa);
    if (fb) ::fclose(fb);
    return same;
}

double zeph_read_lines(const char* path, usize* count) {
    double start = zb::wall_ns();
    FileDesc fd = FileDesc::from_raw_fd(::open(path, O_RDONLY | O_CLOEXEC));
    // Declared after `fd`, so it is destroyed before the descriptor it reads from.
    zeph::io::BufReader<zeph::io::FdRef> in(BUF, zeph::io::FdRef(fd));
    alloc::string::String line;
    usize total = 0;
    for (;;) {
        line.as_mut_vec().clear();
        usize n = in.read_line(line).unwrap();
        if (n == 0) break;
        // Newlines have to be part of `n`, since zeph_main compares the sum with the file size.
        total += n;
    }
    *count = total;
    return zb::wall_ns() - start;
}

double musl_read_lines(const char* path, usize* count) {
    static char buf[BUF];
    double start = zb::wall_ns();
    FILE* f = ::fopen(path, "r");
    ::setvbuf(f, buf, _IOFBF, BUF);
    // Ample for this input: the longest lines, such as "1999999 theta" with its newline, take 14
    // bytes plus the terminator. fgets does not return a length, so the strlen needed to count
    // bytes is timed with it.
    char line[256];
    usize total = 0;
    while (::fgets(line, sizeof line, f) != nullptr) total += ::strlen(line);
    ::fclose(f);
    *count = total;
    return zb::wall_ns() - start;
}

double zeph_read_all(const char* path, usize size, usize* count) {
    double start = zb::wall_ns();
    FileDesc fd = FileDesc::from_raw_fd(::open(path, O_RDONLY | O_CLOEXEC));
    // Reserves the whole file size up front, so the figure is meant to show reading rather than
    // repeated growth.
    alloc::vec::Vec<u8> v = alloc::vec::Vec<u8>::with_capacity(size);
    *count = zeph::io::FdRef(fd).read_to_end(v).unwrap();
    zb::do_not_optimize(v.as_ptr());
    return zb::wall_ns() - start;
}

double musl_read_all(const char* path, usize size, usize* count) {
    double start = zb::wall_ns();
    FILE* f = ::fopen(path, "r");
    // The spare byte leaves room to ask for more after `size` bytes. The first fread returns
    // `size`, the second asks for one byte and gets 0 at end of file. A longer file would give a
    // total of size + 1 and fail the caller's check.
    char* block = static_cast<char*>(::malloc(size + 1));
    usize total = 0;
    for (;;) {
        size_t n = ::fread(block + total, 1, size + 1 - total, f);
        if (n == 0) break;
        total += n;
    }
    ::fclose(f);
    zb::do_not_optimize(block);
    ::free(block);
    *count = total;
    return zb::wall_ns() - start;
}

}  // namespace

int zeph_main() {
    for (int i = 0; i < 8; ++i) g_names[i] = core::Str::from_c_str(NAMES[i]);
    const char* zeph_path = "/tmp/zeph_io_bench_zeph.txt";
    const char* musl_path = "/tmp/zeph_io_bench_musl.txt";

    // Must run before the read tests: the last round leaves both files in place, and the first one
    // becomes the input for all the readers.
    lines_to("2M write_fmt lines to a file", zeph_path, musl_path);
    if (!same_file(zeph_path, musl_path)) {
        ::printf("output differs between the two writers\n");
        // Stops before any read timing and leaves both files on disk for comparison.
        return 1;
    }
    lines_to("2M write_fmt lines to /dev/null", "/dev/null", "/dev/null");

    struct stat st;
    ::stat(zeph_path, &st);
    // Serves as the expected byte count, the reserved capacity and the basis of the per-MiB
    // figure.
    usize size = static_cast<usize>(st.st_size);
    double z[ROUNDS], m[ROUNDS];
    usize zc = 0, mc = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        // Both readers take the same file, so neither gains from a different input or cache state
        // of its own.
        z[r] = zeph_read_lines(zeph_path, &zc);
        m[r] = musl_read_lines(zeph_path, &mc);
    }
    // The counts are those of the last round. A mismatch prints a message but does not change the
    // exit status.
    if (zc != size || mc != size) ::printf("line reading lost bytes: %zu %zu of %zu\n", zc, mc, size);
    zb::report_rounds("2M read_line vs fgets (per line)", "BufReader", zb::median(z, ROUNDS), "fgets",
                      zb::median(m, ROUNDS), LINES);
    for (int r = 0; r < ROUNDS; ++r) {
        z[r] = zeph_read_all(zeph_path, size, &zc);
        m[r] = musl_read_all(zeph_path, size, &mc);
    }
    if (zc != size || mc != size) ::printf("whole-file reading lost bytes\n");
    // The divisor is the size in MiB: these lines come to 25388890 bytes, about 24.2 MiB.
    zb::report_rounds("read_to_end of the file (per MiB)", "read_to_end", zb::median(z, ROUNDS), "fread",
                      zb::median(m, ROUNDS), static_cast<double>(size) / (1 << 20));
    ::unlink(zeph_path);
    ::unlink(musl_path);
    return 0;
}
