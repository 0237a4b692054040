#!/usr/bin/env python3
"""Every public header compiles after every other one, in both orders.

The public headers are those zeph.hpp includes. Compiling each ordered pair
(A then B) on its own would take N * (N - 1) compilations; instead, for each
header B, one translation unit includes first every public header that does
not itself reach B (through its includes), then B. B is then parsed after the
declarations of every A of a pair "A then B" at once; the pairs "A then B"
where A reaches B are A alone, which its own unit compiles. The units are
compiled with -fsyntax-only in parallel.

Usage: header_order_test.py ZEPH_CXX SOURCE_ROOT WORK_DIR [JOBS]
"""
import concurrent.futures
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    zeph_cxx, root, work = sys.argv[1:4]
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else os.cpu_count() or 2
    umbrella = open(os.path.join(root, "zeph.hpp")).read()
    public = INCLUDE.findall(umbrella)
    if not public:
        print("FAIL: zeph.hpp includes no header")
        return 1

    # The headers each header reaches through its own includes.
    direct = {}

    def includes(header):
        if header not in direct:
            path = os.path.join(root, header)
            text = open(path).read() if os.path.exists(path) else ""
            direct[header] = [h for h in INCLUDE.findall(text) if os.path.exists(os.path.join(root, h))]
        return direct[header]

    reach = {}

    def reaches(header):
        if header not in reach:
            seen, stack = set(), [header]
            while stack:
                for h in includes(stack.pop()):
                    if h not in seen:
                        seen.add(h)
                        stack.append(h)
            reach[header] = seen
        return reach[header]

    os.makedirs(work, exist_ok=True)
    units = []
    for b in public:
        before = [a for a in public if a != b and b not in reaches(a)]
        unit = os.path.join(work, b.replace("/", "_") + ".cpp")
        with open(unit, "w") as f:
            f.write("".join('#include "%s"\n' % a for a in before))
            f.write('#include "%s"  // last\n' % b)
        units.append((b, unit))

    def compile_unit(item):
        b, unit = item
        r = subprocess.run([zeph_cxx, "-fsyntax-only", "-Wall", "-Wextra", "-I" + root, unit],
                           capture_output=True, text=True)
        return b, r.returncode, r.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for b, status, err in pool.map(compile_unit, units):
            if status != 0:
                failed += 1
                first = [l for l in err.splitlines() if "error" in l][:3]
                print("FAIL: %s after the other public headers:\n  %s" % (b, "\n  ".join(first)))
    if failed:
        print("%d of %d headers fail after others" % (failed, len(units)))
        return 1
    print("%d public headers compile after every other one" % len(units))
    return 0


if __name__ == "__main__":
    sys.exit(main())
