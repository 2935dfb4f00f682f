#!/usr/bin/env python3
"""The import check of the shipped programs (scripts/check-imports.py), against tiny programs built
here by the MinGW compilers whose imports are known: one calls GetTickCount64 (Windows Vista), one
only GetTickCount. Both bitnesses, since PE32 and PE32+ import tables differ in width.

    check_imports_test.py CHECKER REVIEWED_LIST
"""

import os
import subprocess
import sys
import tempfile

checker, reviewed_list = sys.argv[1], sys.argv[2]
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def check(*args):
    result = subprocess.run([sys.executable, checker, *args], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


PROGRAM = r"""
#define _WIN32_WINNT 0x0600
#include <windows.h>
void entry(void) { ExitProcess((UINT)%s()); }
"""

with tempfile.TemporaryDirectory() as tmp:
    programs = {}
    for bits, triple, entry in (("32", "i686-w64-mingw32", "_entry"), ("64", "x86_64-w64-mingw32", "entry")):
        for call in ("GetTickCount", "GetTickCount64"):
            source = os.path.join(tmp, call + ".c")
            with open(source, "w") as f:
                f.write(PROGRAM % call)
            exe = os.path.join(tmp, "%s-%s.exe" % (call, bits))
            subprocess.run([triple + "-gcc", "-Os", "-nostdlib", "-Wl,-e," + entry, "-o", exe, source, "-lkernel32"],
                           check=True)
            programs[call, bits] = exe

    own_list = os.path.join(tmp, "allowed.txt")
    with open(own_list, "w") as f:
        f.write("# a comment line\n"
                "KERNEL32.dll ExitProcess   win2000\n"
                "kernel32.dll GetTickCount  win2000  # trailing comment\n"
                "kernel32.dll GetTickCount64 vista\n")

    for bits, oldest in (("32", "win2000"), ("64", "xp64")):
        new, old = programs["GetTickCount64", bits], programs["GetTickCount", bits]
        status, output = check("--oldest", oldest, "--list", own_list, new)
        expect(status == 1 and "GetTickCount64 (needs vista" in output,
               "%s-bit: a Vista import passed the %s check: %s" % (bits, oldest, output))
        expect("ExitProcess" not in output, "%s-bit: an allowed import was reported: %s" % (bits, output))
        status, output = check("--oldest", "vista", "--list", own_list, new)
        expect(status == 0, "%s-bit: the Vista check refused a Vista import: %s" % (bits, output))
        status, output = check("--oldest", oldest, "--list", own_list, old)
        expect(status == 0 and "2 imports" in output, "%s-bit: the %s check refused: %s" % (bits, oldest, output))
        # Both programs at once: the one failing decides the status, the other is still reported.
        status, output = check("--oldest", oldest, "--list", own_list, old, new)
        expect(status == 1 and "all present" in output and "GetTickCount64" in output,
               "%s-bit: two programs: %s" % (bits, output))
        status, output = check("--dump", new)
        expect(status == 0 and output.split() == ["kernel32.dll", "ExitProcess", "kernel32.dll", "GetTickCount64"],
               "%s-bit: dump: %s" % (bits, output))
        # The repository's reviewed list: it parses and has these two as Windows 2000 functions.
        status, output = check("--oldest", oldest, "--list", reviewed_list, old)
        expect(status == 0, "%s-bit: the reviewed list refused GetTickCount/ExitProcess: %s" % (bits, output))
        status, output = check("--oldest", oldest, "--list", reviewed_list, new)
        expect(status == 1 and "GetTickCount64" in output,
               "%s-bit: the reviewed list let GetTickCount64 through for %s: %s" % (bits, oldest, output))

    # An import missing from the list fails, naming the list.
    short_list = os.path.join(tmp, "short.txt")
    with open(short_list, "w") as f:
        f.write("kernel32.dll GetTickCount win2000\n")
    status, output = check("--oldest", "win8", "--list", short_list, programs["GetTickCount", "32"])
    expect(status == 1 and "ExitProcess (not in the reviewed list" in output, "unlisted import: %s" % output)

    # A malformed list line is refused with its line number, not skipped.
    with open(short_list, "a") as f:
        f.write("kernel32.dll ExitProcess windows2000\n")
    status, output = check("--oldest", "win8", "--list", short_list, programs["GetTickCount", "32"])
    expect(status != 0 and ":2:" in output, "malformed line: %s" % output)

    # Something that is not a PE file fails instead of passing with no imports.
    status, output = check("--oldest", "win8", "--list", own_list, own_list)
    expect(status == 1 and "cannot read" in output, "not a PE file: %s" % output)

for failure in failures:
    print("FAIL: " + failure)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
